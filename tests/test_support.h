// Small helpers shared by the tests: a temporary folder, whole-file reads and writes, and
// Shift-JIS text written as UTF-8 in the source.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/line_list.h"

namespace quorvel::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
// The names in a folder, hidden ones included, in order.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// Sets TZ for as long as it lives, then puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Japan's standard-time bias (UTC+9), which the worked examples' times are shown in.
inline constexpr int kJapanBias = -540;

// Every field followed by "<>".
std::string Joined(std::initializer_list<std::string_view> fields);

// A line list loaded from these bytes, as from a file holding them.
LineList LinesOf(std::string_view bytes);

// The Shift-JIS (cp932) bytes of a UTF-8 text; fails the test when it cannot be encoded.
std::string Sjis(std::string_view utf8);
// The EUC-JP bytes of a UTF-8 text.
std::string EucJp(std::string_view utf8);

}  // namespace quorvel::test
