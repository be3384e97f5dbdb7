#include "convert/ordering.h"

#include <cstring>
#include <string>
#include <vector>

#include "convert/format_text.h"
#include "convert/integer_text.h"
#include "convert/parallel.h"
#include "convert/post_order.h"
#include "convert/progress.h"

namespace quorvel {

namespace {

// The normalised line in `out`: the post's fields 0 to 15 joined, the post and parent numbers
// in five-digit form. `number` and `parent` hold their texts.
void Normalize(const TLogRecord& fields, std::string& out, std::string& number,
               std::string& parent) {
  number.clear();
  AppendFiveDigits(number, ParseIntegerText(fields[field::Number]).value_or(0));
  parent.clear();
  AppendFiveDigits(parent, TextToIntDef(fields[field::Parent], 0));
  auto joined = FirstSixteen(fields);
  joined[field::Number] = number;
  joined[field::Parent] = parent;
  out.clear();
  AppendJoinedRecord(out, joined);
}

}  // namespace

void NormalizeLines(LineList& lines, TLogRecord& fields, const CodePage& codePage, RunHost& host,
                    unsigned workerThreads) {
  std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = entries.size();
  const unsigned workers = WorkerCount(count, workerThreads);
  // Lines as loaded lie one after the other in one buffer: each normalised line is written over
  // the bytes of the lines before it, which the walk has passed, when it fits there, and kept
  // aside otherwise. The numbers grow by a few bytes, so only a few lines are kept aside.
  const bool inPlace = lines.Store().HoldsInOrder(entries);
  std::vector<TextStore> asides(workers);
  std::vector<char> isPost(count, 0);
  ForEachRange(count, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
    TLogRecord ownFields;
    TLogRecord& split = worker == 0 ? fields : ownFields;
    std::string scratch, number, parent;
    // The first byte no normalised line of this part uses yet; the list's bytes are its own.
    char* room = inPlace && begin < end ? const_cast<char*>(entries[begin].data()) : nullptr;
    for (std::size_t i = begin; i < end; ++i) {
      std::size_t fieldCount = SplitRecord(entries[i], split, codePage);
      if (!IsValidRecord(split, fieldCount)) continue;  // deleted below
      isPost[i] = 1;
      Normalize(split, scratch, number, parent);
      if (room != nullptr && scratch.size() <= static_cast<std::size_t>(entries[i].data() - room)) {
        std::memcpy(room, scratch.data(), scratch.size());
        entries[i] = std::string_view(room, scratch.size());
        room += scratch.size();
      } else {
        entries[i] = asides[worker].Store(scratch);
      }
    }
  });
  // The status line counts down, as the walk from the last line does.
  for (std::size_t i = count; i-- > 0;) ShowLineIndex(host, i);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (isPost[i]) entries[kept++] = entries[i];
  }
  entries.resize(kept);
  for (TextStore& aside : asides) lines.Store().Absorb(std::move(aside));
}

void ConvertPosts(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                  RunHost& host, LineListSaver* saveAhead) {
  const CodePage& codePage = CodePage::Get(options.CodePage);
  NormalizeLines(lines, fields, codePage, host, options.WorkerThreads);
  host.SetStatus("ソートしています...");
  PostLineOrder(options.CollationLocale, codePage).Sort(lines.Entries());
  WritePosts(lines, fields, options, host, saveAhead);
}

}  // namespace quorvel
