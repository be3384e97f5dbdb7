#include "app/pending_log.h"

#include <QStringDecoder>
#include <algorithm>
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

// Appends UTF-8 bytes as UTF-16, checked as strictly as the rest of the program checks them (no
// overlong forms, surrogates or code points past U+10FFFF). Returns false, leaving `text` as it
// was, when they are not UTF-8. A byte order mark at the start is a character of the line.
bool AppendUtf8(QString& text, std::string_view bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                   QStringDecoder::Flag::ConvertInitialBom);
  const auto size = static_cast<qsizetype>(bytes.size());
  const qsizetype start = text.size();
  text.resize(start + decoder.requiredSpace(size));
  QChar* const first = text.data() + start;
  const QChar* const end = decoder.appendToBuffer(first, QByteArrayView(bytes.data(), size));
  text.resize(decoder.hasError() ? start : start + (end - first));
  return !decoder.hasError();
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
