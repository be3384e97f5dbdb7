// The settings file: text up to the first NUL is parsed, written and parsed again; the bytes after
// that NUL (the parser never sees them) drive writes of values. What is written must read back,
// and a written file must parse to what wrote it. Every line is also taken as a path, whose text
// must give its bytes back.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/path_text.h"
#include "app/settings_file.h"
#include "convert/integer_text.h"
#include "fuzz/print_bytes.h"
#include "platform/code_page.h"

namespace {

using quorvel::app::IniFile;

[[noreturn]] void Fail(const char* what, std::string_view a = {}, std::string_view b = {}) {
  std::fprintf(stderr, "settings_file_fuzz: %s\n", what);
  if (!a.empty() || !b.empty()) {
    PrintBytes("got", a);
    PrintBytes("expected", b);
  }
  std::abort();
}

bool SameSections(const IniFile& a, const IniFile& b) {
  const auto& x = a.Sections();
  const auto& y = b.Sections();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].name != y[i].name || x[i].lines != y[i].lines) return false;
  }
  return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The first section of that name, in it the first line whose text before its first "=" is the
// key: everything after that "=".
std::optional<std::string> LookUp(const IniFile& ini, std::string_view section,
                                  std::string_view key) {
  for (const IniFile::Section& s : ini.Sections()) {
    if (!SameName(s.name, section)) continue;
    for (const std::string& line : s.lines) {
      std::size_t equals = line.find('=');
      if (equals != std::string::npos && SameName(std::string_view(line).substr(0, equals), key))
        return line.substr(equals + 1);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void CheckRead(const IniFile& ini, std::string_view section, std::string_view key) {
  const std::optional<std::string> expected = LookUp(ini, section, key);
  if (ini.ReadValue(section, key) != expected)
    Fail("ReadValue differs from the first section and line of the name",
         ini.ReadValue(section, key).value_or("(none)"), expected.value_or("(none)"));
  if (ini.ReadString(section, key, "\x01") != expected.value_or("\x01"))
    Fail("ReadString differs from ReadValue");
  const std::int32_t integer = quorvel::TextToIntDef(expected.value_or(""), -5);
  if (ini.ReadInteger(section, key, -5) != integer) Fail("ReadInteger differs from the value");
  if (ini.ReadBool(section, key, true) != (quorvel::TextToIntDef(expected.value_or(""), 1) != 0))
    Fail("ReadBool differs from the value");
  const std::string text = ini.ReadText(section, key, "\x01");
  if (!quorvel::IsValidUtf8(text)) Fail("ReadText gives text that is not UTF-8", text);
  if (expected && quorvel::IsValidUtf8(*expected) && text != *expected)
    Fail("ReadText changed a UTF-8 value", text, *expected);
}

// A value taken as a path: its text is UTF-8 and gives the same bytes back; its readable form is
// UTF-8 too.
void CheckPath(std::string_view bytes) {
  const std::string text = quorvel::app::PathTextOf(bytes);
  if (!quorvel::IsValidUtf8(text)) Fail("a path's text is not UTF-8", text);
  const std::string back = quorvel::app::PathBytesOf(text);
  if (back != bytes) Fail("a path's text gives other bytes back", back, bytes);
  if (!quorvel::IsValidUtf8(quorvel::app::ReadableText(bytes)))
    Fail("a readable text is not UTF-8", quorvel::app::ReadableText(bytes));
}

// What a parsed file may hold: no line breaks or NUL anywhere, and no line that would read as
// a header, a comment or an empty line.
void CheckParsed(const IniFile& ini) {
  for (const IniFile::Section& s : ini.Sections()) {
    if (s.name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      Fail("a section name holds a line break or NUL", s.name);
    for (const std::string& line : s.lines) {
      if (line.empty()) Fail("an empty line was kept");
      if (line[0] == ';') Fail("a comment was kept", line);
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        Fail("a header was kept as a line", line);
      if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        Fail("a line holds a line break or NUL", line);
    }
  }
}

// Parse, write, parse: the same sections, and the same text written again.
void CheckRoundTrip(const IniFile& ini) {
  const std::string written = ini.Write();
  const IniFile again = IniFile::Parse(written);
  if (!SameSections(ini, again)) Fail("the written text parses to other sections", written);
  const std::string rewritten = again.Write();
  if (rewritten != written) Fail("writing the parsed text again gives another text", rewritten, written);
}

// A name as the program uses one: no "=", line break or NUL in it, and not beginning like a
// comment or a header.
bool UsableKey(std::string_view key) {
  return key.find_first_of(std::string_view("=\r\n\0", 4)) == std::string_view::npos &&
         !key.starts_with(';') && !key.starts_with('[');
}
bool UsableSection(std::string_view name) {
  return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}
bool UsableValue(std::string_view value) { return value.find('\0') == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string_view text = bytes.substr(0, nul);

  IniFile ini = IniFile::Parse(bytes);
  if (!SameSections(ini, IniFile::Parse(text))) Fail("bytes after a NUL changed the parse");
  CheckParsed(ini);
  CheckRoundTrip(ini);

  // Every key in the file, under its section's name and its name upper-cased.
  for (const IniFile::Section& s : ini.Sections()) {
    for (const std::string& line : s.lines) {
      std::size_t equals = line.find('=');
      std::string_view key = std::string_view(line).substr(0, equals == std::string::npos ? line.size() : equals);
      CheckRead(ini, s.name, key);
      std::string upper(key);
      for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      CheckRead(ini, s.name, upper);
      CheckPath(line);
    }
  }

  if (nul == std::string_view::npos) return 0;
  FuzzedDataProvider ops(data + nul + 1, size - nul - 1);
  std::vector<std::string> sectionNames;
  for (const IniFile::Section& s : ini.Sections()) sectionNames.push_back(s.name);
  for (int step = 0; step < 16 && ops.remaining_bytes() > 0; ++step) {
    const unsigned kind = ops.ConsumeIntegralInRange<unsigned>(0, 3);
    std::string section = ops.ConsumeBool() && !sectionNames.empty()
                              ? sectionNames[ops.ConsumeIntegralInRange<std::size_t>(0, sectionNames.size() - 1)]
                              : ops.ConsumeRandomLengthString(16);
    const std::string key = ops.ConsumeRandomLengthString(16);
    if (!UsableSection(section) || !UsableKey(key)) continue;
    const std::size_t sectionsBefore = ini.Sections().size();
    const bool hadSection = [&] {
      for (const IniFile::Section& s : ini.Sections()) {
        if (SameName(s.name, section)) return true;
      }
      return false;
    }();
    std::string expected;
    if (kind == 0) {
      const std::string value = ops.ConsumeRandomLengthString(32);
      if (!UsableValue(value)) continue;
      ini.WriteString(section, key, value);
      expected = value.substr(0, value.find_first_of("\r\n"));
    } else if (kind == 1) {
      const std::int32_t value = ops.ConsumeIntegral<std::int32_t>();
      ini.WriteInteger(section, key, value);
      if (ini.ReadInteger(section, key, value == 0 ? 1 : 0) != value)
        Fail("an integer written does not read back");
      expected = std::to_string(value);
    } else {
      const bool value = ops.ConsumeBool();
      ini.WriteBool(section, key, value);
      if (ini.ReadBool(section, key, !value) != value) Fail("a switch written does not read back");
      expected = value ? "1" : "0";
    }
    const std::optional<std::string> read = ini.ReadValue(section, key);
    if (read != expected) Fail("a value written does not read back", read.value_or("(none)"), expected);
    if (ini.Sections().size() != sectionsBefore + (hadSection ? 0 : 1))
      Fail("a write added a section other than the missing one");
    CheckRead(ini, section, key);
    CheckParsed(ini);
    CheckRoundTrip(ini);
    sectionNames.push_back(section);
  }
  return 0;
}
