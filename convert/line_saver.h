// Saving a line list to its file, possibly in two steps: a pass may write the lines it has
// finished ahead, while it still works, and the run's cleanup then writes the rest. The file is
// the same as one save of the whole list at the end would make; only the memory for the
// finished lines is saved. Everything goes into a new file that replaces the destination only
// once it is whole (see ReplacingFile): a failed or killed save, or one given up, leaves the
// previous file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/line_list.h"
#include "convert/output_form.h"
#include "convert/transcoder.h"
#include "platform/large_buffer.h"
#include "platform/replacing_file.h"

namespace quorvel {

class LineListSaver {
 public:
  explicit LineListSaver(std::string path);
  LineListSaver(const LineListSaver&) = delete;
  LineListSaver& operator=(const LineListSaver&) = delete;

  // The form the file is written in; without one, the entries' bytes as they are, each followed
  // by CR LF. Entries are converted by up to `workerThreads` workers (as in the options).
  void SetForm(const OutputForm& form, unsigned workerThreads = 0);
  const OutputForm& Form() const { return form_; }

  // Opens the new file for writing ahead; false when the destination cannot be written, in
  // which case nothing is written ahead and Finish reports the failure as a whole save would.
  bool Begin();
  bool Begun() const { return begun_; }

  // Writes `text` behind what was written ahead: the texts that take the places of the next
  // `lineCount` entries, each followed by the line end, already in the file's code page. A failed
  // write is kept for Finish to report.
  void WriteFinished(std::string_view text, std::size_t lineCount);
  // Writes the entries of `lines` from LinesWrittenAhead() up to `end`, each followed by the line
  // end, converted into the file's code page.
  void WriteEntriesUpTo(const LineList& lines, std::size_t end);
  std::size_t LinesWrittenAhead() const { return linesAhead_; }

  // The entries before `end` are in the file's code page already (blocks a pass converted and
  // left in the list): they are written as they are.
  void MarkConverted(std::size_t end) {
    if (end > convertedUpTo_) convertedUpTo_ = end;
  }

  // Characters replaced on the way into the file's code page: those the saver replaced, and
  // those a pass reports for the texts it converted itself.
  void AddReplaced(std::size_t count) { replaced_ += count; }
  std::size_t Replaced() const { return replaced_; }

  // Writes the entries of `lines` from LinesWrittenAhead() on, as WriteEntriesUpTo, and puts
  // the file in the destination's place. Throws FileCreateError, StreamWriteError (naming the
  // system's reason) or CreatedMeanwhileError; the destination is untouched then. `lastCheck`, when given, is asked once
  // the file is whole and stored, just before it takes the destination's place: false abandons
  // the file, and Finish returns false with the destination untouched.
  bool Finish(const LineList& lines, const std::function<bool()>& lastCheck = nullptr);
  // Gives the file up: the destination stays as it was, and nothing is left beside it.
  void Abandon();

 private:
  void Put(std::string_view bytes);
  void Flush();
  // The entries [begin, end) converted and written, shared among the workers.
  void PutConverted(const std::vector<std::string_view>& entries, std::size_t begin,
                    std::size_t end);

  std::string path_;
  ReplacingFile file_;
  OutputForm form_;
  unsigned workerThreads_ = 0;
  std::vector<Transcoder> transcoders_;  // one per worker, made when first needed
  std::vector<std::string> converted_;
  bool begun_ = false;
  bool stored_ = true;  // false once a write stored less than it was given
  std::size_t linesAhead_ = 0;
  std::size_t convertedUpTo_ = 0;
  std::size_t replaced_ = 0;
  LargeBuffer buffer_;
  std::size_t used_ = 0;
};

}  // namespace quorvel
