#include "convert/records.h"

#include <cstring>

#include "convert/integer_text.h"

namespace quorvel {

std::size_t SplitRecord(std::string_view line, TLogRecord& fields, const CodePage& codePage) {
  fields.clear();
  if (line.empty()) return 0;
  std::size_t start = 0;
  while (true) {
    std::size_t separator = codePage.FindAtCharStart(line, RecordSeparator, start);
    if (separator == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields.size();
    }
    fields.push_back(line.substr(start, separator - start));
    start = separator + RecordSeparator.size();
    if (start == line.size()) {
      fields.push_back(std::string_view());
      return fields.size();
    }
  }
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
