/*
 * Builds a post's block by appending header lines, an empty line, the body and a closing dot to
 * the caller's string, copying the post's texts byte for byte.
 */
#include "convert/mail.h"

#include "convert/date_time.h"

namespace quorvel {

void AppendMailBlock(std::string& out, const TPostEntry& post, bool addURL,
                     RegionalSeparators separators) {
  out += "From: ";
  out += post.Name;
  out += "\r\nSubject: ";
  out += post.Subject;
  out += "\r\nDate: ";
  AppendPostTime(out, "yyyy/mm/dd hh:nn:ss", post.PostTime, separators);
  out += "\r\nMessage-ID: <";
  out += post.Number;
  out += ">\r\n";
  // A post without a parent gets no References line, rather than an empty "<>".
  if (!post.Parent.empty()) {
    out += "References: <";
    out += post.Parent;
    out += ">\r\n";
  }
  if (addURL) {
    if (!post.EMail.empty()) {
      out += "E-Mail: ";
      out += post.EMail;
      out += "\r\n";
    }
    if (!post.URL.empty()) {
      // The log keeps the URL without its scheme; one already written with it gets it twice.
      out += "URL: http://";
      out += post.URL;
      out += "\r\n";
    }
  }
  out += "\r\n";
  out += post.Body;
  // The first CR LF ends the body's last line, so a body already ending in one leaves an empty
  // line before the dot.
  out += "\r\n\r\n.";
}

std::string WriteMailBlock(const TPostEntry& post, bool addURL, RegionalSeparators separators) {
  std::string out;
  // The 128 leaves room for labels, date and post numbers; a longer block merely reallocates.
  out.reserve(128 + post.Name.size() + post.Subject.size() + post.EMail.size() + post.URL.size() +
              post.Body.size());
  AppendMailBlock(out, post, addURL, separators);
  return out;
}

}  // namespace quorvel
