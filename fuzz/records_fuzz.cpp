// Bytes loaded as a log and every line split into fields, in each code page: the line cut, the
// split and the character walk checked against plain walks written here, validity against its
// definition, and the joined record against the line it came from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/line_list.h"
#include "convert/records.h"
#include "fuzz/print_bytes.h"
#include "platform/code_page.h"
#include "platform/file_access.h"

namespace {

using namespace quorvel;

const char* gCodePage = "";

[[noreturn]] void Fail(const char* what, std::string_view line, std::string_view got = {},
                       std::string_view expected = {}) {
  std::fprintf(stderr, "records_fuzz [%s]: %s\n", gCodePage, what);
  PrintBytes("line", line);
  if (!got.empty() || !expected.empty()) {
    PrintBytes("got", got);
    PrintBytes("expected", expected);
  }
  std::abort();
}

void Check(bool ok, const char* what, std::string_view line) {
  if (!ok) Fail(what, line);
}

// A line ends at CR LF, a lone CR or a lone LF; a break at the very end adds no empty line. A
// NUL byte is text.
std::vector<std::string_view> LinesByWalk(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Whether each position 0..size begins a character, walking from the start.
std::vector<bool> CharStarts(std::string_view line, const CodePage& page) {
  std::vector<bool> starts(line.size() + 1, false);
  for (std::size_t p = 0; p < line.size(); p += page.CharLengthAt(line, p)) starts[p] = true;
  starts[line.size()] = true;
  return starts;
}

// The split by one walk over the characters: "<>" is a separator where its "<" begins one. In
// EUC-JP and UTF-8 no character continues with "<": there the walk goes byte by byte.
std::vector<std::string_view> FieldsByWalk(std::string_view line, const CodePage& page) {
  std::vector<std::string_view> fields;
  if (line.empty()) return fields;
  const bool byCharacters = page.Id() == CodePageId::Cp932;
  std::size_t start = 0;
  std::size_t p = 0;
  while (p < line.size()) {
    if (line.compare(p, 2, "<>") == 0) {
      fields.push_back(line.substr(start, p - start));
      p += 2;
      start = p;
    } else {
      p += byCharacters ? page.CharLengthAt(line, p) : 1;
    }
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Leading spaces, then a signed decimal or "$", "x", "X", "0x", "0X" and hexadecimal digits,
// nothing after; the value in 32 bits (hexadecimal wraps, decimal must fit).
std::optional<std::int32_t> IntegerByRule(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  bool hex = false;
  if (text[0] == '$' || text[0] == 'x' || text[0] == 'X') {
    hex = true;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  }
  bool negative = false;
  if (!hex && (text.starts_with('-') || text.starts_with('+'))) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : !hex                 ? -1
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (hex) return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  if (value > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                            : static_cast<std::int64_t>(value));
}

// The character functions of the code page against the walk, from every character start.
void CheckCharacterWalk(std::string_view line, const CodePage& page) {
  if (line.size() > 256) return;  // quadratic below
  const std::vector<bool> starts = CharStarts(line, page);
  // From the line's start, from the character start after it and from one in the middle.
  std::vector<std::size_t> froms = {0};
  for (std::size_t p = 1; p <= line.size() && froms.size() < 2; ++p)
    if (starts[p]) froms.push_back(p);
  for (std::size_t p = line.size() / 2; p <= line.size(); ++p)
    if (starts[p]) {
      froms.push_back(p);
      break;
    }
  for (std::size_t from : froms) {
    for (std::size_t target = from; target <= line.size(); ++target) {
      if (page.IsCharStart(line, from, target) != starts[target])
        Fail("IsCharStart differs from the walk", line);
    }
    for (std::size_t pos = from; pos < line.size(); ++pos) {
      std::size_t next = pos + 1;
      while (!starts[next]) ++next;
      if (page.NextCharStartAfter(line, from, pos) != next)
        Fail("NextCharStartAfter differs from the walk", line);
    }
    for (std::string_view needle : {"<>", "<", "&amp;", "<br>"}) {
      std::size_t expected = std::string_view::npos;
      for (std::size_t p = from; p + needle.size() <= line.size(); ++p) {
        if (starts[p] && line.compare(p, needle.size(), needle) == 0) {
          expected = p;
          break;
        }
      }
      if (page.FindAtCharStart(line, needle, from) != expected)
        Fail("FindAtCharStart differs from the walk", line);
    }
  }
}

void CheckLine(std::string_view line, const CodePage& page, TLogRecord& fields) {
  std::size_t hidden = 0;
  const std::size_t count = SplitRecord(line, fields, page, hidden);
  Check(count == fields.size(), "SplitRecord's count is not the number of fields", line);
  const std::vector<std::string_view> expected = FieldsByWalk(line, page);
  if (count != expected.size()) Fail("SplitRecord gives another number of fields", line);
  // Every "<>" byte by byte either separates or was taken into a character.
  std::size_t plain = 0;
  for (std::size_t p = line.find("<>"); p != std::string_view::npos; p = line.find("<>", p + 2))
    ++plain;
  Check(hidden + (count > 0 ? count - 1 : 0) == plain, "SplitRecord counts hidden separators wrongly",
        line);
  for (std::size_t i = 0; i < count; ++i) {
    if (fields[i] != expected[i]) Fail("SplitRecord gives another field", line, fields[i], expected[i]);
    // Views into the line itself.
    Check(fields[i].data() >= line.data() &&
              fields[i].data() + fields[i].size() <= line.data() + line.size(),
          "a field lies outside its line", line);
  }
  // The fields with a separator between each two are the line.
  std::string rejoined;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) rejoined += "<>";
    rejoined += fields[i];
  }
  if (rejoined != line) Fail("the fields do not make up the line", line, rejoined, line);

  // At every pair: each "<>" separates, in every code page, and none is counted as hidden.
  TLogRecord pairs;
  std::size_t pairsHidden = 99;
  const std::size_t pairCount =
      SplitRecord(line, pairs, page, SeparatorWalk::AtEveryPair, pairsHidden);
  Check(pairsHidden == 0, "a split at every pair counts hidden separators", line);
  Check(pairCount == (line.empty() ? 0 : plain + 1), "a split at every pair misses a separator", line);
  std::size_t start = 0;
  for (std::size_t i = 0; i < pairCount; ++i) {
    const std::size_t end = i + 1 < pairCount ? line.find("<>", start) : line.size();
    if (pairs[i] != line.substr(start, end - start))
      Fail("a split at every pair gives another field", line, pairs[i],
           line.substr(start, end - start));
    start = end + 2;
  }

  const bool valid = count >= RecordFieldCount && IntegerByRule(fields[0]).value_or(0) != 0;
  Check(IsValidRecord(fields, count) == valid, "IsValidRecord differs from its definition", line);
  // A count beyond the fields there are is never valid; one below 16 is not either.
  Check(!IsValidRecord(fields, count + 1), "IsValidRecord with a count above the fields", line);
  if (count > 0)
    Check(IsValidRecord(fields, count - 1) == (valid && count > RecordFieldCount),
          "IsValidRecord with a smaller count", line);

  if (count < RecordFieldCount) return;
  const std::array<std::string_view, RecordFieldCount> first = FirstSixteen(fields);
  for (std::size_t i = 0; i < RecordFieldCount; ++i)
    Check(first[i] == fields[i], "FirstSixteen is not the first 16 fields", line);
  const std::string joined = JoinRecord(first);
  std::string appended = "kept";
  AppendJoinedRecord(appended, first);
  if (appended != "kept" + joined) Fail("AppendJoinedRecord differs from JoinRecord", line);
  // Fields 0 to 15 each followed by a separator: with 16 fields the line lacks the last one;
  // with more, the separators behind the first 16 are the line's own.
  if (count == RecordFieldCount) {
    if (joined != std::string(line) + "<>") Fail("16 fields do not join to the line and a separator", line, joined);
  } else if (line.substr(0, joined.size()) != joined) {
    Fail("the first 16 fields do not join to the start of the line", line, joined);
  }
  // Split again, the joined line gives the 16 fields and an empty one behind the last
  // separator, unless field 15 ends inside a character that then takes that separator.
  TLogRecord again;
  const std::size_t againCount = SplitRecord(joined, again, page);
  bool lastOpen = false;
  for (std::size_t p = 0; p < fields[15].size(); p += page.CharLengthAt(fields[15], p))
    lastOpen = p + page.CharLength(static_cast<unsigned char>(fields[15][p])) > fields[15].size();
  if (page.Id() != CodePageId::Cp932) lastOpen = false;  // no character takes the "<" there
  if (!lastOpen) {
    Check(againCount == RecordFieldCount + 1 && again[RecordFieldCount].empty(),
          "the joined line does not split into 16 fields and an empty one", joined);
    for (std::size_t i = 0; i < RecordFieldCount; ++i)
      Check(again[i] == fields[i], "the joined line splits into other fields", joined);
  } else {
    Check(count == RecordFieldCount, "a field before the last ends inside a character", line);
    Check(againCount == RecordFieldCount &&
              again[RecordFieldCount - 1] == std::string(fields[15]) + "<>",
          "an open last character does not take the final separator", joined);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> expectedLines = LinesByWalk(bytes);
  for (CodePageId id : {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8}) {
    const CodePage& page = CodePage::Get(id);
    gCodePage = page.Name().data();
    FileBytes file;
    file.data = AllocateLarge(size);
    std::copy(bytes.begin(), bytes.end(), file.data.get());
    file.size = size;
    LineList lines;
    SplitLines(std::move(file), lines);
    if (lines.Count() != expectedLines.size()) Fail("SplitLines gives another number of lines", bytes);
    std::optional<std::size_t> nulLine;
    for (std::size_t i = 0; i < expectedLines.size() && !nulLine; ++i)
      if (expectedLines[i].find('\0') != std::string_view::npos) nulLine = i;
    if (lines.FirstNulLine() != nulLine) Fail("SplitLines names another line for the first NUL", bytes);
    TLogRecord fields = {"left", "over"};
    for (std::size_t i = 0; i < lines.Count(); ++i) {
      if (lines[i] != expectedLines[i]) Fail("SplitLines gives another line", bytes, lines[i], expectedLines[i]);
      // A copy of exactly the line's size, so that a read past its end is caught rather than
      // landing on the next line.
      std::unique_ptr<char[]> own(new char[lines[i].size()]);
      std::copy(lines[i].begin(), lines[i].end(), own.get());
      const std::string_view line(own.get(), lines[i].size());
      CheckLine(line, page, fields);
      if (i < 4) CheckCharacterWalk(line, page);
    }
  }
  return 0;
}
