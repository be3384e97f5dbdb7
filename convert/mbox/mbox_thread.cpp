#include "convert/mbox/mbox_thread.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "convert/format_text.h"
#include "convert/integer_text.h"
#include "convert/mbox/mbox_header.h"
#include "convert/records.h"

namespace quorvel {

namespace {

std::uint64_t Fnv1a64(std::uint64_t hash, std::string_view bytes) {
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

bool IsReadable(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The number (0) or the parent (1) of a normalised line: digits and "-" before a "<>".
std::string_view FieldOf(std::string_view line, std::size_t which) {
  std::size_t start = 0;
  for (std::size_t k = 0; k <= which; ++k) {
    std::size_t end = start;
    while (end < line.size() && line[end] != '<') ++end;
    if (k == which) return line.substr(start, end - start);
    start = end + RecordSeparator.size();
    if (start > line.size()) return {};
  }
  return {};
}

}  // namespace

std::string BoardMarkOf(const std::vector<std::string_view>& sortedLines, const CodePage& page) {
  if (sortedLines.empty()) return {};
  TLogRecord fields;
  std::size_t hidden = 0;
  const std::size_t count =
      SplitRecord(sortedLines.front(), fields, page, SeparatorWalk::AtEveryPair, hidden);
  if (count < RecordFieldCount) return {};
  std::string mark;
  for (std::size_t f : {field::Number, field::Subject, field::Name, field::PostTime}) {
    mark += fields[f];
    mark += RecordSeparator;
  }
  return mark;
}

std::string MessageIdDomainOf(std::string_view logPath, std::string_view boardMark) {
  const std::size_t slash = logPath.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? logPath : logPath.substr(slash + 1);
  std::string domain;
  for (char c : name) {
    if (domain.size() >= 32) break;
    if (IsReadable(c))
      domain += c;
    else if (c == '.')
      domain += '-';
  }
  if (domain.empty()) domain = "log";
  domain += '.';
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t hash = Fnv1a64(0xcbf29ce484222325ull, name);
  // A zero byte between them: no name and mark can run into another pair's.
  hash = Fnv1a64(Fnv1a64(hash, std::string_view("", 1)), boardMark);
  for (int shift = 60; shift >= 0; shift -= 4) domain += kHex[(hash >> shift) & 15];
  domain += ".invalid";
  return domain;
}

char* PutMessageId(char* p, std::string_view number, std::size_t occurrence,
                   std::string_view domain) {
  *p++ = '<';
  p = PutText(p, number.substr(0, kIdNumberBytes));
  if (occurrence > 0) {
    *p++ = '.';
    p = std::to_chars(p, p + 20, occurrence + 1).ptr;
  }
  *p++ = '@';
  p = PutText(p, domain);
  *p++ = '>';
  return p;
}

char* PutThreadFields(char* out, std::string_view parent, std::span<const std::int32_t> ancestors,
                      std::string_view domain) {
  if (parent.empty()) return out;
  char* p = PutText(out, "In-Reply-To: ");
  p = PutMessageId(p, parent, 0, domain);
  *p++ = '\n';
  HeaderField field(p, "References");
  auto reference = [&](std::string_view number) {
    // No two IDs of five-digit numbers fit on one line.
    field.Place(std::min(number.size(), kIdNumberBytes) + domain.size() + 3, kFoldAt);
    field.Cursor() = PutMessageId(field.Cursor(), number, 0, domain);
  };
  if (ancestors.empty()) reference(parent);
  for (std::int32_t number : ancestors) {
    char digits[kFiveDigitsRoom];
    const char* end = PutFiveDigits(digits, number);
    reference(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  return field.End();
}

ThreadIndex::ThreadIndex(const std::vector<std::string_view>& lines) {
  links_.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    links_[i].number = ParseIntegerText(FieldOf(lines[i], 0)).value_or(0);
    links_[i].parent = ParseIntegerText(FieldOf(lines[i], 1)).value_or(0);
  }
  FindRoots(LinkParents());
}

ThreadIndex::ThreadIndex(const std::vector<PostLine>& posts) {
  links_.resize(posts.size());
  for (std::size_t i = 0; i < posts.size(); ++i) {
    links_[i].number = posts[i].number;
    links_[i].parent = posts[i].parent;
  }
  FindRoots(LinkParents());
}

std::vector<char> ThreadIndex::LinkParents() {
  const std::size_t count = links_.size();
  std::int32_t low = 0, high = 0;
  if (count > 0) {
    const auto [least, most] =
        std::minmax_element(links_.begin(), links_.end(),
                            [](const Link& a, const Link& b) { return a.number < b.number; });
    low = least->number;
    high = most->number;
  }
  // The first line of each number: a table over the numbers' range when they are dense, as
  // logs' are, else the lines sorted by number.
  const auto range = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
  std::vector<std::uint32_t> firstOf;
  std::vector<std::pair<std::int32_t, std::uint32_t>> sorted;
  if (count > 0 && range <= 4 * static_cast<std::uint64_t>(count) + 1024) {
    firstOf.assign(range, kNone);
    for (std::size_t i = count; i-- > 0;)
      firstOf[static_cast<std::size_t>(static_cast<std::int64_t>(links_[i].number) - low)] =
          static_cast<std::uint32_t>(i);
  } else {
    for (std::size_t i = 0; i < count; ++i)
      sorted.emplace_back(links_[i].number, static_cast<std::uint32_t>(i));
    std::sort(sorted.begin(), sorted.end());
  }
  auto firstLine = [&](std::int32_t value) -> std::uint32_t {
    if (!firstOf.empty()) {
      if (value < low || value > high) return kNone;
      return firstOf[static_cast<std::size_t>(static_cast<std::int64_t>(value) - low)];
    }
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(value, 0u));
    return at != sorted.end() && at->first == value ? at->second : kNone;
  };
  std::vector<char> firstLines(count);
  for (std::size_t i = 0; i < count; ++i) {
    links_[i].parentLine = HasParent(i) ? firstLine(links_[i].parent) : kNone;
    firstLines[i] = firstLine(links_[i].number) == i;
  }
  return firstLines;
}

void ThreadIndex::FindRoots(const std::vector<char>& firstLines) {
  // The top of every chain, each first line visited once: a walk stops at a post whose top is
  // known, and a walk that comes round to itself takes the post where the circle closed as the
  // top.
  const std::size_t count = links_.size();
  roots_.resize(count);
  std::vector<char> state(count, 0);  // 0 not seen, 1 on the walk, 2 done
  std::vector<std::uint32_t> walk;
  for (std::size_t i = 0; i < count; ++i) {
    if (state[i] != 0 || !firstLines[i]) continue;
    walk.clear();
    std::uint32_t j = static_cast<std::uint32_t>(i);
    while (j != kNone && state[j] == 0) {
      state[j] = 1;
      walk.push_back(j);
      j = links_[j].parentLine;
    }
    std::int32_t top;
    if (j == kNone) {
      const std::uint32_t last = walk.back();
      top = HasParent(last) ? links_[last].parent : links_[last].number;
    } else {
      top = state[j] == 2 ? roots_[j] : links_[j].number;
    }
    for (std::uint32_t k : walk) {
      roots_[k] = top;
      state[k] = 2;
    }
  }
}

void ThreadIndex::AncestorsOf(std::size_t line, std::vector<std::int32_t>& out) const {
  out.clear();
  if (!HasParent(line)) return;
  const std::int32_t number = links_[line].number;
  out.push_back(links_[line].parent);
  std::uint32_t at = links_[line].parentLine;
  bool ended = true;
  while (at != kNone && HasParent(at)) {
    const std::int32_t next = links_[at].parent;
    if (next == number || std::find(out.begin(), out.end(), next) != out.end()) break;
    if (out.size() == kMaxReferences - 1) {
      ended = false;
      break;
    }
    out.push_back(next);
    at = links_[at].parentLine;
  }
  if (!ended) {
    const std::int32_t root = roots_[links_[line].parentLine];
    if (root != number && std::find(out.begin(), out.end(), root) == out.end())
      out.push_back(root);
  }
  std::reverse(out.begin(), out.end());
}

}  // namespace quorvel
