#include "archive/site_names.h"

#include "convert/date_time.h"
#include "convert/format_text.h"

namespace quorvel::archive {

std::string PostLabel(const PostKey& key) {
  std::string label = FiveDigits(key.Number);
  if (key.Occurrence > 0) label += "-" + std::to_string(key.Occurrence + 1);
  return label;
}

std::string PostAnchor(const PostKey& key) { return "p" + PostLabel(key); }

std::string ZeroFilled(std::string digits, std::size_t width) {
  digits.insert(0, digits.size() < width ? width - digits.size() : 0, '0');
  return digits;
}

std::string ThreadFolder(const PostKey& root) {
  // Whole thousands; below 0 the folder has a "-" before the thousands of the number's size.
  const std::int64_t number = root.Number;
  const std::string folder = ZeroFilled(std::to_string((number < 0 ? -number : number) / 1000), 3);
  return number < 0 ? "-" + folder : folder;
}

std::string ThreadPath(const PostKey& root) {
  std::string name = ThreadFolder(root) + "/" + FiveDigits(root.Number);
  if (root.Occurrence > 0) name += "-" + std::to_string(root.Occurrence + 1);
  return name + ".html";
}

std::string MonthOf(std::int32_t postTime, TDateTime timeBase) {
  const DateAndTime date = SplitDateTime(time_tToDateTime(postTime, timeBase));
  std::string month;
  AppendZeroFilled(month, date.year, 4);
  month += '-';
  AppendZeroFilled(month, date.month, 2);
  return month;
}

std::string IndexFileName(std::size_t page) {
  return page == 0 ? "index.html" : "index-" + std::to_string(page + 1) + ".html";
}

std::string MonthFileName(std::string_view month, std::size_t page) {
  std::string name(month);
  if (page > 0) name += "-" + std::to_string(page + 1);
  return name + ".html";
}

}  // namespace quorvel::archive
