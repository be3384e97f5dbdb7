#include "convert/conversion_run.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "convert/errors.h"
#include "convert/line_list.h"
#include "convert/line_saver.h"
#include "convert/output_form.h"
#include "convert/post_pass.h"
#include "convert/posts_for_writers.h"
#include "convert/reporting_opener.h"
#include "convert/security.h"
#include "platform/file_access.h"

namespace quorvel {

bool PathsPass(const TConvertOptions& options, RunHost& host) {
  if (options.SrcFile.empty() || options.DstFile.empty()) {
    host.ShowError("変換元ファイル名または変換先ファイル名が指定されていません",
                   FocusTarget::Unchanged);
    return false;
  }
  // The same file under another name counts as the same: the run would replace its own source.
  if (options.SrcFile == options.DstFile || IsSameFile(options.SrcFile, options.DstFile)) {
    host.ShowError("変換元ファイル名と変換先ファイル名が同じです", FocusTarget::Destination);
    return false;
  }
  if (!IsExistingFile(options.SrcFile)) {
    host.ShowError("変換元ファイルが存在しません", FocusTarget::Source);
    return false;
  }
  return true;
}

namespace {

// The characters that the file's code page could not take, and what they became.
std::string ReplacedEntry(std::size_t count, const OutputForm& form) {
  return "  変換できない文字 " + std::to_string(count) + " 個を " +
         (form.To == CodePageId::Utf8 ? "U+FFFD" : "?") + " にしました";
}

// A NUL byte where the log should hold text: read past, as the log goes on behind it.
std::string NulEntry(std::size_t lineIndex) {
  return "  " + std::to_string(lineIndex + 1) +
         " 行目に NUL 文字がありますが、その後ろも変換しています";
}

// The types whose result is one file of lines: the pass leaves its lines in the list or writes
// the finished ones ahead, and the save writes the rest.
class LinePass final : public RunPass {
 public:
  explicit LinePass(const TConvertOptions& options)
      : options_(options), saver_(std::make_unique<LineListSaver>(options.DstFile)) {
    saver_->SetForm(OutputFormOf(options), options.WorkerThreads);
  }

  void Convert(LineList& lines, TLogRecord& fields, RunHost& host) override {
    if (options_.ConvertType == TConvertType::ctRemoveSecurity)
      RemoveSecurityInfo(lines, fields, options_, host, saver_.get());
    else
      ConvertPosts(lines, fields, options_, host, saver_.get());
  }

  // Either ends the saver, so that it goes with the run's lines, before the report.
  void Abandon() override {
    const std::unique_ptr<LineListSaver> saver = std::move(saver_);
    // What a failed pass left is the log half converted, the raw lines with their passwords
    // among it.
    saver->Abandon();
  }
  bool Finish(const LineList& lines, const std::function<bool()>& sourceUnchanged,
              RunHost& host) override {
    const std::unique_ptr<LineListSaver> saver = std::move(saver_);
    if (!saver->Finish(lines, sourceUnchanged)) return false;
    if (saver->Form().ReportReplaced && saver->Replaced() > 0)
      host.AddLogEntry(ReplacedEntry(saver->Replaced(), saver->Form()));
    return true;
  }

 private:
  const TConvertOptions& options_;
  // Finished lines may be written while the pass works; Finish writes the rest.
  std::unique_ptr<LineListSaver> saver_;
};

}  // namespace

void LoadLog(const TConvertOptions& options, LineList& lines, RunHost& host) {
  LoadLines(options.SrcFile, lines, options.CodePage);
  if (std::optional<std::size_t> nulLine = lines.FirstNulLine())
    host.AddLogEntry(NulEntry(*nulLine));
}

bool RunPass::DestinationPasses(const TConvertOptions&, RunHost&) { return true; }

bool RunPass::Finish(const LineList&, const std::function<bool()>&, RunHost&) { return true; }

std::string RunPass::ResultFile(const TConvertOptions& options) const { return options.DstFile; }

RunOutcome ExecuteConversion(RunHost& host,
                             const std::function<std::optional<TConvertOptions>()>& takeSnapshot,
                             ResultOpener& opener, const PostsWriterMaker& makeArchiveWriter) {
  if (!host.Confirm("変換を開始しますか？")) return RunOutcome::Cancelled;
  const std::optional<TConvertOptions> options = takeSnapshot();
  if (!options) return RunOutcome::Rejected;
  ReportingOpener reporting(opener, host, options->ProgramFile);
  return ConvertRun(*options, host, reporting, makeArchiveWriter);
}

RunOutcome ConvertRun(const TConvertOptions& options, RunHost& host, ResultOpener& opener,
                      const PostsWriterMaker& makeArchiveWriter) {
  if (options.ConvertType == TConvertType::ctHtml) {
    if (!makeArchiveWriter) throw std::invalid_argument("no writer for the web archive");
    const std::unique_ptr<PostsWriter> writer = makeArchiveWriter(options);
    WriterPass pass(options, *writer);
    return RunInFrame(options, host, opener, pass);
  }
  LinePass pass(options);
  return RunInFrame(options, host, opener, pass);
}

RunOutcome RunInFrame(const TConvertOptions& options, RunHost& host, ResultOpener& opener,
                      RunPass& pass) {
  if (!PathsPass(options, host) || !pass.DestinationPasses(options, host))
    return RunOutcome::Rejected;

  host.ClearLog();
  host.AddLogEntry("変換元: " + options.SrcFile);
  host.AddLogEntry("変換先: " + options.DstFile + "\r\n");

  std::exception_ptr failure;
  std::exception_ptr saveFailure;
  {
    LineList lines;
    TLogRecord fields;
    try {
      LoadLog(options, lines, host);
      pass.Convert(lines, fields, host);
    } catch (...) {
      failure = std::current_exception();
    }
    // Another process changed the source while the run read it: what was converted is not the
    // log, whatever else the pass found. Asked again just before the result takes the
    // destination's place, since a save may still read the source.
    const auto sourceChanged = [&] { return lines.Store().FileChanged(); };
    if (failure) {
      if (sourceChanged()) failure = std::make_exception_ptr(FileOpenError(options.SrcFile));
      pass.Abandon();
    } else {
      try {
        if (!pass.Finish(lines, [&] { return !sourceChanged(); }, host))
          failure = std::make_exception_ptr(FileOpenError(options.SrcFile));
      } catch (...) {
        saveFailure = std::current_exception();
      }
    }
  }
  // A failed save ends the cleanup and is the one failure reported.
  if (saveFailure) {
    host.ReportFailure(WithFullStop(MessageOf(saveFailure)));
    return RunOutcome::Failed;
  }
  host.SetStatus("");
  // Only this run's result is opened: after a failure the destination holds an earlier one.
  if (options.OpenOutput && !failure) OpenResult(options, pass.ResultFile(options), opener);
  host.AddLogEntry("\r\n変換終了\r\n");

  if (failure) {
    host.ReportFailure(WithFullStop(MessageOf(failure)));
    return RunOutcome::Failed;
  }
  return RunOutcome::Converted;
}

void OpenResult(const TConvertOptions& options, const std::string& file, ResultOpener& opener) {
  if (IsExistingFile(options.ProgramFile))
    opener.StartProgram(options.ProgramFile, file);
  else
    opener.OpenWithAssociatedProgram(file);
}

}  // namespace quorvel
