// The mbox writer: a few posts written as messages one after the other, as a file holds them,
// then read back as a mail program reads the file. Input: one byte of options, then posts parted
// by four 0xFF bytes, each a log line (its fields may hold CR, LF and NUL, which a loaded log
// cannot).
//   byte 0: bits 0-1 the log's code page (cp932, euc-jp, utf-8, cp932)
// Field 2 of the first post stands for the log's file name, the first line for the board's mark
// (the Message-IDs' domain); the References come from a ThreadIndex of the posts.
// Checks: the file splits into exactly one message per post (so no body line begins with "From "
// or ">From "), every header line is printable ASCII of at most 998 characters, a name that
// holds a special is quoted, and each field reads back as the post's text in UTF-8: the name
// and subject (cut with "…" past their limits, a name of quotes or backslashes sooner where its
// field would pass kNameChars, then whole at the top of the body), the address (or the
// stand-in), the URL, the dates, the Message-IDs, In-Reply-To and a References chain that ends
// at the parent, and the body, line for line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/date_time.h"
#include "convert/html_decode.h"
#include "convert/integer_text.h"
#include "convert/mbox/mbox.h"
#include "convert/mbox/mbox_thread.h"
#include "convert/post_entry.h"
#include "convert/records.h"
#include "convert/transcoder.h"
#include "fuzz/mbox_reader.h"
#include "fuzz/pass_host.h"
#include "fuzz/print_bytes.h"
#include "fuzz/utf8_walk.h"
#include "platform/code_page.h"

namespace {

using namespace quorvel;

// Japan's standard time, which the checks of the dates below take.
constexpr TDateTime kJapanTime = TimeBaseForBias(-540);

std::string_view gFile;

[[noreturn]] void Fail(const char* what, std::string_view got = {}, std::string_view expected = {}) {
  std::fprintf(stderr, "mbox_fuzz: %s\n", what);
  if (!got.empty() || !expected.empty()) {
    PrintBytes("got", got);
    PrintBytes("expected", expected);
  }
  PrintBytes("file", gFile);
  std::abort();
}

// The README's rule for an address that may stand in From: a dot-atom local part of at most 64
// bytes, "@", and a host name of two labels or more (letters, digits, inner hyphens; at most 63
// each), 254 bytes in all.
bool IsUsableAddress(std::string_view text) {
  const std::size_t at = text.rfind('@');
  if (text.size() > 254 || at == std::string_view::npos || at == 0 || at > 64) return false;
  if (!IsDotAtomText(text.substr(0, at))) return false;
  std::string_view host = text.substr(at + 1);
  std::size_t labels = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum && c != '-') return false;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return labels >= 2;
}

// A field's text as a header shows it: UTF-8 with every control (C0, DEL, C1) and line or
// paragraph separator as a space.
std::string HeaderText(std::string_view utf8) {
  std::string text;
  for (std::size_t pos = 0, length = 0; pos < utf8.size(); pos += length) {
    const std::int32_t c = Utf8CodePointAt(utf8, pos, length);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
      text += ' ';
    else
      text += utf8.substr(pos, length);
  }
  return text;
}

// The body as a reader gets it: each line (up to LF, a CR before it dropped) ended by LF.
std::string BodyLines(std::string_view utf8) {
  std::string lines;
  if (utf8.empty()) return lines;
  for (std::size_t start = 0;;) {
    const std::size_t lf = utf8.find('\n', start);
    std::string_view line = utf8.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines += line;
    lines += '\n';
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Seconds since 1970 as a calendar date and clock (proleptic Gregorian, after H. Hinnant's
// days_from_civil inverse), written out here rather than taken from the engine.
struct Civil {
  long long year;
  int month, day, hour, minute, second, dayOfWeek;
};

Civil CivilOf(long long seconds) {
  long long days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  Civil c{};
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  c.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2);
  return c;
}

// RFC 3986: a letter, then letters, digits, "+", "-" or ".", then ":" and no port's digit.
bool NamesScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (colon == std::string_view::npos || colon == 0 || !letter(url[0]) || colon + 1 >= url.size() ||
      (url[colon + 1] >= '0' && url[colon + 1] <= '9'))
    return false;
  for (char c : url.substr(0, colon)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// A text longer than `limit` bytes cut after the last character that ends within them, and "…".
std::string Cut(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    Utf8CodePointAt(text, pos, length);
    if (pos + length > limit) break;
    end = pos + length;
  }
  return text.substr(0, end) + "\u2026";
}

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Post {
  std::string number, parent, email, url;
  TPostEntry entry;
  std::int32_t time = 0;
  std::size_t occurrence = 0;
  std::vector<std::int32_t> ancestors;
};

// The parent a post of this number names: that of the first post with the number; empty for
// none, for a post that names itself, and for a number no post has.
std::string_view ParentOfNumber(const std::vector<Post>& posts, std::string_view number) {
  for (const Post& post : posts) {
    if (post.number == number) return post.parent == post.number ? std::string_view() : post.parent;
  }
  return {};
}

void CheckMessage(const MboxMessage& message, const Post& post, const std::vector<Post>& posts,
                  std::string_view domain, Transcoder& toUtf8) {
  const TPostEntry& entry = post.entry;
  auto utf8 = [&](std::string_view text) {
    std::string out;
    toUtf8.Append(out, text);
    return out;
  };
  std::string fault, name, address, text;

  const std::string expectedAddress = IsUsableAddress(entry.EMail) ? std::string(entry.EMail)
                                                                   : std::string(kNoAddress);
  if (IsValidMailAddress(entry.EMail) != IsUsableAddress(entry.EMail))
    Fail("IsValidMailAddress differs from the rule for addresses", entry.EMail);
  const std::string& from = *message.Header("From");
  if (!DecodeMailbox(from, name, address, fault)) Fail(fault.c_str(), from);
  if (address != expectedAddress) Fail("the From field names another address", address, expectedAddress);
  const std::string wholeName = HeaderText(utf8(entry.Name));
  std::string expectedName = Cut(wholeName, kNameBytes);
  // Each quote or backslash of a name in encoded words stands between words of its own: such a
  // name is cut sooner where its field would pass kNameChars, and one character more would. A
  // character adds no more than a word of its own, a quoted pair and two quotes, and may turn
  // the bytes left over of the word before into a Q word of their own and move the "…" into a
  // new word (some 90 characters in all); the line ends of folds, which the reader has taken
  // out, come no more often than once in 40 characters.
  const std::size_t kept = name.size() - 3;  // before the "…"
  const bool cutSooner = name != expectedName && name.ends_with("\u2026") &&
                         kept < std::min(wholeName.size(), kNameBytes) &&
                         wholeName.starts_with(name.substr(0, kept)) &&
                         wholeName.find_first_of("\"\\") < kept;
  if (cutSooner) {
    const std::size_t phrase = from.size() - 4 - address.size();  // " " ... " <" address ">"
    if (phrase > kNameChars || phrase + 96 + kNameChars / 40 <= kNameChars)
      Fail("a name of quotes is cut to a field of another length", from);
    expectedName = name;
  }
  if (name != expectedName) Fail("the From field's name does not read back", name, expectedName);
  // A name that holds a special is a quoted string: notmuch decodes encoded words before it
  // parses the field, and would split the name at its specials.
  if (expectedName.find_first_of("()<>[]:;@\\,.\"") != std::string::npos && !from.starts_with(" \""))
    Fail("a name that holds a special is no quoted string", from);

  // The "From " line in UTC, the Date field in the engine's standard time (+0900 here).
  const Civil utc = CivilOf(post.time);
  char date[128];
  std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %04lld", kDays[utc.dayOfWeek],
                kMonths[utc.month - 1], utc.day, utc.hour, utc.minute, utc.second, utc.year);
  if (message.envelope != expectedAddress + " " + date)
    Fail("the From line is not the address and the post time in UTC", message.envelope,
         expectedAddress + " " + date);
  const Civil local = CivilOf(static_cast<long long>(post.time) + 9 * 3600);
  std::snprintf(date, sizeof date, " %s, %02d %s %04lld %02d:%02d:%02d +0900", kDays[local.dayOfWeek],
                local.day, kMonths[local.month - 1], local.year, local.hour, local.minute, local.second);
  if (*message.Header("Date") != date) Fail("the Date field is not the post time", *message.Header("Date"), date);

  const std::string* subject = message.Header("Subject");
  const std::string wholeSubject = HeaderText(utf8(entry.Subject));
  const std::string expectedSubject = Cut(wholeSubject, kSubjectBytes);
  if (subject == nullptr) {
    if (!expectedSubject.empty()) Fail("a message with a subject has no Subject field", {}, expectedSubject);
  } else {
    if (!DecodeUnstructured(*subject, text, fault)) Fail(fault.c_str(), *subject);
    if (text != expectedSubject) Fail("the Subject does not read back", text, expectedSubject);
    for (const MboxHeader& header : message.headers) {
      if (header.name == "Subject" && header.longestLine > 78)
        Fail("a Subject line is longer than 78 characters", *subject);
    }
  }

  const std::string id = "<" + post.number.substr(0, 16) +
                         (post.occurrence > 0 ? "." + std::to_string(post.occurrence + 1) : "") + "@" +
                         std::string(domain) + ">";
  if (*message.Header("Message-ID") != " " + id) Fail("the Message-ID is wrong", *message.Header("Message-ID"), id);
  const bool replies = !post.parent.empty() && post.parent != post.number;
  auto idOf = [&](std::string_view number) { return "<" + std::string(number.substr(0, 16)) + "@" + std::string(domain) + ">"; };
  for (std::string_view field : {"In-Reply-To", "References"}) {
    if (replies != (message.Header(field) != nullptr))
      Fail("In-Reply-To or References is there without a parent, or missing");
  }
  if (replies) {
    if (*message.Header("In-Reply-To") != " " + idOf(post.parent))
      Fail("In-Reply-To names another post", *message.Header("In-Reply-To"), idOf(post.parent));
    // References: the chain of ancestors given, root first, each ID once, ending at the parent,
    // never the post itself; where it is whole, each the parent of the next.
    std::vector<std::string> chain;
    for (std::int32_t number : post.ancestors) chain.push_back(OracleFiveDigits(number));
    if (chain.empty()) chain.push_back(post.parent);
    std::string expected;
    for (std::string_view number : chain) expected += " " + idOf(number);
    if (*message.Header("References") != expected)
      Fail("References does not name the ancestors", *message.Header("References"), expected);
    if (chain.size() > kMaxReferences || chain.back() != post.parent)
      Fail("References is longer than its limit or does not end at the parent", expected);
    std::set<std::string> distinct(chain.begin(), chain.end());
    if (distinct.size() != chain.size() || distinct.count(post.number) != 0)
      Fail("References names a post twice, or the post itself", expected);
    const std::size_t whole = chain.size() == kMaxReferences ? 1 : 0;  // the root may skip a gap
    for (std::size_t k = chain.size() - 1; k > whole; --k) {
      if (ParentOfNumber(posts, chain[k]) != chain[k - 1])
        Fail("References names an ancestor that is no parent of the next", expected);
    }
  }
  const std::string* number = message.Header("X-Post-Number");
  if (number == nullptr || *number != " " + post.number) Fail("the X-Post-Number is wrong");

  const std::string* url = message.Header("X-Poster-URL");
  if (post.url.empty() != (url == nullptr)) Fail("X-Poster-URL is there without a URL, or missing");
  if (url != nullptr) {
    const std::string expectedUrl = HeaderText((NamesScheme(post.url) ? "" : "http://") + utf8(post.url));
    if (!DecodeUnstructured(*url, text, fault)) Fail(fault.c_str(), *url);
    if (text != expectedUrl) Fail("the X-Poster-URL does not read back", text, expectedUrl);
  }

  // Cut texts stand whole at the top of the body, then an empty line.
  std::string lead;
  if (wholeName.size() > kNameBytes || cutSooner) lead += "From: " + wholeName + "\n";
  if (wholeSubject.size() > kSubjectBytes) lead += "Subject: " + wholeSubject + "\n";
  if (!lead.empty()) lead += "\n";
  const std::string expectedBody = BodyLines(lead + utf8(entry.Body));
  if (message.body != expectedBody) Fail("the body does not read back", message.body, expectedBody);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr CodePageId kPages[] = {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8,
                                          CodePageId::Cp932};
  const CodePage& page = CodePage::Get(kPages[data[0] & 3]);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> lines;
  while (lines.size() < 8) {
    const std::size_t mark = rest.find("\xFF\xFF\xFF\xFF");
    lines.push_back(rest.substr(0, mark));
    if (mark == std::string_view::npos) break;
    rest.remove_prefix(mark + 4);
  }

  std::vector<Post> posts(lines.size());
  std::string logName;
  TLogRecord fields;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t count = SplitRecord(lines[i], fields, page);
    auto field = [&](std::size_t f) { return f < count ? fields[f] : std::string_view(); };
    Post& post = posts[i];
    post.number = OracleFiveDigits(ParseIntegerText(field(field::Number)).value_or(0));
    const std::int32_t parent = TextToIntDef(field(field::Parent), 0);
    if (parent != 0) post.parent = OracleFiveDigits(parent);
    if (i == 0) logName = field(2);
    post.email = field(field::EMail);
    post.url = field(field::URL);
    for (std::size_t k = 0; k < i; ++k) post.occurrence += posts[k].number == post.number;
    TPostEntry& entry = post.entry;
    entry.Subject = HTMLDecode(field(field::Subject), page);
    entry.Name = HTMLDecode(field(field::Name), page);
    entry.Body = HTMLDecode(field(field::Body), page);
    post.time = ParseIntegerText(field(field::PostTime)).value_or(0);
    entry.PostTime = time_tToDateTime(post.time, kJapanTime);
  }
  // The chains of parents, from the posts as normalised lines.
  std::vector<std::string> normalised;
  for (const Post& post : posts) normalised.push_back(post.number + "<>" + (post.parent.empty() ? "00000" : post.parent) + "<>");
  const std::vector<std::string_view> normalisedViews(normalised.begin(), normalised.end());
  const ThreadIndex threads(normalisedViews);
  for (std::size_t i = 0; i < posts.size(); ++i) threads.AncestorsOf(i, posts[i].ancestors);

  const std::string boardMark(lines[0]);
  const std::string domain = MessageIdDomainOf(logName, boardMark);
  // NAME.HASH.invalid: NAME of letters, digits, "-" and "_", HASH sixteen hexadecimal digits.
  const std::size_t hashAt = domain.size() >= 26 ? domain.size() - 24 : 0;
  if (!domain.ends_with(".invalid") || hashAt < 2 || domain[hashAt - 1] != '.' ||
      domain.substr(hashAt, 16).find_first_not_of("0123456789abcdef") != std::string::npos ||
      domain.substr(0, hashAt - 1).find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos ||
      !IsDotAtomText(domain))
    Fail("the Message-ID domain is not NAME.HASH.invalid", domain);
  if (MessageIdDomainOf("/some/folder/" + logName, boardMark) != domain)
    Fail("the Message-ID domain depends on the folder", MessageIdDomainOf("/some/folder/" + logName, boardMark), domain);

  Transcoder toUtf8(page.Id(), CodePageId::Utf8);
  std::string file;
  std::vector<std::size_t> starts;
  for (Post& post : posts) {
    post.entry.Number = post.number;
    post.entry.Parent = post.parent;
    post.entry.EMail = post.email;
    post.entry.URL = post.url;
    const MboxPost message{&post.entry, post.occurrence, domain, post.ancestors, kJapanTime};
    starts.push_back(file.size());
    AppendMboxMessage(file, message, toUtf8);
    if (std::string_view(file).substr(starts.back()) != WriteMboxMessage(message, toUtf8))
      Fail("WriteMboxMessage differs from AppendMboxMessage");
    file += '\n';  // the line end the file puts behind each block
  }
  gFile = file;

  std::vector<MboxMessage> messages;
  if (std::string fault = ReadMbox(file, messages); !fault.empty()) Fail(fault.c_str());
  if (messages.size() != posts.size()) {
    std::fprintf(stderr, "  %zu messages read, %zu posts\n", messages.size(), posts.size());
    Fail("the file does not split into one message per post");
  }
  std::set<std::string> ids;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    if (messages[i].text.data() != file.data() + starts[i]) Fail("a message begins elsewhere than written");
    if (!ids.insert(*messages[i].Header("Message-ID")).second)
      Fail("two messages have one Message-ID", *messages[i].Header("Message-ID"));
    CheckMessage(messages[i], posts[i], posts, domain, toUtf8);
  }
  return 0;
}
