#include "app/pending_log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "app/path_text.h"

namespace quorvel::app {

namespace {

// A burst of many lines goes in as paragraphs of this many lines, kept apart by line
// separators: the text document spends a few microseconds on each paragraph, and a big log with
// many gaps gives tens of thousands of lines at once. They look and copy as lines all the same.
// The box lays out whole paragraphs where it shows lines, which is where it stood before the
// burst and where it scrolls to after it: there, at either end of the burst, each line stays a
// paragraph of its own.
constexpr qsizetype kManyLines = 2000;
constexpr qsizetype kLinesPerParagraph = 64;

bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Appends UTF-8 bytes as UTF-16 in one pass that also checks them as strictly as the rest of
// the program does (no overlong forms, surrogates or code points past U+10FFFF). Returns false,
// leaving `text` as it was, when they are not UTF-8.
bool AppendUtf8(QString& text, std::string_view bytes) {
  const qsizetype start = text.size();
  text.resize(start + static_cast<qsizetype>(bytes.size()));  // never more units than bytes
  char16_t* const first = reinterpret_cast<char16_t*>(text.data()) + start;
  char16_t* out = first;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = in + bytes.size();
  while (in < end) {
    if (end - in >= 8) {
      std::uint64_t word;
      std::memcpy(&word, in, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        for (int k = 0; k < 8; ++k) out[k] = in[k];
        in += 8;
        out += 8;
        continue;
      }
    }
    const unsigned char lead = *in;
    if (lead < 0x80) {
      *out++ = lead;
      ++in;
      continue;
    }
    const std::ptrdiff_t left = end - in;
    if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && IsTrail(in[1])) {
      *out++ = static_cast<char16_t>((lead & 0x1F) << 6 | (in[1] & 0x3F));
      in += 2;
      continue;
    }
    if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && IsTrail(in[1]) && IsTrail(in[2]) &&
        (lead != 0xE0 || in[1] >= 0xA0) && (lead != 0xED || in[1] <= 0x9F)) {
      *out++ = static_cast<char16_t>((lead & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F));
      in += 3;
      continue;
    }
    if (lead >= 0xF0 && lead <= 0xF4 && left >= 4 && IsTrail(in[1]) && IsTrail(in[2]) &&
        IsTrail(in[3]) && (lead != 0xF0 || in[1] >= 0x90) && (lead != 0xF4 || in[1] <= 0x8F)) {
      const char32_t c = (lead & 0x07) << 18 | (in[1] & 0x3F) << 12 | (in[2] & 0x3F) << 6 |
                         (in[3] & 0x3F);
      *out++ = static_cast<char16_t>(0xD7C0 + (c >> 10));
      *out++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
      in += 4;
      continue;
    }
    text.resize(start);
    return false;
  }
  text.resize(start + (out - first));
  return true;
}

}  // namespace

void PendingLog::AddLine(std::string_view line) {
  const qsizetype from = text_.size();
  if (!AppendUtf8(text_, line)) text_ += QString::fromStdString(ReadableText(line));
  // A line of the run may hold a line break of its own (a path may): it ends a line too.
  if (joining_ && line.find('\n') != std::string_view::npos) JoinIntoParagraphs(from);
  text_ += LineEnd(text_.size());
  if (++lines_ > kManyLines && !joining_) {
    joining_ = true;
    JoinIntoParagraphs(0);
  }
}

QChar PendingLog::LineEnd(qsizetype at) {
  if (!joining_) return u'\n';
  ++lineEnds_;
  if (lineEnds_ <= kLinesPerParagraph || lineEnds_ % kLinesPerParagraph == 0) return u'\n';
  lastJoined_[joined_++ % lastJoined_.size()] = at;
  return QChar::LineSeparator;
}

void PendingLog::JoinIntoParagraphs(qsizetype from) {
  QChar* text = text_.data();
  for (qsizetype i = from; i < text_.size(); ++i) {
    if (text[i] == u'\n') text[i] = LineEnd(i);
  }
}

QString PendingLog::Take() {
  if (!text_.isEmpty()) {
    QChar* text = text_.data();
    const std::size_t tail = std::min(joined_, lastJoined_.size());
    for (std::size_t k = 0; k < tail; ++k) text[lastJoined_[k]] = u'\n';
    // The burst's last line ends its paragraph.
    text[text_.size() - 1] = u'\n';
  }
  lines_ = 0;
  lineEnds_ = 0;
  joined_ = 0;
  joining_ = false;
  return std::exchange(text_, QString());
}

}  // namespace quorvel::app
