#include "app/settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "convert/errors.h"
#include "convert/integer_text.h"
#include "platform/ascii_text.h"
#include "platform/code_page.h"
#include "platform/file_access.h"
#include "platform/launcher.h"
#include "platform/replacing_file.h"

namespace quorvel::app {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only ASCII letters are folded; any other byte, so every non-ASCII letter, is compared as it is.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

constexpr std::string_view kCrLf = "\r\n", kLf = "\n", kCr = "\r";

// What ends line `i` of the section when written.
std::string_view BreakOf(const IniFile::Section& section, std::size_t i) {
  return i < section.breaks.size() ? section.breaks[i] : kCrLf;
}

std::string_view LastBreakOf(const IniFile::Section& section) {
  return section.lines.empty() ? section.headerBreak : BreakOf(section, section.lines.size() - 1);
}

bool IsHeader(std::string_view line) {
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// A line without "=" has no name and so never matches a key.
bool HasKey(std::string_view line, std::string_view key) {
  std::size_t equals = line.find('=');
  return equals != std::string_view::npos && EqualsIgnoringCase(line.substr(0, equals), key);
}

std::string LowerCased(std::string_view utf8) {
  std::string lower;
  icu::StringByteSink<std::string> sink(&lower);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: the name must not depend on the user's language. Bytes that are no UTF-8
  // are kept as they are.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                            sink, nullptr, status);
  return U_SUCCESS(status) ? lower : std::string(utf8);
}

// Creates every missing folder above the file. Failures are left to show when the file itself
// cannot be created.
void CreateFoldersOf(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  }
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  IniFile ini;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    std::string_view lineBreak;  // none: the text's last line
    if (end < text.size()) lineBreak = text[end] == '\n' ? kLf : kCr;
    if (lineBreak == kCr && pos < text.size() && text[pos] == '\n') {
      lineBreak = kCrLf;
      ++pos;
    }

    if (IsHeader(line)) {
      ini.sections_.push_back({std::string(line.substr(1, line.size() - 2)), {},
                               lineBreak.empty() ? kCrLf : lineBreak, {}});
    } else if (!line.empty() && line.front() != ';' && !ini.sections_.empty()) {
      Section& section = ini.sections_.back();
      if (lineBreak.empty()) lineBreak = LastBreakOf(section);
      section.lines.emplace_back(line);
      section.breaks.push_back(lineBreak);
    }
  }
  return ini;
}

std::string IniFile::Write() const {
  std::string text;
  for (const Section& section : sections_) {
    text.append("[").append(section.name).append("]").append(section.headerBreak);
    for (std::size_t i = 0; i < section.lines.size(); ++i)
      text.append(section.lines[i]).append(BreakOf(section, i));
    // As the line before it: a lone CR followed by an LF would read as one CR LF.
    text.append(LastBreakOf(section));
  }
  return text;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  for (const Section& section : sections_) {
    if (EqualsIgnoringCase(section.name, name)) return &section;
  }
  return nullptr;
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const IniFile*>(this)->FindSection(name));
}

std::optional<std::string> IniFile::ReadValue(std::string_view section,
                                              std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  for (const std::string& line : found->lines) {
    if (HasKey(line, key)) return line.substr(line.find('=') + 1);
  }
  return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  return ReadValue(section, key).value_or(std::string(defaultValue));
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
  return TextToIntDef(ReadValue(section, key).value_or(std::string()), defaultValue);
}

std::string IniFile::ReadText(std::string_view section, std::string_view key,
                              std::string_view defaultValue) const {
  std::optional<std::string> value = ReadValue(section, key);
  if (!value) return std::string(defaultValue);
  return IsValidUtf8(*value) ? std::move(*value) : CodePage::Cp932().Decode(*value);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A value never adds lines to the file, nor ends it early (reading stops at a NUL).
  value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append("=").append(value);

  Section* found = FindSection(section);
  if (found == nullptr) {
    sections_.push_back({std::string(section), {std::move(line)}, kCrLf, {kCrLf}});
    return;
  }
  // The section is the program's own now: its header ends as the program's lines do.
  found->headerBreak = kCrLf;
  found->breaks.resize(found->lines.size(), kCrLf);
  for (std::size_t i = 0; i < found->lines.size(); ++i) {
    if (HasKey(found->lines[i], key)) {
      found->lines[i] = std::move(line);
      found->breaks[i] = kCrLf;
      return;
    }
  }
  found->lines.push_back(std::move(line));
  found->breaks.push_back(kCrLf);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::RemoveKey(std::string_view section, std::string_view key) {
  Section* found = FindSection(section);
  if (found == nullptr) return;
  std::erase_if(found->lines, [key](const std::string& line) { return HasKey(line, key); });
}

SettingsFileTooLargeError::SettingsFileTooLargeError(const std::string& path)
    : std::runtime_error("設定ファイル " + path + " は " +
                         std::to_string(kMaxSettingsFileSize >> 20) + " MB を超えているため読めません") {}

namespace {

enum class ReadOutcome { Read, Failed, TooLarge };

// Reads a regular file whole, shutting out writers that lock it. The open never waits (a named
// pipe put in the file's place has no writer), and whatever is not a regular file once open is
// refused: a pipe or a device (a link to /dev/zero) would be read for good.
ReadOutcome ReadRegularFile(const std::string& path, std::string& text) {
  const int fd = OpenWithoutWaiting(path, O_RDONLY | O_NOCTTY);
  if (fd < 0) return ReadOutcome::Failed;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_SH | LOCK_NB) != 0)
    return ReadOutcome::Failed;
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxSettingsFileSize) return ReadOutcome::TooLarge;
  // One byte more than allowed tells a file that grew past the limit meanwhile.
  text.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t size = 0;
  while (true) {
    if (size == text.size()) {
      if (size > kMaxSettingsFileSize) return ReadOutcome::TooLarge;
      text.resize(std::min(size * 2, kMaxSettingsFileSize + 1));
    }
    ssize_t got = ::read(fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadOutcome::Failed;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > kMaxSettingsFileSize) return ReadOutcome::TooLarge;
  text.resize(size);
  return ReadOutcome::Read;
}

}  // namespace

IniFile LoadIniFile(const std::string& path) {
  // Only a path that surely names nothing counts as no file; when it cannot even be looked at
  // (a folder on the way that may not be searched), the settings cannot be read.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return IniFile();
    throw FileOpenError(path);
  }
  if (S_ISDIR(info.st_mode)) return IniFile();
  // A pipe or a device is not even opened: opening some devices does something.
  if (!S_ISREG(info.st_mode)) throw FileOpenError(path);
  std::string text;
  switch (ReadRegularFile(path, text)) {
    case ReadOutcome::Read: break;
    case ReadOutcome::Failed: throw FileOpenError(path);
    case ReadOutcome::TooLarge: throw SettingsFileTooLargeError(path);
  }
  return IniFile::Parse(text);
}

void SaveIniFile(const IniFile& ini, const std::string& path) {
  CreateFoldersOf(path);
  // Replaced whole or not at all: a full disk leaves the previous settings as they were.
  ReplacingFile file;
  if (!file.Create(path)) throw FileCreateError(path);
  if (!file.Write(ini.Write()) || !file.Commit()) throw StreamWriteError(path, file.Error());
}

namespace {

// The system's folders of installed programs: root may write them, yet settings do not belong
// there (they would outlive the package).
bool IsSystemProgramFolder(std::string_view folder) {
  return folder.starts_with("/usr/") || folder == "/bin" || folder == "/sbin";
}

}  // namespace

std::string SettingsFileNameFor(std::string_view executablePath, std::string_view configHome) {
  std::string fallback = std::string(configHome) + "/quorvel/quorvel.ini";
  if (executablePath.empty()) return fallback;

  std::size_t slash = executablePath.rfind('/');
  std::string folder = slash == std::string_view::npos
                           ? std::string(".")
                           : std::string(executablePath.substr(0, slash == 0 ? 1 : slash));
  std::string_view name =
      slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
  name = name.substr(0, name.rfind('.'));

  std::string beside =
      std::string(executablePath.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) +
      LowerCased(name) + ".ini";
  if (IsExistingFile(beside)) return beside;
  if (::access(folder.c_str(), W_OK) == 0 && !IsSystemProgramFolder(folder)) return beside;
  return fallback;
}

std::string ConfigHome() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') return configHome;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
  }
  return std::string(home) + "/.config";
}

std::string SettingsFileName() { return SettingsFileNameFor(ExecutablePath(), ConfigHome()); }

}  // namespace quorvel::app
