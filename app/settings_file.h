// The settings file: an INI text held in memory, read and written back line by line, so that
// whatever the user or an older version put into it survives a save. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::app {

class IniFile {
 public:
  // A "[name]" header and the lines under it, as they were read or written, and what ended
  // each in the file ("\r\n", "\n" or "\r"): other programs' lines keep their own line breaks.
  struct Section {
    std::string name;
    std::vector<std::string> lines;
    std::string_view headerBreak = "\r\n";
    std::vector<std::string_view> breaks;  // one a line; a line without one ends with CR LF
  };

  // Lines end at CR LF, a lone CR or a lone LF; a NUL byte ends the text; a leading UTF-8
  // byte-order mark is skipped. Empty lines, ";" comments and lines before the first header
  // are dropped. A last line without a line break takes the break of the line before it.
  static IniFile Parse(std::string_view text);
  // Every section as "[name]", its lines and one empty line, each line ended as it was read
  // (the empty line as the line before it); the program's own lines end with CR LF.
  std::string Write() const;

  // Names of sections and keys are compared ignoring ASCII letter case; the first section of
  // that name and in it the first line of that key count. The value is everything after the
  // line's first "=".
  std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
  // The value as found, or `defaultValue` when the key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The value as an integer text, or `defaultValue` when it is missing or not one.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t defaultValue) const;
  // The value as UTF-8 text: as found when it is UTF-8, else read as cp932 (the file of an
  // older, Shift-JIS version of the program); `defaultValue` when the key is missing.
  std::string ReadText(std::string_view section, std::string_view key,
                       std::string_view defaultValue) const;
  // On for any integer other than 0.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Replaces the key's line in place, else appends it to the section, else adds the section
  // after all others; the line and the section's header end with CR LF. The value is cut
  // before its first CR or LF.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  // "1" or "0".
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Removes the key's lines from the section that ReadValue looks in, so that it reads as missing.
  void RemoveKey(std::string_view section, std::string_view key);

  const std::vector<Section>& Sections() const { return sections_; }

 private:
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);

  std::vector<Section> sections_;
};

// The largest settings file that is read.
inline constexpr std::size_t kMaxSettingsFileSize = 16 << 20;

// "設定ファイル %s は 16 MB を超えているため読めません"
class SettingsFileTooLargeError : public std::runtime_error {
 public:
  explicit SettingsFileTooLargeError(const std::string& path);
};

// The settings read from `path`: empty when no file is there (a folder counts as none).
// Throws FileOpenError(path) when it is there but cannot be read: while another process holds
// it locked for writing, or when it is no regular file (a named pipe, a device, a link to one),
// which is never waited for. Throws SettingsFileTooLargeError above kMaxSettingsFileSize.
IniFile LoadIniFile(const std::string& path);

// Creates the missing folders of the path (mode 0700) and writes the settings into a new file
// that replaces the previous one, with the file locked for writing. Throws FileCreateError(path)
// when it cannot be created or locked, StreamWriteError when not all of it could be stored; the
// previous file is left as it was then.
void SaveIniFile(const IniFile& ini, const std::string& path);

// Beside the executable: its file name lower-cased, with ".ini" for its extension. When no such
// file exists and that folder cannot be written, or is one of the system's program folders
// (/usr/..., /bin, /sbin: an installed program), it is `configHome`/quorvel/quorvel.ini instead.
std::string SettingsFileNameFor(std::string_view executablePath, std::string_view configHome);

// $XDG_CONFIG_HOME when it is set and absolute, else $HOME/.config (the home folder from the
// user database when HOME is not set).
std::string ConfigHome();

// SettingsFileNameFor() the running executable and ConfigHome().
std::string SettingsFileName();

}  // namespace quorvel::app
