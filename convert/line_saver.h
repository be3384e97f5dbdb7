// Saving a line list to its file, possibly in two steps: a pass may write the lines it has
// finished ahead, while it still works, and the run's cleanup then writes the rest. The file is
// the same as one save of the whole list at the end would make; only the memory for the
// finished lines is saved.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/line_list.h"
#include "platform/file_access.h"
#include "platform/large_buffer.h"

namespace quorvel {

class LineListSaver {
 public:
  explicit LineListSaver(std::string path);
  LineListSaver(const LineListSaver&) = delete;
  LineListSaver& operator=(const LineListSaver&) = delete;

  // Creates or empties the file for writing ahead; false when it cannot, in which case nothing
  // is written ahead and Finish reports the failure as a whole save would.
  bool Begin();
  bool Begun() const { return begun_; }

  // Writes `text` behind what was written ahead: the texts that take the places of the next
  // `lineCount` entries, each followed by CR LF. A failed write is kept for Finish to report.
  void WriteFinished(std::string_view text, std::size_t lineCount);
  // Writes the entries of `lines` from LinesWrittenAhead() up to `end`, each followed by CR LF.
  void WriteEntriesUpTo(const LineList& lines, std::size_t end);
  std::size_t LinesWrittenAhead() const { return linesAhead_; }

  // Writes the entries of `lines` from LinesWrittenAhead() on, each followed by CR LF, and closes
  // the file. Throws FileCreateError (nothing written) or StreamWriteError.
  void Finish(const LineList& lines);

 private:
  void Put(std::string_view bytes);
  void Flush();

  std::string path_;
  ExclusiveFileWriter file_;
  bool begun_ = false;
  bool stored_ = true;  // false once a write stored less than it was given
  std::size_t linesAhead_ = 0;
  LargeBuffer buffer_;
  std::size_t used_ = 0;
};

}  // namespace quorvel
