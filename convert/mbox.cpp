#include "convert/mbox.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert/date_time.h"

namespace quorvel {

namespace {

constexpr std::size_t kFoldAt = 78;      // the line length headers keep to
constexpr std::size_t kLineLimit = 998;  // the longest line RFC 5322 allows
// Quoted-printable text on a line, before the "=" of a soft break.
constexpr std::size_t kQpWidth = 75;
// UTF-8 bytes in one encoded word: 56 base64 characters, 68 in all, so that "Subject: " and one
// word stay within 78.
constexpr std::size_t kWordBytes = 42;

constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 atext: the characters of an atom.
bool IsAtext(char c) {
  return IsAlnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (text[i - 1] == '.') return false;
    } else if (!IsAtext(text[i])) {
      return false;
    }
  }
  return true;
}

bool IsHostName(std::string_view text) {
  std::size_t labels = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label) {
      if (!IsAlnum(c) && c != '-') return false;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels >= 2;
}

// Header text in UTF-8, in place, with every control character and line or paragraph separator
// turned into a space: nothing in a field can end a header line or start another.
void MakeHeaderText(std::string& utf8) {
  char* const begin = utf8.data();
  const std::size_t n = utf8.size();
  const auto* s = reinterpret_cast<const unsigned char*>(begin);
  char* out = begin;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    if (c < 0x20 || c == 0x7F) {
      *out++ = ' ';
    } else if (c == 0xC2 && i + 1 < n && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F) {
      *out++ = ' ';  // U+0080 to U+009F
      ++i;
    } else if (c == 0xE2 && i + 2 < n && s[i + 1] == 0x80 &&
               (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
      *out++ = ' ';  // U+2028, U+2029
      i += 2;
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  utf8.resize(static_cast<std::size_t>(out - begin));
}

std::size_t Base64Length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }

void AppendBase64(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t at = out.size();
  out.resize(at + Base64Length(bytes.size()));
  char* p = out.data() + at;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{s[i]} << 16 | std::uint32_t{s[i + 1]} << 8 | s[i + 2];
    p[0] = kDigits[v >> 18];
    p[1] = kDigits[(v >> 12) & 63];
    p[2] = kDigits[(v >> 6) & 63];
    p[3] = kDigits[v & 63];
    p += 4;
  }
  if (i < bytes.size()) {
    std::uint32_t v = std::uint32_t{s[i]} << 16;
    if (i + 1 < bytes.size()) v |= std::uint32_t{s[i + 1]} << 8;
    p[0] = kDigits[v >> 18];
    p[1] = kDigits[(v >> 12) & 63];
    p[2] = i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    p[3] = '=';
  }
}

// One header field being written: "Name:", then tokens each after a space, folded before a
// token that would take its line past the limit (never before the first).
class HeaderField {
 public:
  HeaderField(std::string& out, std::string_view name) : out_(out) {
    lineStart_ = out.size();
    out_ += name;
    out_ += ':';
  }
  void Token(std::string_view token, std::size_t limit) {
    Place(token.size(), limit);
    out_ += token;
  }
  // The space (or the fold) before a token of `length` characters that the caller then appends.
  void Place(std::size_t length, std::size_t limit) {
    if (!first_ && out_.size() - lineStart_ + 1 + length > limit) {
      out_ += '\n';
      lineStart_ = out_.size();
    }
    out_ += ' ';
    first_ = false;
  }
  void End() { out_ += '\n'; }

 private:
  std::string& out_;
  std::size_t lineStart_;
  bool first_ = true;
};

// Whether `text` can be written as it is: words of `allowed` characters parted by single
// spaces, each short enough to stand on a line of at most `limit` characters (the first after
// "Name: "). Text that an RFC 2047 reader could take for an encoded word never can.
template <typename Allowed>
bool WritesPlain(std::string_view name, std::string_view text, std::size_t limit, Allowed allowed) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ' ||
      text.find("=?") != std::string_view::npos || text.find("  ") != std::string_view::npos)
    return false;
  for (char c : text) {
    if (c != ' ' && !allowed(c)) return false;
  }
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t space = text.find(' ', start);
    std::size_t length = (space == std::string_view::npos ? text.size() : space) - start;
    // The first word follows "Name: ", every other one fits on a line of its own.
    if ((first ? name.size() + 2 : 1) + length > limit) return false;
    first = false;
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return true;
}

void AppendPlainWords(HeaderField& field, std::string_view text, std::size_t limit) {
  std::size_t start = 0;
  while (true) {
    std::size_t space = text.find(' ', start);
    field.Token(text.substr(start, space == std::string_view::npos ? space : space - start), limit);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
}

// RFC 2047 "B" words of whole UTF-8 characters; a reader joins adjacent words without the
// spaces between them, so every character of the text, spaces too, comes back.
void AppendEncodedWords(std::string& out, HeaderField& field, std::string_view utf8) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::size_t end = std::min(utf8.size(), pos + kWordBytes);
    while (end < utf8.size() && end > pos + 1 &&
           (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
      --end;
    field.Place(12 + Base64Length(end - pos), kFoldAt);
    out += "=?UTF-8?B?";
    AppendBase64(out, utf8.substr(pos, end - pos));
    out += "?=";
    pos = end;
  }
}

bool IsPrintableAscii(char c) { return c >= 0x21 && c <= 0x7E; }

// Plain words fold at 78; `plainLimit` is the longest line a word may make on its own before the
// text is written as encoded words instead.
void AppendUnstructured(std::string& out, std::string_view name, std::string_view text,
                        std::size_t plainLimit) {
  HeaderField field(out, name);
  if (WritesPlain(name, text, plainLimit, IsPrintableAscii))
    AppendPlainWords(field, text, kFoldAt);
  else
    AppendEncodedWords(out, field, text);
  field.End();
}

// "From:" with the name as a phrase (atoms, a quoted string, or encoded words) before the
// address, or the address alone for a post without a name.
void AppendFromField(std::string& out, std::string_view name, std::string_view address) {
  HeaderField field(out, "From");
  if (name.empty()) {
    field.Token(address, kLineLimit);
    field.End();
    return;
  }
  constexpr std::string_view kFrom = "From";
  auto quotable = [](char c) { return c == ' ' || IsPrintableAscii(c); };
  const auto escapes = static_cast<std::size_t>(
      std::count_if(name.begin(), name.end(), [](char c) { return c == '"' || c == '\\'; }));
  const std::size_t quotedLength = name.size() + escapes + 2;
  if (WritesPlain(kFrom, name, kFoldAt, IsAtext)) {
    AppendPlainWords(field, name, kFoldAt);
  } else if (name.find("=?") == std::string_view::npos &&
             std::all_of(name.begin(), name.end(), quotable) &&
             kFrom.size() + 2 + quotedLength <= kFoldAt) {
    field.Place(quotedLength, kFoldAt);
    out += '"';
    for (char c : name) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  } else {
    AppendEncodedWords(out, field, name);
  }
  field.Place(address.size() + 2, kFoldAt);
  out += '<';
  out += address;
  out += '>';
  field.End();
}

char* PutTwoDigits(char* p, int value) {
  p[0] = static_cast<char>('0' + value / 10 % 10);
  p[1] = static_cast<char>('0' + value % 10);
  return p + 2;
}

char* PutText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// At least four digits, as the other writers show years.
char* PutYear(char* p, std::int64_t year) {
  if (year >= 0 && year < 10000) {
    p = PutTwoDigits(p, static_cast<int>(year / 100));
    return PutTwoDigits(p, static_cast<int>(year % 100));
  }
  return std::to_chars(p, p + 24, year).ptr;
}

char* PutClock(char* p, const DateAndTime& m) {
  p = PutTwoDigits(p, m.hour);
  *p++ = ':';
  p = PutTwoDigits(p, m.minute);
  *p++ = ':';
  return PutTwoDigits(p, m.second);
}

// The zone of the engine's local times: TimeBase() is 1970 on the local standard-time clock.
// "-0000" (no zone known) when the time base was never computed.
char* PutZone(char* p) {
  const long minutes = std::lround((TimeBase() - 25569.0) * 1440.0);
  if (std::labs(minutes) >= 24 * 60) return PutText(p, "-0000");
  *p++ = minutes < 0 ? '-' : '+';
  p = PutTwoDigits(p, static_cast<int>(std::labs(minutes) / 60));
  return PutTwoDigits(p, static_cast<int>(std::labs(minutes) % 60));
}

// "Sun, 09 Sep 2001 10:46:40 +0900"
void AppendRfcDate(std::string& out, const DateAndTime& m) {
  char buffer[80];
  char* p = PutText(buffer, kDayNames[m.dayOfWeek]);
  p = PutText(p, ", ");
  p = PutTwoDigits(p, m.day);
  *p++ = ' ';
  p = PutText(p, kMonthNames[(m.month - 1) % 12]);
  *p++ = ' ';
  p = PutYear(p, m.year);
  *p++ = ' ';
  p = PutClock(p, m);
  *p++ = ' ';
  p = PutZone(p);
  out.append(buffer, p);
}

// asctime's form, as the "From " line has it: "Sun Sep  9 10:46:40 2001"
void AppendAscDate(std::string& out, const DateAndTime& m) {
  char buffer[80];
  char* p = PutText(buffer, kDayNames[m.dayOfWeek]);
  *p++ = ' ';
  p = PutText(p, kMonthNames[(m.month - 1) % 12]);
  *p++ = ' ';
  *p++ = m.day < 10 ? ' ' : static_cast<char>('0' + m.day / 10);
  *p++ = static_cast<char>('0' + m.day % 10);
  *p++ = ' ';
  p = PutClock(p, m);
  *p++ = ' ';
  p = PutYear(p, m.year);
  out.append(buffer, p);
}

void AppendMessageId(std::string& out, std::string_view number, std::size_t occurrence,
                     std::string_view domain) {
  char buffer[48];
  char* p = buffer;
  *p++ = '<';
  p = PutText(p, number.substr(0, 16));
  if (occurrence > 0) {
    *p++ = '.';
    p = std::to_chars(p, buffer + sizeof buffer, occurrence + 1).ptr;
  }
  *p++ = '@';
  out.append(buffer, p);
  out += domain;
  out += '>';
}

// Calls line(text) for each line of the body: lines end at LF, a CR before it is dropped.
template <typename Line>
void ForEachBodyLine(std::string_view body, Line line) {
  if (body.empty()) return;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = body.find('\n', start);
    std::string_view text = body.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line(text);
    if (lf == std::string_view::npos) return;
    start = lf + 1;
  }
}

// mboxrd: a line of ">"s and "From " gets one more ">".
bool NeedsFromMark(std::string_view line) {
  std::size_t marks = 0;
  while (marks < line.size() && line[marks] == '>') ++marks;
  return line.substr(marks, 5) == "From ";
}

void AppendQuotedLine(std::string& out, std::string_view line) {
  if (NeedsFromMark(line)) out += '>';
  out += line;
  out += '\n';
}

// Appends the body as it is, each line ended by LF, and returns true; or returns false, having
// appended part of it, when a line is past RFC 5322's limit or holds a byte that 8bit forbids (a
// CR that ends no line, NUL).
bool Append8BitBody(std::string& out, std::string_view body) {
  if (body.empty()) return true;
  if (body.find('\0') != std::string_view::npos) return false;
  const std::size_t start = out.size();
  // Room for the body, a ">" for every line that may need one (a line of "From " has five bytes
  // at least), and the last line's LF.
  out.resize(start + body.size() + body.size() / 5 + 2);
  char* o = out.data() + start;
  const char* p = body.data();
  const char* const end = p + body.size();
  while (true) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* lineEnd = lf != nullptr ? lf : end;
    if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
    const auto length = static_cast<std::size_t>(lineEnd - p);
    if (length > kLineLimit || std::memchr(p, '\r', length) != nullptr) {
      out.resize(start);
      return false;
    }
    if (NeedsFromMark(std::string_view(p, length))) *o++ = '>';
    std::memcpy(o, p, length);
    o += length;
    *o++ = '\n';
    if (lf == nullptr) break;
    p = lf + 1;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

// Append8BitBody straight from the log's bytes, each line converted into its place, for a body
// that the quick conversion takes whole; false, with nothing appended, for any other. Line
// breaks, ">" and "From " are ASCII in every code page here, and a line begins a character.
bool AppendBodyQuickly(std::string& out, std::string_view body, const Transcoder& toUtf8) {
  if (body.empty()) return true;
  if (body.find('\0') != std::string_view::npos) return false;
  const std::size_t start = out.size();
  // Three bytes a byte, a ">" for every line that may need one, the last LF, and the sixteen
  // bytes the conversion may write beyond its text.
  out.resize(start + body.size() * 3 + body.size() / 5 + 2 + 16);
  char* o = out.data() + start;
  const char* p = body.data();
  const char* const end = p + body.size();
  while (true) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* lineEnd = lf != nullptr ? lf : end;
    if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
    const std::string_view line(p, static_cast<std::size_t>(lineEnd - p));
    if (line.find('\r') != std::string_view::npos) break;
    if (NeedsFromMark(line)) *o++ = '>';
    char* converted = toUtf8.ConvertQuickly(line, o);
    if (converted == nullptr || static_cast<std::size_t>(converted - o) > kLineLimit) break;
    o = converted;
    *o++ = '\n';
    if (lf == nullptr) {
      out.resize(static_cast<std::size_t>(o - out.data()));
      return true;
    }
    p = lf + 1;
  }
  out.resize(start);
  return false;
}

void AppendQuotedPrintableBody(std::string& out, std::string_view body) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string physical;
  ForEachBodyLine(body, [&](std::string_view line) {
    physical.clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      char token[3];
      std::size_t length = 1;
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
        token[0] = static_cast<char>(c);
      } else {
        token[0] = '=';
        token[1] = kHex[c >> 4];
        token[2] = kHex[c & 15];
        length = 3;
      }
      if (physical.size() + length > kQpWidth) {
        physical += '=';
        AppendQuotedLine(out, physical);
        physical.clear();
      }
      physical.append(token, length);
    }
    AppendQuotedLine(out, physical);
  });
}

std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

bool IsValidMailAddress(std::string_view text) {
  if (text.size() > 254) return false;
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos || at == 0 || at > 64) return false;
  return IsDotAtom(text.substr(0, at)) && IsHostName(text.substr(at + 1));
}

std::string MessageIdDomainOf(std::string_view logPath) {
  const std::size_t slash = logPath.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? logPath : logPath.substr(slash + 1);
  std::string domain;
  for (char c : name) {
    if (domain.size() >= 32) break;
    if (IsAlnum(c) || c == '-' || c == '_')
      domain += c;
    else if (c == '.')
      domain += '-';
  }
  if (domain.empty()) domain = "log";
  domain += '.';
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint64_t hash = Fnv1a64(name);
  for (int shift = 60; shift >= 0; shift -= 4) domain += kHex[(hash >> shift) & 15];
  domain += ".invalid";
  return domain;
}

void AppendMboxMessage(std::string& out, const MboxPost& message, Transcoder& toUtf8) {
  const TPostEntry& post = *message.Post;
  // Kept by each worker between messages, so that a message costs no allocation.
  thread_local std::string utf8;
  const std::string_view address =
      IsValidMailAddress(post.EMail) ? post.EMail : std::string_view(kNoAddress);
  const DateAndTime moment = SplitDateTime(post.PostTime);

  out += "From ";
  out += address;
  out += ' ';
  AppendAscDate(out, moment);
  out += '\n';

  utf8.clear();
  toUtf8.Append(utf8, post.Name);
  MakeHeaderText(utf8);
  AppendFromField(out, utf8, address);

  utf8.clear();
  toUtf8.Append(utf8, post.Subject);
  MakeHeaderText(utf8);
  if (utf8.empty())
    out += "Subject:\n";
  else
    AppendUnstructured(out, "Subject", utf8, kFoldAt);

  out += "Date: ";
  AppendRfcDate(out, moment);
  out += "\nMessage-ID: ";
  AppendMessageId(out, post.Number, message.Occurrence, message.Domain);
  // A post that names itself as its parent would be its own reply.
  if (!post.Parent.empty() && post.Parent != post.Number) {
    out += "\nIn-Reply-To: ";
    AppendMessageId(out, post.Parent, 0, message.Domain);
    out += "\nReferences: ";
    AppendMessageId(out, post.Parent, 0, message.Domain);
  }
  out += "\nX-Post-Number: ";
  out += post.Number;
  out += '\n';
  if (!post.URL.empty()) {
    utf8.clear();
    // The log keeps the URL without its scheme; one already written with it keeps its own.
    if (!post.URL.starts_with("http://") && !post.URL.starts_with("https://")) utf8 = "http://";
    toUtf8.Append(utf8, post.URL);
    MakeHeaderText(utf8);
    AppendUnstructured(out, "X-Poster-URL", utf8, kLineLimit);
  }

  constexpr std::string_view kMime =
      "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: ";
  const std::size_t mimeAt = out.size();
  out += kMime;
  out += "8bit\n\n";
  if (AppendBodyQuickly(out, post.Body, toUtf8)) return;
  utf8.clear();
  toUtf8.Append(utf8, post.Body);
  if (!Append8BitBody(out, utf8)) {
    out.resize(mimeAt);
    out += kMime;
    out += "quoted-printable\n\n";
    AppendQuotedPrintableBody(out, utf8);
  }
}

std::string WriteMboxMessage(const MboxPost& message, Transcoder& toUtf8) {
  std::string out;
  AppendMboxMessage(out, message, toUtf8);
  return out;
}

}  // namespace quorvel
