// Small helpers shared by the tests: a temporary folder, whole-file reads and writes, and
// Shift-JIS text written as UTF-8 in the source.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// The Shift-JIS (cp932) bytes of a UTF-8 text; fails the test when it cannot be encoded.
std::string Sjis(std::string_view utf8);
// The EUC-JP bytes of a UTF-8 text.
std::string EucJp(std::string_view utf8);

}  // namespace quorvel::test
