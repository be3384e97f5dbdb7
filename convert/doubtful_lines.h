// The lines of a log that may still show a secret after a pass, as the run's log names them:
// the first few in ascending order, then how many more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/run_host.h"

namespace quorvel {

// Why a line may still hold a secret.
enum class Doubt : std::uint8_t {
  NoPost,           // left as it is, and it has fields
  HiddenSeparator,  // a "<>" went into a character: its fields may have shifted
  ExtraFields,      // it had more than 16 fields: they may have shifted
};

struct DoubtfulLine {
  std::size_t index;  // in the loaded list
  Doubt doubt;
};

// "  N 行目は..." for the line.
std::string DoubtEntry(const DoubtfulLine& line);

// Lines found in ascending order, by one worker or by all of them in turn. No more are kept than
// are named: a log of nothing but such lines costs no memory.
class DoubtfulLines {
 public:
  static constexpr std::size_t kNamed = 20;

  void Note(std::size_t index, Doubt doubt);
  // The lines that `later` found, all after these.
  void Append(const DoubtfulLines& later);
  // The entries: each line named, then how many more there were.
  void Log(RunHost& host) const;

 private:
  std::vector<DoubtfulLine> named_;
  std::size_t more_ = 0;
};

}  // namespace quorvel
