#include "convert/html_decode.h"

namespace quorvel {

namespace {

struct Replacement {
  std::string_view from;
  std::string_view to;
};

// In this order: an escaped escape ("&amp;lt;") is meant to be decoded twice over.
constexpr Replacement kLineBreak{"<br>", "\r\n"};
constexpr Replacement kEscapes[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};

// Writes `text` with every match of `r` replaced to `out`, or returns false and writes nothing
// when there is no match. Patterns are ASCII, which begins a character of one byte in every code
// page, so the byte behind a match begins a character as well and the next search may start there.
bool ReplaceAll(std::string& out, std::string_view text, const Replacement& r,
                const CodePage& codePage) {
  std::size_t hit = codePage.FindAtCharStart(text, r.from);
  if (hit == std::string_view::npos) return false;
  std::size_t done = 0;
  do {
    out.append(text.substr(done, hit - done));
    out.append(r.to);
    done = hit + r.from.size();
    hit = codePage.FindAtCharStart(text, r.from, done);
  } while (hit != std::string_view::npos);
  out.append(text.substr(done));
  return true;
}

}  // namespace

void AppendHTMLDecoded(std::string& out, std::string_view text, const CodePage& codePage) {
  const bool hasTag = text.find('<') != std::string_view::npos;
  const bool hasEscape = text.find('&') != std::string_view::npos;
  if (!hasTag && !hasEscape) {
    out.append(text);
    return;
  }
  // Each pass reads the result of the one before; two buffers kept per thread take turns, so a
  // pass with no match costs no copy and a decoded field costs no allocation once they have grown.
  thread_local std::string buffers[2];
  std::string_view current = text;
  int spare = 0;
  auto pass = [&](const Replacement& r) {
    std::string& target = buffers[spare];
    target.clear();
    if (!ReplaceAll(target, current, r, codePage)) return;
    current = target;
    spare ^= 1;
  };
  if (hasTag) pass(kLineBreak);
  if (hasEscape) {
    for (const Replacement& r : kEscapes) pass(r);
  }
  out.append(current);
}

std::string HTMLDecode(std::string_view text, const CodePage& codePage) {
  std::string out;
  out.reserve(text.size());
  AppendHTMLDecoded(out, text, codePage);
  return out;
}

}  // namespace quorvel
