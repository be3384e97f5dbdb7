// The lines a run has added to the log box that the box does not hold yet, as the box's UTF-16
// text: each line is turned into UTF-16 as it comes, so the burst is not held twice.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <string_view>

namespace quorvel::app {

class PendingLog {
 public:
  // Appends a line and its line end. A line that is not UTF-8 is shown as ReadableText reads it.
  void AddLine(std::string_view line);

  bool Empty() const { return text_.isEmpty(); }
  // The burst's text for the box, which it leaves empty for the next burst.
  QString Take();

 private:
  QChar LineEnd(qsizetype at);
  void JoinIntoParagraphs(qsizetype from);

  QString text_;
  qsizetype lines_ = 0;     // lines added in this burst
  qsizetype lineEnds_ = 0;  // LFs met in this burst once its lines are joined into paragraphs
  bool joining_ = false;
  std::array<qsizetype, 64> lastJoined_{};  // where the last line ends were joined, round
  std::size_t joined_ = 0;                  // line ends joined in this burst
};

}  // namespace quorvel::app
