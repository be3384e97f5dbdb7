#include "convert/mbox_thread.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "convert/mbox_header.h"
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

// The number and the parent of a normalised line: its first two fields, digits and "-" only.
std::string_view FieldOf(std::string_view line, std::size_t which) {
  std::size_t start = 0;
  for (std::size_t k = 0; k < which; ++k) {
    const std::size_t separator = line.find(RecordSeparator, start);
    if (separator == std::string_view::npos) return {};
    start = separator + RecordSeparator.size();
  }
  return line.substr(start, line.find(RecordSeparator, start) - start);
}

// "00000" and its kin: no parent.
bool IsNoNumber(std::string_view number) {
  return number.find_first_not_of("-0") == std::string_view::npos;
}

}  // namespace

std::string BoardMarkOf(const std::vector<std::string_view>& sortedLines, const CodePage& page) {
  if (sortedLines.empty()) return {};
  TLogRecord fields;
  if (SplitRecord(sortedLines.front(), fields, page) < RecordFieldCount) return {};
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

void AppendMessageId(std::string& out, std::string_view number, std::size_t occurrence,
                     std::string_view domain) {
  char buffer[48];
  char* p = buffer;
  *p++ = '<';
  const std::string_view kept = number.substr(0, 16);
  std::memcpy(p, kept.data(), kept.size());
  p += kept.size();
  if (occurrence > 0) {
    *p++ = '.';
    p = std::to_chars(p, buffer + sizeof buffer, occurrence + 1).ptr;
  }
  *p++ = '@';
  out.append(buffer, p);
  out += domain;
  out += '>';
}

void AppendThreadFields(std::string& out, std::string_view parent,
                        std::span<const std::string_view> ancestors, std::string_view domain) {
  if (parent.empty()) return;
  out += "In-Reply-To: ";
  AppendMessageId(out, parent, 0, domain);
  out += '\n';
  const std::span<const std::string_view> chain =
      ancestors.empty() ? std::span<const std::string_view>(&parent, 1) : ancestors;
  std::string id;
  HeaderField field(out, "References");
  for (std::string_view number : chain) {
    id.clear();
    AppendMessageId(id, number, 0, domain);
    field.Token(id, kFoldAt);  // no two IDs fit on one line
  }
  field.End();
}

ThreadIndex::ThreadIndex(const std::vector<std::string_view>& lines) {
  index_.reserve(lines.size());
  for (std::string_view line : lines) {
    const std::string_view number = FieldOf(line, 0);
    if (!index_.emplace(number, static_cast<std::uint32_t>(numbers_.size())).second) continue;
    const std::string_view parent = FieldOf(line, 1);
    numbers_.push_back(number);
    parents_.push_back(IsNoNumber(parent) || parent == number ? std::string_view() : parent);
  }
  const std::size_t count = numbers_.size();
  parentIndex_.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    parentIndex_[i] = parents_[i].empty() ? kNone : IndexOf(parents_[i]);
  // The top of every chain, each post visited once: a walk stops at a post whose top is known,
  // and a walk that comes round to itself takes the post where the circle closed as the top.
  roots_.resize(count);
  std::vector<char> state(count, 0);  // 0 not seen, 1 on the walk, 2 done
  std::vector<std::uint32_t> walk;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (state[i] != 0) continue;
    walk.clear();
    std::uint32_t j = i;
    while (j != kNone && state[j] == 0) {
      state[j] = 1;
      walk.push_back(j);
      j = parentIndex_[j];
    }
    std::string_view top;
    if (j == kNone) {
      const std::uint32_t last = walk.back();
      top = parents_[last].empty() ? numbers_[last] : parents_[last];
    } else {
      top = state[j] == 2 ? roots_[j] : numbers_[j];
    }
    for (std::uint32_t k : walk) {
      roots_[k] = top;
      state[k] = 2;
    }
  }
}

std::uint32_t ThreadIndex::IndexOf(std::string_view number) const {
  const auto found = index_.find(number);
  return found == index_.end() ? kNone : found->second;
}

void ThreadIndex::AncestorsOf(std::string_view number, std::string_view parent,
                              std::vector<std::string_view>& out) const {
  out.clear();
  if (parent.empty() || IsNoNumber(parent) || parent == number) return;
  out.push_back(parent);
  const std::uint32_t first = IndexOf(parent);
  std::uint32_t at = first;
  bool ended = true;
  while (at != kNone && !parents_[at].empty()) {
    const std::string_view next = parents_[at];
    if (next == number || std::find(out.begin(), out.end(), next) != out.end()) break;
    if (out.size() == kMaxReferences - 1) {
      ended = false;
      break;
    }
    out.push_back(next);
    at = parentIndex_[at];
  }
  if (!ended) {
    const std::string_view root = roots_[first];
    if (root != number && std::find(out.begin(), out.end(), root) == out.end())
      out.push_back(root);
  }
  std::reverse(out.begin(), out.end());
}

}  // namespace quorvel
