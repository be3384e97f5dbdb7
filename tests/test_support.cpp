#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/code_page.h"

namespace quorvel::test {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the pattern must be a writable string; afterwards it
  // holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are collected here rather than thrown, since an exception leaving a destructor would
  // end the program. A failed step ends the walk, and removal is still tried.
  std::error_code ignored;
  // Give back permissions a test may have taken away, so everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Must come before the increment, which is what opens this entry if it is a folder.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // An empty file sets the stream's fail bit here, but str() still returns an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified, so sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  if (const char* old = std::getenv("TZ")) saved_ = old;
  setenv("TZ", tz, 1);
  // Makes the C library read the changed TZ now.
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // An unset TZ differs from an empty one, so without a saved value the variable is removed.
  if (saved_)
    setenv("TZ", saved_->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The last field gets a separator too: {"a", "", "b"} gives "a<><>b<>", and no fields give an
// empty line.
std::string Joined(std::initializer_list<std::string_view> fields) {
  std::string line;
  for (std::string_view field : fields) {
    line += field;
    line += "<>";
  }
  return line;
}

LineList LinesOf(std::string_view bytes) {
  FileBytes file;
  file.data = AllocateLarge(bytes.size());
  std::copy(bytes.begin(), bytes.end(), file.data.get());
  file.size = bytes.size();
  LineList lines;
  // The buffer is handed over here, so its size must be set first.
  SplitLines(std::move(file), lines);
  return lines;
}

static std::string EncodeOrFail(CodePageId id, std::string_view utf8) {
  auto encoded = CodePage::Get(id).Encode(utf8);
  if (!encoded) {
    // Does not stop the test, so an empty string is returned and the caller goes on.
    ADD_FAILURE() << "cannot encode " << utf8;
    return {};
  }
  return *encoded;
}

std::string Sjis(std::string_view utf8) { return EncodeOrFail(CodePageId::Cp932, utf8); }
std::string EucJp(std::string_view utf8) { return EncodeOrFail(CodePageId::EucJp, utf8); }

}  // namespace quorvel::test
