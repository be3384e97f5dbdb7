#include "convert/doubtful_lines.h"

namespace quorvel {

std::string DoubtEntry(const DoubtfulLine& line) {
  std::string entry = "  " + std::to_string(line.index + 1) + " 行目は";
  switch (line.doubt) {
    case Doubt::NoPost:
      return entry + "発言ではないため、パスワードとＩＰアドレスを除去していません";
    case Doubt::HiddenSeparator:
      return entry + "区切りの <> が全角文字の一部とみなされたため、"
                     "パスワードとＩＰアドレスが残っているおそれがあります";
    case Doubt::ExtraFields:
      return entry + "項目が 16 個より多いため、パスワードとＩＰアドレスが残っているおそれがあります";
  }
  return entry;
}

void DoubtfulLines::Note(std::size_t index, Doubt doubt) {
  if (named_.size() < kNamed)
    named_.push_back({index, doubt});
  else
    ++more_;
}

void DoubtfulLines::Append(const DoubtfulLines& later) {
  for (const DoubtfulLine& line : later.named_) Note(line.index, line.doubt);
  more_ += later.more_;
}

void DoubtfulLines::Log(RunHost& host) const {
  for (const DoubtfulLine& line : named_) host.AddLogEntry(DoubtEntry(line));
  if (more_ > 0) {
    host.AddLogEntry("  ほかに " + std::to_string(more_) +
                     " 行、パスワードとＩＰアドレスが残っているおそれのある行があります");
  }
}

}  // namespace quorvel
