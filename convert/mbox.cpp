#include "convert/mbox.h"

#include "convert/mbox_body.h"
#include "convert/mbox_date.h"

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

// The field's text as a header shows it, cut when it is too long; the whole text goes into
// `lead` as a line of its own.
void PrepareHeaderText(std::string& utf8, std::string_view fieldName, std::size_t maxBytes,
                       std::string& lead) {
  MakeHeaderText(utf8);
  if (utf8.size() <= maxBytes) return;
  lead += fieldName;
  lead += ": ";
  lead += utf8;
  lead += '\n';
  CutHeaderText(utf8, maxBytes);
}

}  // namespace

void AppendMboxMessage(std::string& out, const MboxPost& message, Transcoder& toUtf8) {
  const TPostEntry& post = *message.Post;
  // Kept by each worker between messages, so that a message costs no allocation.
  thread_local std::string utf8;
  thread_local std::string lead;
  lead.clear();
  const std::string_view address =
      IsValidMailAddress(post.EMail) ? post.EMail : std::string_view(kNoAddress);

  out += "From ";
  out += address;
  out += ' ';
  AppendSeparatorDate(out, post.PostTime);
  out += '\n';

  utf8.clear();
  toUtf8.Append(utf8, post.Name);
  PrepareHeaderText(utf8, "From", kNameBytes, lead);
  AppendFromField(out, utf8, address);

  utf8.clear();
  toUtf8.Append(utf8, post.Subject);
  PrepareHeaderText(utf8, "Subject", kSubjectBytes, lead);
  if (utf8.empty())
    out += "Subject:\n";
  else
    AppendUnstructured(out, "Subject", utf8, kFoldAt);

  AppendDateField(out, post.PostTime);
  out += "\nMessage-ID: ";
  AppendMessageId(out, post.Number, message.Occurrence, message.Domain);
  out += '\n';
  // A post that names itself as its parent would be its own reply.
  if (post.Parent != post.Number)
    AppendThreadFields(out, post.Parent, message.Ancestors, message.Domain);
  out += "X-Post-Number: ";
  out += post.Number;
  out += '\n';
  if (!post.URL.empty()) {
    utf8.clear();
    // The log keeps the URL without its scheme; one already written with it keeps its own.
    if (!HasScheme(post.URL)) utf8 = "http://";
    toUtf8.Append(utf8, post.URL);
    MakeHeaderText(utf8);
    AppendUnstructured(out, "X-Poster-URL", utf8, kLineLimit);
  }

  out += "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n";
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
