#include "fuzz/mbox_reader.h"

#include <algorithm>
#include <cstdint>

#include "fuzz/utf8_walk.h"

namespace {

constexpr std::size_t kLineLimit = 998;  // characters of a line, without its line end
// Counts the "=" of a soft line break too, as the length is taken from the line as it stands in
// the file.
constexpr std::size_t kQpLineLimit = 76;
// Covers the whole word, from its "=?" to its "?=", not just the payload.
constexpr std::size_t kEncodedWordLimit = 75;

// Changes ASCII letters only and does not depend on the locale, so bytes of UTF-8 text pass
// unaltered.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsWsp(char c) { return c == ' ' || c == '\t'; }

// The characters of an RFC 5322 atom. The dot is not among them: IsDotAtomText allows it
// separately, and a display name that holds one has to be quoted or encoded.
bool IsAtextChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // RFC 2045 asks for upper case, and writers give it
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 of whole quanta with "=" padding only at the end.
bool DecodeBase64(std::string_view text, std::string& out) {
  // Empty text passes and decodes to nothing. On failure out may already hold bytes of earlier
  // quanta, so callers pass a string of their own and use it only on success.
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v = 0;
    int pads = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // "=" counts as padding only in the third or fourth place of the last quantum. Anywhere else
      // it falls through to Base64Value, which gives -1 for it.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++pads;
        v <<= 6;
        continue;
      }
      const int d = Base64Value(c);
      // A digit after a pad is refused as well, so "QQ=Q" fails while "QQ==" passes.
      if (d < 0 || pads > 0) return false;
      v = v << 6 | static_cast<std::uint32_t>(d);
    }
    // Each pad takes one byte off the three. "QQ==" has the digits 16, 16 and two pads: v is 1040
    // << 12, its top byte is 65, and only "A" is written.
    out += static_cast<char>(v >> 16);
    if (pads < 2) out += static_cast<char>(v >> 8 & 0xFF);
    if (pads < 1) out += static_cast<char>(v & 0xFF);
  }
  return true;
}

// One RFC 2047 encoded word in UTF-8; false when `word` is none or is malformed (fault set).
bool DecodeEncodedWord(std::string_view word, std::string& out, std::string& fault) {
  if (!word.starts_with("=?") || !word.ends_with("?=") || word.size() < 8) return false;
  const std::string_view inner = word.substr(2, word.size() - 4);
  const std::size_t q1 = inner.find('?');
  // The encoding is exactly one letter between two question marks. In "utf-8?q?abc" q1 is 5, the
  // letter is at 6, the next "?" at 7 and the payload starts at 8.
  if (q1 == std::string_view::npos || q1 + 2 >= inner.size() || inner[q1 + 2] != '?') return false;
  const std::string_view charset = inner.substr(0, q1);
  const char encoding = Lower(inner[q1 + 1]);
  const std::string_view payload = inner.substr(q1 + 3);
  if (word.size() > kEncodedWordLimit) {
    fault = "an encoded word is longer than 75 characters";
    return false;
  }
  if (!SameIgnoringCase(charset, "utf-8")) {
    fault = "an encoded word is not in UTF-8";
    return false;
  }
  std::string bytes;
  if (encoding == 'b') {
    if (!DecodeBase64(payload, bytes)) {
      fault = "an encoded word holds malformed base64";
      return false;
    }
  } else if (encoding == 'q') {
    for (std::size_t i = 0; i < payload.size(); ++i) {
      const char c = payload[i];
      // In Q encoding an underscore stands for a space, so a real underscore has to come as =5F.
      if (c == '_') {
        bytes += ' ';
      } else if (c == '=') {
        // Both digits must lie inside the payload: "=E3" at 0 needs a size of at least 3. HexValue
        // refuses lower case, so "=e3" is a fault.
        if (i + 2 >= payload.size() || HexValue(payload[i + 1]) < 0 || HexValue(payload[i + 2]) < 0) {
          fault = "an encoded word holds a malformed =XX";
          return false;
        }
        bytes += static_cast<char>(HexValue(payload[i + 1]) << 4 | HexValue(payload[i + 2]));
        i += 2;
      } else if (c > 0x20 && c < 0x7F && c != '?') {
        bytes += c;
      } else {
        fault = "an encoded word holds a character Q does not allow";
        return false;
      }
    }
  } else {
    fault = "an encoded word has an unknown encoding";
    return false;
  }
  // Each word holds whole characters (RFC 2047, 5).
  if (!IsUtf8(bytes)) {
    fault = "an encoded word does not hold whole UTF-8 characters";
    return false;
  }
  // out grows only after the whole word has passed, so a refused word leaves nothing behind in it.
  out += bytes;
  return true;
}

// Words and the white space between them; white space between two encoded words is dropped.
bool DecodeWords(std::string_view text, std::string& out, std::string& fault,
                 bool (*plainWordOk)(std::string_view)) {
  // Whether the previous word was an encoded one; the space before a word can be judged only once
  // that word is decoded.
  bool lastEncoded = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t wordStart = pos;
    while (wordStart < text.size() && IsWsp(text[wordStart])) ++wordStart;
    const std::string_view space = text.substr(pos, wordStart - pos);
    std::size_t wordEnd = wordStart;
    while (wordEnd < text.size() && !IsWsp(text[wordEnd])) ++wordEnd;
    const std::string_view word = text.substr(wordStart, wordEnd - wordStart);
    pos = wordEnd;
    // No word is left, only trailing white space, which is kept so that a comparison with the
    // expected text notices it.
    if (word.empty()) {
      out += space;  // white space at the end
      break;
    }
    std::string decoded;
    // The fault must be empty before each word, because after a false return it alone tells a
    // malformed encoded word from a plain one.
    fault.clear();
    if (DecodeEncodedWord(word, decoded, fault)) {
      // "=?utf-8?q?a?= =?utf-8?q?b?=" reads "ab", while a plain b in second place reads "a b". A
      // space wanted between two encoded words must therefore be encoded within one of them.
      if (!lastEncoded) out += space;
      out += decoded;
      lastEncoded = true;
      continue;
    }
    if (!fault.empty()) return false;
    // Catches marks that are not a whole encoded word, such as "x=?utf-8?q?a?=", which a laxer
    // reader might decode and so show other text.
    if (word.find("=?") != std::string_view::npos && word.find("?=") != std::string_view::npos) {
      fault = "a plain word looks like an encoded word";
      return false;
    }
    if (plainWordOk != nullptr && !plainWordOk(word)) {
      fault = "a plain word holds characters its place does not allow";
      return false;
    }
    out += space;
    out += word;
    lastEncoded = false;
  }
  return true;
}

bool IsAtom(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), IsAtextChar);
}

// Header lines: printable ASCII and tabs, a field name then ":", folds that hold text.
std::string ReadHeaders(const std::vector<std::string_view>& lines, std::size_t& at, std::size_t end,
                        MboxMessage& message) {
  // at is shared with the caller: on success it is left on the first line after the empty one,
  // where the body begins.
  for (; at < end; ++at) {
    const std::string_view line = lines[at];
    if (line.empty()) {
      ++at;
      return {};
    }
    if (line.size() > kLineLimit) return "a header line is longer than 998 characters";
    for (char c : line) {
      if ((c < 0x20 || c > 0x7E) && c != '\t') return "a header line holds a byte that is no printable ASCII";
    }
    if (IsWsp(line[0])) {
      // A line that starts with white space continues the field before it, so there must be one.
      if (message.headers.empty()) return "the header block begins with a fold";
      if (std::all_of(line.begin(), line.end(), IsWsp)) return "a folded header line holds only white space";
      // The fold's leading white space stays in the value, since unfolding removes only the line
      // break. longestLine measures lines as they stand in the file, with the field name included
      // in the first.
      message.headers.back().value += line;
      message.headers.back().longestLine = std::max(message.headers.back().longestLine, line.size());
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return "a header line has no field name";
    for (std::size_t i = 0; i < colon; ++i) {
      if (line[i] <= 0x20 || line[i] > 0x7E) return "a field name holds a space or a control";
    }
    message.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)), line.size()});
  }
  // The caller has already taken off the empty line that parts messages, so that one cannot pass
  // for the end of the headers.
  return "a message has no empty line after its header block";
}

std::string DecodeBody(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end,
                       MboxMessage& message) {
  const std::string* encodingField = message.Header("Content-Transfer-Encoding");
  // Without the field MIME assumes 7bit; the leading space gives the default the same shape as a
  // stored value.
  std::string encoding = encodingField != nullptr ? *encodingField : " 7bit";
  if (!encoding.empty() && encoding.front() == ' ') encoding.erase(0, 1);
  std::string& body = message.body;
  const bool qp = SameIgnoringCase(encoding, "quoted-printable");
  const bool base64 = SameIgnoringCase(encoding, "base64");
  const bool eightBit = SameIgnoringCase(encoding, "8bit");
  if (!qp && !base64 && !eightBit && !SameIgnoringCase(encoding, "7bit"))
    return "an unknown Content-Transfer-Encoding";
  std::string base64Text;
  for (std::size_t i = begin; i < end; ++i) {
    const std::string_view line = lines[i];
    // Readers that take one ">" from such lines (mboxrd) and readers that do not (mboxo) must
    // show the same text: the writer leaves none.
    std::size_t marks = 0;
    while (marks < line.size() && line[marks] == '>') ++marks;
    // Looks at the line before decoding, because mbox readers split and unquote the raw file. With
    // ">>From x" marks is 2 and the line is refused; with no marks at all it is refused too.
    if (line.substr(marks, 5) == "From ") return "a body line begins with \">From \"";
    if (line.size() > kLineLimit) return "a body line is longer than 998 characters";
    if (qp) {
      if (line.size() > kQpLineLimit) return "a quoted-printable line is longer than 76 characters";
      // Transports may strip white space at a line's end, so quoted-printable must encode it
      // there.
      if (!line.empty() && IsWsp(line.back())) return "a quoted-printable line ends in white space";
      bool soft = false;
      for (std::size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == '=') {
          // A final "=" is a soft break: the next line continues this one and no line end is
          // added.
          if (k + 1 == line.size()) {
            soft = true;
            break;
          }
          if (k + 2 >= line.size() || HexValue(line[k + 1]) < 0 || HexValue(line[k + 2]) < 0)
            return "a quoted-printable line holds a malformed =XX";
          body += static_cast<char>(HexValue(line[k + 1]) << 4 | HexValue(line[k + 2]));
          k += 2;
        } else if ((c >= 0x21 && c <= 0x7E) || IsWsp(c)) {
          body += c;
        } else {
          return "a quoted-printable line holds a byte it must encode";
        }
      }
      if (!soft) body += '\n';
      // A soft break on the last line has nothing to join and would leave the body without its
      // final line end.
      if (soft && i + 1 == end) return "the quoted-printable body ends in a soft line break";
    } else if (base64) {
      // Lines are joined before decoding, as a quantum of four may be split between two of them.
      base64Text += line;
    } else {
      if (!eightBit && std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; }))
        return "a 7bit body holds 8-bit bytes";
      body += line;
      body += '\n';
    }
  }
  if (base64) {
    std::string decoded;
    if (!DecodeBase64(base64Text, decoded)) return "the base64 body is malformed";
    // Line breaks of the text are CR LF in base64; a reader shows them as line ends.
    for (std::size_t k = 0; k < decoded.size(); ++k) {
      // Drops only a CR directly before an LF, so a lone CR in the decoded text stays and can show
      // up in a comparison.
      if (decoded[k] == '\r' && k + 1 < decoded.size() && decoded[k + 1] == '\n') continue;
      body += decoded[k];
    }
  }
  // Has to come after decoding: =XX and base64 can produce arbitrary bytes that the UTF-8 check of
  // the file cannot see.
  if (!IsUtf8(body)) return "the decoded body is not UTF-8";
  return {};
}

std::string CheckEnvelope(std::string_view envelope) {
  // "address asctime-date": "Sun Sep  9 10:46:40 2001"
  const std::size_t space = envelope.find(' ');
  if (space == 0 || space == std::string_view::npos) return "the From line names no address";
  const std::string_view date = envelope.substr(space + 1);
  // Guards the fixed positions read below, up to 19, and leaves at least four characters for the
  // year from 20 on.
  if (date.size() < 24) return "the From line's date is too short";
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (std::find(std::begin(kDays), std::end(kDays), date.substr(0, 3)) == std::end(kDays) ||
      date[3] != ' ' ||
      std::find(std::begin(kMonths), std::end(kMonths), date.substr(4, 3)) == std::end(kMonths) ||
      date[7] != ' ')
    return "the From line's date has no day and month names";
  auto digit = [&](std::size_t k) { return date[k] >= '0' && date[k] <= '9'; };
  // A day below 10 is padded with a space, not a zero, in asctime's form; a leading digit is
  // accepted as well.
  if (!(date[8] == ' ' || digit(8)) || !digit(9) || date[10] != ' ' || !digit(11) || !digit(12) ||
      date[13] != ':' || !digit(14) || !digit(15) || date[16] != ':' || !digit(17) || !digit(18) ||
      date[19] != ' ')
    return "the From line's date has no day and clock";
  for (std::size_t k = 20; k < date.size(); ++k) {
    if (!digit(k) && !(k == 20 && date[k] == '-')) return "the From line's year is no number";
  }
  return {};
}

// A From field's phrase of quoted strings: one of printable ASCII, or quoted strings one after
// the other of encoded words and quoted pairs, with white space only between two words (which
// is dropped). No word follows a pair, which Python's email would leave undecoded, and none
// gives a quote or backslash: notmuch decodes the words before it parses the field, and would
// end the string there.
bool DecodeQuotedPhrase(std::string_view phrase, std::string& name, std::string& fault) {
  constexpr const char* kStraySpace = "white space in a quoted name stands beside no encoded word";
  const bool words = phrase.find("=?") != std::string_view::npos;
  auto malformed = [&](const char* what) {
    fault = what;
    return false;
  };
  std::size_t i = 0;
  while (i < phrase.size()) {
    if (phrase[i] != '"') return malformed("the From field's quoted strings are parted");
    const std::size_t start = ++i;
    enum class Last { kNothing, kWord, kSpace, kPair } last = Last::kNothing;
    while (true) {
      if (i == phrase.size()) return malformed("the From field's quoted name is malformed");
      const char c = phrase[i];
      if (c == '"') break;
      if (c == '\\') {
        if (i + 1 == phrase.size()) return malformed("the From field's quoted name is malformed");
        if (last == Last::kSpace) return malformed(kStraySpace);
        name += phrase[i + 1];
        i += 2;
        last = Last::kPair;
      } else if (!words) {
        name += c;
        ++i;
      } else if (c == ' ') {
        if (last != Last::kWord) return malformed(kStraySpace);
        ++i;
        last = Last::kSpace;
      } else {
        if (phrase.substr(i, 2) != "=?")
          return malformed("a quoted name of encoded words holds other text");
        if (last == Last::kPair)
          return malformed("an encoded word follows a quoted pair in its quoted string");
        const std::size_t q1 = phrase.find('?', i + 2);
        const std::size_t end = q1 == std::string_view::npos || q1 + 3 >= phrase.size()
                                    ? std::string_view::npos
                                    : phrase.find("?=", q1 + 3);
        std::string decoded;
        if (end == std::string_view::npos ||
            !DecodeEncodedWord(phrase.substr(i, end + 2 - i), decoded, fault)) {
          if (fault.empty()) fault = "a quoted name holds a malformed encoded word";
          return false;
        }
        if (decoded.find_first_of("\"\\") != std::string::npos)
          return malformed("an encoded word of a quoted name gives a quote or backslash");
        name += decoded;
        i = end + 2;
        last = Last::kWord;
      }
    }
    if (i == start) return malformed("the From field has an empty quoted string");
    if (last == Last::kSpace) return malformed(kStraySpace);
    ++i;
    if (!words && i != phrase.size()) return malformed("the From field's quoted name is malformed");
  }
  return true;
}

}  // namespace

// Gives the first field of that name, or null. The pointer leads into headers, so it holds only
// while the message lives and its headers are unchanged. After a successful ReadMbox, From, Date
// and Message-ID can be dereferenced without a null check.
const std::string* MboxMessage::Header(std::string_view name) const {
  for (const MboxHeader& header : headers) {
    if (SameIgnoringCase(header.name, name)) return &header.value;
  }
  return nullptr;
}

std::size_t MboxMessage::HeaderCount(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](const MboxHeader& h) {
    return SameIgnoringCase(h.name, name);
  }));
}

// With the ends and ".." ruled out, each part between dots is a non-empty atom: "a.b" passes,
// "a..b" and ".a" do not.
bool IsDotAtomText(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string_view::npos)
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || IsAtextChar(c); });
}

// Messages hold views into file, so the file's bytes must outlive them. After a fault, messages
// still holds those read before it. An empty file is valid and has none.
std::string ReadMbox(std::string_view file, std::vector<MboxMessage>& messages) {
  messages.clear();
  if (file.empty()) return {};
  if (!IsUtf8(file)) return "the file is not UTF-8";
  if (file.find('\r') != std::string_view::npos) return "the file holds a CR";
  if (file.find('\0') != std::string_view::npos) return "the file holds a NUL";
  // The loop below relies on this: with a final LF, find succeeds for each start and lf is never
  // npos.
  if (file.back() != '\n') return "the file does not end with a line end";
  std::vector<std::string_view> lines;
  std::vector<std::size_t> offsets;
  for (std::size_t start = 0; start < file.size();) {
    const std::size_t lf = file.find('\n', start);
    lines.push_back(file.substr(start, lf - start));
    offsets.push_back(start);
    start = lf + 1;
  }
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Splits at each such line, wherever it stands, so an unquoted one in a body starts a false
    // message that later checks or the caller's count reveal.
    if (lines[i].starts_with("From ")) starts.push_back(i);
  }
  if (starts.empty() || starts[0] != 0) return "the file does not begin with a From line";
  // A sentinel, so that the last message ends where the lines do and needs no case of its own.
  starts.push_back(lines.size());
  for (std::size_t m = 0; m + 1 < starts.size(); ++m) {
    const std::size_t first = starts[m];
    std::size_t end = starts[m + 1];
    // The empty line that parts it from the next message, or that ends the file.
    if (end == first + 1 || !lines[end - 1].empty())
      return "a message is not followed by an empty line";
    // Leaves the parting line out of the body. It also makes end a valid index for the last
    // message, where it was lines.size() and offsets has no entry for that.
    --end;
    MboxMessage message;
    // Runs from the "From " line to the start of the parting line, so the line end of the last
    // body line is included.
    message.text = file.substr(offsets[first], offsets[end] - offsets[first]);
    message.envelope = std::string(lines[first].substr(5));
    if (std::string fault = CheckEnvelope(message.envelope); !fault.empty()) return fault;
    std::size_t at = first + 1;
    if (std::string fault = ReadHeaders(lines, at, end, message); !fault.empty()) return fault;
    for (std::string_view name : {"From", "Date", "Message-ID"}) {
      // Done before decoding, so that Header, which gives the first match, cannot hide a second
      // field with another value.
      if (message.HeaderCount(name) != 1) return "a message lacks From, Date or Message-ID, or has two";
    }
    for (std::string_view name : {"Subject", "MIME-Version", "Content-Type", "Content-Transfer-Encoding",
                                  "In-Reply-To", "References"}) {
      if (message.HeaderCount(name) > 1) return "a message has a field twice";
    }
    if (const std::string* version = message.Header("MIME-Version"); version == nullptr || *version != " 1.0")
      return "a message has no MIME-Version 1.0";
    const std::string* type = message.Header("Content-Type");
    if (type == nullptr || !SameIgnoringCase(*type, " text/plain; charset=UTF-8"))
      return "a message is not text/plain in UTF-8";
    if (std::string fault = DecodeBody(lines, at, end, message); !fault.empty()) return fault;
    messages.push_back(std::move(message));
  }
  return {};
}

bool DecodeUnstructured(std::string_view value, std::string& text, std::string& fault) {
  text.clear();
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  // With no check for plain words, they may hold whatever ReadHeaders let through, unless they
  // look like encoded words.
  return DecodeWords(value, text, fault, nullptr);
}

bool DecodeMailbox(std::string_view value, std::string& name, std::string& address,
                   std::string& fault) {
  name.clear();
  address.clear();
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  std::string_view phrase;
  if (!value.empty() && value.back() == '>') {
    const std::size_t open = value.rfind('<');
    if (open == std::string_view::npos) {
      fault = "the From field's address has no \"<\"";
      return false;
    }
    address = std::string(value.substr(open + 1, value.size() - open - 2));
    phrase = value.substr(0, open);
    if (phrase.empty() || phrase.back() != ' ') {
      fault = "no space parts the From field's name and address";
      return false;
    }
    phrase.remove_suffix(1);
    if (phrase.empty()) {
      fault = "the From field has an empty name before its address";
      return false;
    }
  } else {
    address = std::string(value);
  }
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos || !IsDotAtomText(std::string_view(address).substr(0, at)) ||
      !IsDotAtomText(std::string_view(address).substr(at + 1))) {
    fault = "the From field's address is no dot-atom \"@\" dot-atom";
    return false;
  }
  if (phrase.empty()) return true;
  if (phrase.front() == '"') return DecodeQuotedPhrase(phrase, name, fault);
  return DecodeWords(phrase, name, fault, IsAtom);
}
