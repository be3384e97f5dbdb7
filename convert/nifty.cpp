#include "convert/nifty.h"

#include <array>

#include "convert/date_time.h"
#include "convert/format_text.h"
#include "convert/integer_text.h"

namespace quorvel {

namespace {

constexpr std::string_view kCommentMarkUtf8 = "へのコメント";

// The comment mark in the bytes of each code page, encoded once.
std::string_view CommentMark(const CodePage& page) {
  static const std::array<std::string, 3> marks = [] {
    std::array<std::string, 3> encoded;
    for (CodePageId id : {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8}) {
      // Every supported code page can write these characters; the UTF-8 text is only a fallback.
      encoded[static_cast<std::size_t>(id)] =
          CodePage::Get(id).Encode(kCommentMarkUtf8).value_or(std::string(kCommentMarkUtf8));
    }
    return encoded;
  }();
  return marks[static_cast<std::size_t>(page.Id())];
}

// "%-Ns": the text, then spaces up to `width` bytes; a longer text is written whole.
void AppendPadded(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

std::string_view CutToByteLimit(std::string_view text, std::size_t limit,
                                const CodePage& codePage) {
  if (text.size() <= limit) return text;
  // Keep the characters that end within the limit; the walk starts at the first byte because a
  // trailing byte may carry a lead byte's value.
  std::size_t kept = 0;
  while (kept < limit) {
    std::size_t next = kept + codePage.CharLengthAt(text, kept);
    if (next > limit) break;
    kept = next;
  }
  return text.substr(0, kept);
}

void AppendNiftyBlock(std::string& out, const TPostEntry& post, const NiftyOptions& options) {
  const CodePage& page = options.Page != nullptr ? *options.Page : CodePage::Cp932();
  std::string_view name = post.Name;
  std::string_view subject = post.Subject;
  if (options.AdjustTitle) {
    name = CutToByteLimit(name, 16, page);
    subject = CutToByteLimit(subject, 40, page);
  }

  // The bytes of "%s/%.5d %-8s  %-16s %s", or of "%s/%s %-8s  %-16s %s" without a total.
  out += post.Number;
  out += '/';
  if (options.Total.empty()) {
    out += post.Number;
  } else {
    AppendFiveDigits(out, TextToIntDef(options.Total, 0));
  }
  out += ' ';
  AppendPadded(out, options.ForumID, 8);
  out += "  ";
  AppendPadded(out, name, 16);
  out += ' ';
  out += subject;
  out += "\r\n";

  AppendPostTime(out, "( 1)   yy/mm/dd hh:nn", post.PostTime, options.Separators);
  if (!post.Parent.empty()) {
    out += "  ";
    out += post.Parent;
    out += CommentMark(page);
  }
  out += "\r\n\r\n";
  out += post.Body;
  out += "\r\n";

  if (options.AddURL) {
    if (!post.EMail.empty() || !post.URL.empty()) out += "\r\n\r\n";
    if (!post.EMail.empty()) {
      out += "  E-Mail: ";
      out += post.EMail;
      out += "\r\n";
    }
    if (!post.URL.empty()) {
      // The log keeps the URL without its scheme; one already written with it gets it twice.
      out += "  URL: http://";
      out += post.URL;
      out += "\r\n";
    }
  }
  out += "\r\n \b";
}

std::string WriteNiftyBlock(const TPostEntry& post, const NiftyOptions& options) {
  std::string out;
  out.reserve(128 + options.ForumID.size() + post.Name.size() + post.Subject.size() +
              post.EMail.size() + post.URL.size() + post.Body.size());
  AppendNiftyBlock(out, post, options);
  return out;
}

}  // namespace quorvel
