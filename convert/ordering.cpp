#include "convert/ordering.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "convert/format_text.h"
#include "convert/html_decode.h"
#include "convert/integer_text.h"
#include "convert/mail.h"
#include "convert/nifty.h"
#include "convert/parallel.h"
#include "convert/post_entry.h"
#include "convert/post_order.h"
#include "convert/progress.h"

namespace quorvel {

namespace {

// The normalised line in `store`: both numbers in five-digit form, then fields 2 to 15, each
// field followed by "<>".
std::string_view Normalized(TextStore& store, const TLogRecord& fields, std::string& scratch) {
  scratch.clear();
  AppendFiveDigits(scratch, ParseIntegerText(fields[field::Number]).value_or(0));
  scratch.append(RecordSeparator);
  AppendFiveDigits(scratch, TextToIntDef(fields[field::Parent], 0));
  scratch.append(RecordSeparator);
  for (std::size_t i = 2; i < RecordFieldCount; ++i) {
    scratch.append(fields[i]);
    scratch.append(RecordSeparator);
  }
  return store.Store(scratch);
}

void FillEntry(TPostEntry& post, const TLogRecord& fields, const CodePage& codePage) {
  post.Number = fields[field::Number];
  post.Parent = TextToIntDef(fields[field::Parent], 0) != 0 ? fields[field::Parent]
                                                             : std::string_view();
  post.Subject.clear();
  AppendHTMLDecoded(post.Subject, fields[field::Subject], codePage);
  post.EMail = fields[field::EMail];
  post.URL = fields[field::URL];
  post.Name.clear();
  AppendHTMLDecoded(post.Name, fields[field::Name], codePage);
  post.Body.clear();
  AppendHTMLDecoded(post.Body, fields[field::Body], codePage);
  post.PostTime = time_tToDateTime(TextToInt(fields[field::PostTime], codePage));
}

void LogNumbering(RunHost& host, std::int32_t number, std::int32_t previous,
                  std::string_view numberText) {
  if (number == previous) {
    host.AddLogEntry(FormatText("  発言番号 %s が重複しています", {numberText}));
  } else if (static_cast<std::int64_t>(number) > static_cast<std::int64_t>(previous) + 1) {
    host.AddLogEntry(
        FormatText("  発言番号 %.5d と %s の間が欠落しています", {previous, numberText}));
  }
}

// The post number at the start of a normalised line, in its five-digit form.
std::string_view NumberText(std::string_view line) {
  return line.substr(0, line.find(RecordSeparator));
}

}  // namespace

void NormalizeLines(LineList& lines, TLogRecord& fields, const CodePage& codePage, RunHost& host,
                    unsigned workerThreads) {
  std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = entries.size();
  const unsigned workers = WorkerCount(count, workerThreads);
  std::vector<TextStore> stores(workers);
  // Each worker rewrites its own lines in place; a deleted line becomes a null view.
  ForEachRange(count, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
    TLogRecord ownFields;
    TLogRecord& split = worker == 0 ? fields : ownFields;
    std::string scratch;
    for (std::size_t i = end; i-- > begin;) {
      std::size_t fieldCount = SplitRecord(entries[i], split, codePage);
      entries[i] = IsValidRecord(split, fieldCount) ? Normalized(stores[worker], split, scratch)
                                                    : std::string_view();
    }
  });
  // The status line counts down, as the walk from the last line does.
  for (std::size_t i = count; i-- > 0;) ShowLineIndex(host, i);
  std::size_t kept = 0;
  for (std::string_view line : entries) {
    if (line.data() != nullptr) entries[kept++] = line;
  }
  entries.resize(kept);
  // No entry points into the loaded file any more.
  TextStore normalized;
  for (TextStore& store : stores) normalized.Absorb(std::move(store));
  lines.ReplaceStore(std::move(normalized));
}

void WritePosts(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                RunHost& host) {
  const CodePage& codePage = CodePage::Get(options.CodePage);
  NiftyOptions nifty;
  nifty.ForumID = options.ForumID;
  nifty.Total = options.Total;
  nifty.AdjustTitle = options.AdjustTitle;
  nifty.AddURL = options.AddURL;
  nifty.Separators = options.Separators;
  nifty.Page = &codePage;

  std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = entries.size();
  const unsigned workers = WorkerCount(count, options.WorkerThreads);
  std::vector<TextStore> stores(workers);
  // The blocks go first into the memory of the loaded file, which the list no longer uses.
  if (options.ConvertType) lines.Store().LendSpareRoom(stores);
  std::vector<std::string_view> blocks(options.ConvertType ? count : 0);
  std::vector<std::int32_t> numbers(count);
  // Where each worker stopped on a post it could not read, and why.
  std::vector<std::size_t> failedAt(workers, count);
  std::vector<std::exception_ptr> failures(workers);

  ForEachRange(count, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
    TLogRecord ownFields;
    TLogRecord& split = worker == 0 ? fields : ownFields;
    TPostEntry post;
    std::string block;
    for (std::size_t i = begin; i < end; ++i) {
      SplitRecord(entries[i], split, codePage);
      try {
        FillEntry(post, split, codePage);
      } catch (...) {
        failedAt[worker] = i;
        failures[worker] = std::current_exception();
        return;
      }
      numbers[i] = ParseIntegerText(post.Number).value_or(0);
      if (!options.ConvertType) continue;  // no type: the normalised line stays as it is
      block.clear();
      if (*options.ConvertType == TConvertType::ctNifty)
        AppendNiftyBlock(block, post, nifty);
      else
        AppendMailBlock(block, post, options.AddURL, options.Separators);
      blocks[i] = stores[worker].Store(block);
    }
  });
  for (TextStore& store : stores) lines.Store().Absorb(std::move(store));

  // In line order, as far as the first post that could not be read: the status line, the
  // numbering checks against the post before, and the block in place of the line.
  std::size_t stop = count;
  std::exception_ptr failure;
  for (unsigned w = 0; w < workers; ++w) {
    if (failures[w]) {
      stop = failedAt[w];
      failure = failures[w];
      break;
    }
  }
  for (std::size_t i = 0; i < stop; ++i) {
    ShowLineIndex(host, i);
    if (i != 0) LogNumbering(host, numbers[i], numbers[i - 1], NumberText(entries[i]));
    if (options.ConvertType) entries[i] = blocks[i];
  }
  if (failure) {
    ShowLineIndex(host, stop);
    std::rethrow_exception(failure);
  }
}

void ConvertPosts(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                  RunHost& host) {
  const CodePage& codePage = CodePage::Get(options.CodePage);
  NormalizeLines(lines, fields, codePage, host, options.WorkerThreads);
  host.SetStatus("ソートしています...");
  PostLineOrder(options.CollationLocale, codePage).Sort(lines.Entries());
  WritePosts(lines, fields, options, host);
}

}  // namespace quorvel
