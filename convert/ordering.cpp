#include "convert/ordering.h"

#include <cstring>
#include <string>

#include "convert/format_text.h"
#include "convert/html_decode.h"
#include "convert/integer_text.h"
#include "convert/mail.h"
#include "convert/nifty.h"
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

}  // namespace

void NormalizeLines(LineList& lines, TLogRecord& fields, const CodePage& codePage, RunHost& host) {
  std::vector<std::string_view>& entries = lines.Entries();
  TextStore normalized;
  std::string scratch;
  // Kept lines move to the end of the list, in their order; the deleted ones leave a gap at
  // the front that is cut off once.
  std::size_t kept = entries.size();
  for (std::size_t i = entries.size(); i-- > 0;) {
    ShowLineIndex(host, i);
    std::size_t count = SplitRecord(entries[i], fields, codePage);
    if (IsValidRecord(fields, count)) entries[--kept] = Normalized(normalized, fields, scratch);
  }
  entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept));
  // No entry points into the loaded file any more.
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
  TPostEntry post;
  std::string block;
  std::int32_t previous = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ShowLineIndex(host, i);
    SplitRecord(entries[i], fields, codePage);
    FillEntry(post, fields, codePage);
    std::int32_t number = TextToInt(post.Number, codePage);
    if (i != 0) LogNumbering(host, number, previous, post.Number);
    previous = number;

    if (!options.ConvertType) continue;  // no type: the normalised line stays as it is
    block.clear();
    if (*options.ConvertType == TConvertType::ctNifty)
      AppendNiftyBlock(block, post, nifty);
    else
      AppendMailBlock(block, post, options.AddURL, options.Separators);
    entries[i] = lines.Store().Store(block);
  }
}

void ConvertPosts(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                  RunHost& host) {
  const CodePage& codePage = CodePage::Get(options.CodePage);
  NormalizeLines(lines, fields, codePage, host);
  host.SetStatus("ソートしています...");
  PostLineOrder(options.CollationLocale, codePage).Sort(lines.Entries());
  WritePosts(lines, fields, options, host);
}

}  // namespace quorvel
