// The mbox writer: a few posts written as messages one after the other, as a file holds them,
// then read back as a mail program reads the file. Input: one byte of options, then posts parted
// by four 0xFF bytes, each a log line (its fields may hold CR, LF and NUL, which a loaded log
// cannot).
//   byte 0: bits 0-1 the log's code page (cp932, euc-jp, utf-8, cp932)
// Field 2 of the first post stands for the log's file name (the Message-IDs' domain).
// Checks: the file splits into exactly one message per post (so no body line begins with "From "),
// every header line is printable ASCII of at most 998 characters, and each field reads back as
// the post's text in UTF-8: the name, the address (or the stand-in), the subject, the URL, the
// dates, the Message-IDs and the body, line for line.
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
#include "convert/mbox.h"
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

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Post {
  std::string number, parent, email, url;
  TPostEntry entry;
  std::size_t occurrence = 0;
};

void CheckMessage(const MboxMessage& message, const Post& post, std::string_view domain,
                  Transcoder& toUtf8) {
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
  if (!DecodeMailbox(*message.Header("From"), name, address, fault)) Fail(fault.c_str(), *message.Header("From"));
  if (address != expectedAddress) Fail("the From field names another address", address, expectedAddress);
  const std::string expectedName = HeaderText(utf8(entry.Name));
  if (name != expectedName) Fail("the From field's name does not read back", name, expectedName);

  const DateAndTime m = SplitDateTime(entry.PostTime);
  char date[128];
  std::snprintf(date, sizeof date, "%s %s %2d %02d:%02d:%02d %04lld", kDays[m.dayOfWeek],
                kMonths[m.month - 1], m.day, m.hour, m.minute, m.second, static_cast<long long>(m.year));
  if (message.envelope != expectedAddress + " " + date)
    Fail("the From line is not the address and the post time", message.envelope, expectedAddress + " " + date);
  std::snprintf(date, sizeof date, " %s, %02d %s %04lld %02d:%02d:%02d +0900", kDays[m.dayOfWeek], m.day,
                kMonths[m.month - 1], static_cast<long long>(m.year), m.hour, m.minute, m.second);
  if (*message.Header("Date") != date) Fail("the Date field is not the post time", *message.Header("Date"), date);

  const std::string* subject = message.Header("Subject");
  const std::string expectedSubject = HeaderText(utf8(entry.Subject));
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
  const std::string parentId = " <" + post.parent.substr(0, 16) + "@" + std::string(domain) + ">";
  for (std::string_view field : {"In-Reply-To", "References"}) {
    const std::string* value = message.Header(field);
    if (replies != (value != nullptr)) Fail("In-Reply-To or References is there without a parent, or missing");
    if (value != nullptr && *value != parentId) Fail("In-Reply-To or References names another post", *value, parentId);
  }
  const std::string* number = message.Header("X-Post-Number");
  if (number == nullptr || *number != " " + post.number) Fail("the X-Post-Number is wrong");

  const std::string* url = message.Header("X-Poster-URL");
  if (post.url.empty() != (url == nullptr)) Fail("X-Poster-URL is there without a URL, or missing");
  if (url != nullptr) {
    const bool scheme = post.url.starts_with("http://") || post.url.starts_with("https://");
    const std::string expectedUrl = HeaderText((scheme ? "" : "http://") + utf8(post.url));
    if (!DecodeUnstructured(*url, text, fault)) Fail(fault.c_str(), *url);
    if (text != expectedUrl) Fail("the X-Poster-URL does not read back", text, expectedUrl);
  }

  const std::string expectedBody = BodyLines(utf8(entry.Body));
  if (message.body != expectedBody) Fail("the body does not read back", message.body, expectedBody);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetTimeBase(TimeBaseForBias(-540));
  return 0;
}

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
    post.number = FiveDigits(ParseIntegerText(field(field::Number)).value_or(0));
    const std::int32_t parent = TextToIntDef(field(field::Parent), 0);
    if (parent != 0) post.parent = FiveDigits(parent);
    if (i == 0) logName = field(2);
    post.email = field(field::EMail);
    post.url = field(field::URL);
    for (std::size_t k = 0; k < i; ++k) post.occurrence += posts[k].number == post.number;
    TPostEntry& entry = post.entry;
    entry.Subject = HTMLDecode(field(field::Subject), page);
    entry.Name = HTMLDecode(field(field::Name), page);
    entry.Body = HTMLDecode(field(field::Body), page);
    entry.PostTime = time_tToDateTime(ParseIntegerText(field(field::PostTime)).value_or(0));
  }

  const std::string domain = MessageIdDomainOf(logName);
  // NAME.HASH.invalid: NAME of letters, digits, "-" and "_", HASH sixteen hexadecimal digits.
  const std::size_t hashAt = domain.size() >= 26 ? domain.size() - 24 : 0;
  if (!domain.ends_with(".invalid") || hashAt < 2 || domain[hashAt - 1] != '.' ||
      domain.substr(hashAt, 16).find_first_not_of("0123456789abcdef") != std::string::npos ||
      domain.substr(0, hashAt - 1).find_first_not_of(
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") != std::string::npos ||
      !IsDotAtomText(domain))
    Fail("the Message-ID domain is not NAME.HASH.invalid", domain);
  if (MessageIdDomainOf("/some/folder/" + logName) != domain)
    Fail("the Message-ID domain depends on the folder", MessageIdDomainOf("/some/folder/" + logName), domain);

  Transcoder toUtf8(page.Id(), CodePageId::Utf8);
  std::string file;
  std::vector<std::size_t> starts;
  for (Post& post : posts) {
    post.entry.Number = post.number;
    post.entry.Parent = post.parent;
    post.entry.EMail = post.email;
    post.entry.URL = post.url;
    const MboxPost message{&post.entry, post.occurrence, domain};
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
    CheckMessage(messages[i], posts[i], domain, toUtf8);
  }
  return 0;
}
