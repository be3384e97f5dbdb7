// The site's fixed files (style sheet, script and icon), from the source tree's archive/assets,
// built into the program.
#pragma once

#include <string_view>
#include <vector>

namespace quorvel::archive {

struct SiteAsset {
  std::string_view Name;   // its file name in the archive
  std::string_view Bytes;
};

const std::vector<SiteAsset>& SiteAssets();

}  // namespace quorvel::archive
