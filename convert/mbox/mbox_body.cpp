#include "convert/mbox/mbox_body.h"

#include <cstring>

#include "convert/mbox/mbox_header.h"

namespace quorvel {

namespace {

// Quoted-printable text on a line, before the "=" of a soft break.
constexpr std::size_t kQpWidth = 75;

constexpr std::string_view kEightBit = "Content-Transfer-Encoding: 8bit\n\n";
constexpr std::string_view kQuotedPrintable = "Content-Transfer-Encoding: quoted-printable\n\n";

// Calls line(text) for each line of the body, while it returns true: lines end at LF, a CR
// before it is dropped. False when a call returned false.
template <typename Line>
bool ForEachBodyLine(std::string_view body, Line line) {
  if (body.empty()) return true;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = body.find('\n', start);
    std::string_view text = body.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!line(text)) return false;
    if (lf == std::string_view::npos) return true;
    start = lf + 1;
  }
}

// A line that an mbox reader could take for a separator, or that an mboxrd reader would take
// one ">" from: ">"s, then "From ".
bool LooksLikeSeparator(std::string_view line) {
  std::size_t marks = 0;
  while (marks < line.size() && line[marks] == '>') ++marks;
  return line.substr(marks, 5) == "From ";
}

// Appends the body as it is, each line ended by LF, and returns true; or returns false, with
// nothing appended, when a line is past RFC 5322's limit, looks like a separator, or holds a
// byte that 8bit forbids (a CR that ends no line, NUL).
bool Append8BitBody(std::string& out, std::string_view body) {
  if (body.find('\0') != std::string_view::npos) return false;
  const std::size_t start = out.size();
  out.reserve(start + body.size() + 1);  // the body and the last line's LF
  const bool whole = ForEachBodyLine(body, [&](std::string_view line) {
    if (line.size() > kLineLimit || line.find('\r') != std::string_view::npos ||
        LooksLikeSeparator(line))
      return false;
    out += line;
    out += '\n';
    return true;
  });
  if (!whole) out.resize(start);
  return whole;
}

}  // namespace

char* PutBodyPartQuickly(char* out, std::string_view body, const Transcoder& toUtf8) {
  char* o = PutText(out, kEightBit);
  if (body.empty()) return o;
  std::size_t start = 0;
  while (true) {
    const std::string_view rest = body.substr(start);
    // A separator lies within its line: neither ">" nor "From " holds a line's end.
    if (LooksLikeSeparator(rest)) return nullptr;
    std::size_t read = 0;
    char* converted = toUtf8.ConvertLineQuickly(rest, o, read);
    if (converted == nullptr || static_cast<std::size_t>(converted - o) > kLineLimit) return nullptr;
    o = converted;
    *o++ = '\n';
    start += read;
    if (start == body.size()) break;
    // A CR ends a line before LF and at the end of the body; elsewhere it is a CR of its own,
    // which 8bit forbids, as it does NUL.
    if (body[start] == '\0') return nullptr;
    if (body[start] == '\r') {
      if (start + 1 == body.size()) break;
      if (body[start + 1] != '\n') return nullptr;
      ++start;
    }
    ++start;
  }
  return o;
}

namespace {

// Quoted-printable lines of at most 76 characters. A line of the file that would begin with
// "From " or ">From " gets its first character encoded ("=46", "=3E"), whether it begins a line
// of the text or follows a soft break.
void AppendQuotedPrintableBody(std::string& out, std::string_view body) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string physical;
  ForEachBodyLine(body, [&](std::string_view line) {
    physical.clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
      const std::size_t length = literal ? 1 : 3;
      if (physical.size() + length > kQpWidth) {
        physical += '=';
        out += physical;
        out += '\n';
        physical.clear();
      }
      if (literal && physical.empty() && LooksLikeSeparator(line.substr(i))) literal = false;
      if (literal) {
        physical += static_cast<char>(c);
      } else {
        physical += '=';
        physical += kHex[c >> 4];
        physical += kHex[c & 15];
      }
    }
    out += physical;
    out += '\n';
    return true;
  });
}

}  // namespace

void AppendBodyPart(std::string& out, std::string_view lead, std::string_view body,
                    Transcoder& toUtf8) {
  const std::size_t start = out.size();
  out += kEightBit;
  // Kept by each worker between messages, so that a message costs no allocation.
  thread_local std::string utf8;
  utf8.assign(lead);
  toUtf8.Append(utf8, body);
  if (Append8BitBody(out, utf8)) return;
  out.resize(start);
  out += kQuotedPrintable;
  AppendQuotedPrintableBody(out, utf8);
}

}  // namespace quorvel
