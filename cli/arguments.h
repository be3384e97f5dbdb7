// The command line of quorvel-convert.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/options.h"

namespace quorvel::cli {

struct Arguments {
  bool help = false;
  bool version = false;
  bool quiet = false;
  std::optional<std::string> extension;  // --ext: destinations derived from the sources
  std::vector<std::string> sources;
  std::string destination;
  std::vector<std::string> hideLists;  // --hide: files of post numbers, read before any run
  // Everything of the run but the two paths; texts already in the log's code page.
  TConvertOptions run;
};

// Parses argv[1..]. On bad usage, returns nothing and sets `error` to a message.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string& error);

// The text of --help.
std::string UsageText();

}  // namespace quorvel::cli
