#include "convert/conversion_run.h"

#include <exception>
#include <optional>
#include <string>

#include "convert/errors.h"
#include "convert/line_list.h"
#include "convert/line_saver.h"
#include "convert/post_pass.h"
#include "convert/output_form.h"
#include "convert/records.h"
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

void RunPass(const TConvertOptions& options, LineList& lines, TLogRecord& fields, RunHost& host,
             LineListSaver& saver) {
  LoadLog(options, lines, host);
  if (options.ConvertType == TConvertType::ctRemoveSecurity)
    RemoveSecurityInfo(lines, fields, options, host, &saver);
  else
    ConvertPosts(lines, fields, options, host, &saver);
}

}  // namespace

void LoadLog(const TConvertOptions& options, LineList& lines, RunHost& host) {
  LoadLines(options.SrcFile, lines, options.CodePage);
  if (std::optional<std::size_t> nulLine = lines.FirstNulLine())
    host.AddLogEntry(NulEntry(*nulLine));
}

RunOutcome ExecuteConversion(RunHost& host, const std::function<TConvertOptions()>& takeSnapshot,
                             ResultOpener& opener) {
  if (!host.Confirm("変換を開始しますか？")) return RunOutcome::Cancelled;
  return ConvertRun(takeSnapshot(), host, opener);
}

RunOutcome ConvertRun(const TConvertOptions& options, RunHost& host, ResultOpener& opener) {
  if (!PathsPass(options, host)) return RunOutcome::Rejected;

  host.ClearLog();
  host.AddLogEntry("変換元: " + options.SrcFile);
  host.AddLogEntry("変換先: " + options.DstFile + "\r\n");

  std::exception_ptr failure;
  std::exception_ptr saveFailure;
  {
    LineList lines;
    TLogRecord fields;
    // Finished lines may be written while the pass works; the save below writes the rest.
    LineListSaver saver(options.DstFile);
    saver.SetForm(OutputFormOf(options), options.WorkerThreads);
    try {
      RunPass(options, lines, fields, host, saver);
    } catch (...) {
      failure = std::current_exception();
    }
    // Another process changed the source while the run read it: what was converted is not the
    // log, whatever else the pass found. Asked again just before the result takes the
    // destination's place, since the save still reads the source.
    const auto sourceChanged = [&] { return lines.Store().FileChanged(); };
    if (failure) {
      if (sourceChanged()) failure = std::make_exception_ptr(FileOpenError(options.SrcFile));
      // A failed pass saves nothing: what it left is the log half converted, the raw lines with
      // their passwords among it. The destination stays as it was.
      saver.Abandon();
    } else {
      try {
        if (!saver.Finish(lines, [&] { return !sourceChanged(); }))
          failure = std::make_exception_ptr(FileOpenError(options.SrcFile));
      } catch (...) {
        saveFailure = std::current_exception();
      }
      if (!failure && !saveFailure && saver.Form().ReportReplaced && saver.Replaced() > 0)
        host.AddLogEntry(ReplacedEntry(saver.Replaced(), saver.Form()));
    }
  }
  // A failed save ends the cleanup and is the one failure reported.
  if (saveFailure) {
    host.ReportFailure(WithFullStop(MessageOf(saveFailure)));
    return RunOutcome::Failed;
  }
  host.SetStatus("");
  // Only this run's result is opened: after a failure the destination holds an earlier one.
  if (options.OpenOutput && !failure) OpenResult(options, opener);
  host.AddLogEntry("\r\n変換終了\r\n");

  if (failure) {
    host.ReportFailure(WithFullStop(MessageOf(failure)));
    return RunOutcome::Failed;
  }
  return RunOutcome::Converted;
}

void OpenResult(const TConvertOptions& options, ResultOpener& opener) {
  if (IsExistingFile(options.ProgramFile))
    opener.StartProgram(options.ProgramFile, options.DstFile);
  else
    opener.OpenWithAssociatedProgram(options.DstFile);
}

}  // namespace quorvel
