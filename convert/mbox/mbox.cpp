#include "convert/mbox/mbox.h"

#include <algorithm>
#include <memory>
#include <string>

#include "convert/mbox/mbox_body.h"
#include "convert/mbox/mbox_date.h"

namespace quorvel {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a URL names its scheme (RFC 3986: a letter, then letters, digits, "+", "-" or ".",
// then ":"), in any case. A colon before a digit is a host's port ("example.jp:8080/"), no scheme.
bool HasScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAsciiLetter(url[0])) return false;
  for (char c : url.substr(0, colon)) {
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return false;
  }
  return colon + 1 < url.size() && !(url[colon + 1] >= '0' && url[colon + 1] <= '9');
}

// Grown as a message needs and never cleared: kept by each worker between messages, so that a
// message costs no allocation and its room is not filled before it is written.
class Room {
 public:
  char* Reserve(std::size_t size) {
    if (size_ < size) {
      size_ = std::max(size, 2 * size_);
      data_ = std::make_unique_for_overwrite<char[]>(size_);
    }
    return data_.get();
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// A field's text in UTF-8, which the header rules change in place.
struct HeaderText {
  char* data;
  std::size_t size;
  std::string_view View() const { return {data, size}; }
};

// `prefix` and the log's `text` in UTF-8, in `room`, made safe for a header, with three bytes of
// room behind them for the "…" of a cut.
HeaderText ConvertHeaderText(Room& room, std::string_view prefix, std::string_view text,
                             Transcoder& toUtf8) {
  char* at = room.Reserve(prefix.size() + 3 * text.size() + 16 + 3);
  char* end = toUtf8.ConvertQuickly(text, PutText(at, prefix));
  if (end == nullptr) {
    thread_local std::string converted;
    converted.clear();
    toUtf8.Append(converted, text);
    at = room.Reserve(prefix.size() + converted.size() + 3);
    end = PutText(PutText(at, prefix), converted);
  }
  return {at, MakeHeaderText(at, static_cast<std::size_t>(end - at))};
}

// A text too long for its field is cut; the whole text goes into `lead` as a line of its own.
void CutWhenTooLong(HeaderText& text, std::string_view fieldName, std::size_t maxBytes,
                    std::string& lead) {
  if (text.size <= maxBytes) return;
  lead += fieldName;
  lead += ": ";
  lead += text.View();
  lead += '\n';
  text.size = CutHeaderText(text.data, text.size, maxBytes);
}

// The most bytes a name keeps: kNameBytes, or fewer for one whose quotes and backslashes each
// stand between encoded words of their own and would take it past kNameChars (a name of
// Japanese text of kNameBytes takes about 760).
std::size_t NameLimit(std::string_view name) {
  if (!NameGrowsByQuotedPairs(name)) return kNameBytes;
  thread_local std::string cut;
  auto fits = [name](std::size_t bytes) {
    if (bytes >= name.size()) return FromNameLength(name) <= kNameChars;
    while (bytes > 0 && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80) --bytes;
    cut.assign(name.substr(0, bytes));
    cut += "\u2026";
    return FromNameLength(cut) <= kNameChars;
  };
  if (fits(kNameBytes)) return kNameBytes;
  std::size_t fitting = 0, longer = kNameBytes;
  while (longer - fitting > 1) {
    const std::size_t middle = fitting + (longer - fitting) / 2;
    (fits(middle) ? fitting : longer) = middle;
  }
  return fitting;
}

constexpr std::string_view kContentType =
    "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n";

}  // namespace

void AppendMboxMessage(std::string& out, const MboxPost& message, Transcoder& toUtf8) {
  const TPostEntry& post = *message.Post;
  const std::string_view domain = message.Domain;
  thread_local Room nameRoom, subjectRoom, urlRoom, room;
  thread_local std::string lead;
  lead.clear();
  const std::string_view address =
      IsValidMailAddress(post.EMail) ? post.EMail : std::string_view(kNoAddress);

  HeaderText name = ConvertHeaderText(nameRoom, {}, post.Name, toUtf8);
  CutWhenTooLong(name, "From", NameLimit(name.View()), lead);
  HeaderText subject = ConvertHeaderText(subjectRoom, {}, post.Subject, toUtf8);
  CutWhenTooLong(subject, "Subject", kSubjectBytes, lead);
  // The log keeps the URL without its scheme; one already written with it keeps its own.
  const HeaderText url =
      post.URL.empty() ? HeaderText{nullptr, 0}
                       : ConvertHeaderText(urlRoom, HasScheme(post.URL) ? "" : "http://",
                                           post.URL, toUtf8);
  const MessageDates dates(post.PostTime, message.TimeBase);

  // The whole message is written in one piece into room enough for the most it can take.
  const std::size_t bound =
      5 + address.size() + 1 + MessageDates::kBound + 1 +
      FieldBound("From", name.size, address.size()) + FieldBound("Subject", subject.size) +
      MessageDates::kBound + 13 + MessageIdBound(domain) + 1 +
      ThreadFieldsBound(message.Ancestors.size(), domain) + 15 + post.Number.size() + 1 +
      FieldBound("X-Poster-URL", url.size) + kContentType.size() +
      QuickBodyPartBound(post.Body.size());
  char* const begin = room.Reserve(bound);
  char* p = PutText(begin, "From ");
  p = PutText(p, address);
  *p++ = ' ';
  p = dates.PutSeparatorDate(p);
  *p++ = '\n';
  p = PutFromField(p, name.View(), address);
  p = subject.size == 0 ? PutText(p, "Subject:\n")
                        : PutUnstructured(p, "Subject", subject.View(), kFoldAt);
  p = dates.PutDateField(p);
  p = PutText(p, "\nMessage-ID: ");
  p = PutMessageId(p, post.Number, message.Occurrence, domain);
  *p++ = '\n';
  // A post that names itself as its parent would be its own reply.
  if (post.Parent != post.Number) p = PutThreadFields(p, post.Parent, message.Ancestors, domain);
  p = PutText(p, "X-Post-Number: ");
  p = PutText(p, post.Number);
  *p++ = '\n';
  if (url.size != 0) p = PutUnstructured(p, "X-Poster-URL", url.View(), kLineLimit);
  p = PutText(p, kContentType);

  if (lead.empty()) {
    if (char* end = PutBodyPartQuickly(p, post.Body, toUtf8)) {
      out.append(begin, static_cast<std::size_t>(end - begin));
      return;
    }
  }
  out.append(begin, static_cast<std::size_t>(p - begin));
  // The whole texts of a cut name or subject, then an empty line, before the post's text.
  if (!lead.empty()) lead += '\n';
  AppendBodyPart(out, lead, post.Body, toUtf8);
}

std::string WriteMboxMessage(const MboxPost& message, Transcoder& toUtf8) {
  std::string out;
  AppendMboxMessage(out, message, toUtf8);
  return out;
}

}  // namespace quorvel
