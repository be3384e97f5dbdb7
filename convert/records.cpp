#include "convert/records.h"

#include "convert/integer_text.h"
#include "platform/byte_search.h"

namespace quorvel {

namespace {

// In Shift-JIS a lead byte takes the byte after it whatever it is, as the board's own walk does,
// so "<" can be the second byte of a character there.
bool SeparatorsCanHideInCharacters(const CodePage& codePage) {
  return codePage.Id() == CodePageId::Cp932;
}

template <bool kWalk>
std::size_t Split(std::string_view line, TLogRecord& fields, const CodePage& codePage,
                  std::size_t& hidden) {
  fields.clear();
  if (line.empty()) return 0;
  const char* s = line.data();
  const std::size_t n = line.size();
  std::size_t fieldStart = 0;
  std::size_t known = 0;  // a character start at or before every candidate still to be tested
  // A "<>" at `at` separates only when its "<" begins a character.
  auto candidate = [&](std::size_t at) {
    if (at < fieldStart) return;
    if (kWalk && !codePage.IsCharStart(line, known, at)) {
      known = codePage.NextCharStartAfter(line, known, at);
      ++hidden;
      return;
    }
    fields.emplace_back(s + fieldStart, at - fieldStart);
    fieldStart = known = at + RecordSeparator.size();
  };
  // Candidates are found a block at a time; a candidate inside a character is passed over.
  std::size_t i = 0;
  for (; i + kPairBlock + 1 <= n; i += kPairBlock) {
    for (unsigned mask = PairMask(s + i, '<', '>'); mask != 0; mask &= mask - 1)
      candidate(i + static_cast<std::size_t>(__builtin_ctz(mask)));
  }
  for (; i + 1 < n; ++i) {
    if (s[i] == '<' && s[i + 1] == '>') candidate(i);
  }
  // The rest is the last field, empty when the line ends with a separator.
  fields.emplace_back(s + fieldStart, n - fieldStart);
  return fields.size();
}

}  // namespace

std::size_t SplitRecord(std::string_view line, TLogRecord& fields, const CodePage& codePage,
                        SeparatorWalk walk, std::size_t& hidden) {
  hidden = 0;
  return walk == SeparatorWalk::ByCharacters && SeparatorsCanHideInCharacters(codePage)
             ? Split<true>(line, fields, codePage, hidden)
             : Split<false>(line, fields, codePage, hidden);
}

std::size_t SplitRecord(std::string_view line, TLogRecord& fields, const CodePage& codePage,
                        std::size_t& hidden) {
  return SplitRecord(line, fields, codePage, SeparatorWalk::ByCharacters, hidden);
}

std::size_t SplitRecord(std::string_view line, TLogRecord& fields, const CodePage& codePage) {
  std::size_t hidden = 0;
  return SplitRecord(line, fields, codePage, hidden);
}

bool IsValidRecord(const TLogRecord& fields, std::size_t count) {
  return count >= RecordFieldCount && count <= fields.size() &&
         TextToIntDef(fields[field::Number], 0) != 0;
}

std::array<std::string_view, RecordFieldCount> FirstSixteen(const TLogRecord& fields) {
  std::array<std::string_view, RecordFieldCount> first{};
  for (std::size_t i = 0; i < RecordFieldCount && i < fields.size(); ++i) first[i] = fields[i];
  return first;
}

void AppendJoinedRecord(std::string& out,
                        const std::array<std::string_view, RecordFieldCount>& fields) {
  for (std::string_view field : fields) {
    out.append(field);
    out.append(RecordSeparator);
  }
}

std::string JoinRecord(const std::array<std::string_view, RecordFieldCount>& fields) {
  std::size_t size = RecordFieldCount * RecordSeparator.size();
  for (std::string_view field : fields) size += field.size();
  std::string line;
  line.reserve(size);
  AppendJoinedRecord(line, fields);
  return line;
}

}  // namespace quorvel
