/*
 * Builds search scripts by escaping each post straight into three growing pieces of JavaScript
 * source, which Script only wraps in a call; entry k of each belongs to the same post.
 */
#include "archive/search_index.h"

#include "archive/html_text.h"

namespace quorvel::archive {

// Names count from 1: shard 0 is 0001.js.
std::string ShardFileName(std::size_t number) {
  return ZeroFilled(std::to_string(number + 1), 4) + ".js";
}

void SearchShard::Add(const ShownPost& post, std::string_view threadFile) {
  const char* comma = posts_ == 0 ? "\"" : ",\"";
  links_ += comma;
  AppendJsStringContent(links_, threadFile);
  links_ += '#';
  AppendJsStringContent(links_, PostAnchor(*post.Key));
  links_ += '"';
  times_ += comma;
  AppendJsStringContent(times_, post.Time);
  times_ += '"';
  // Written as a six-character escape that the JavaScript parser turns into one separator.
  if (posts_ != 0) texts_ += "\\u001e";
  AppendJsStringContent(texts_, post.Name);
  texts_ += "\\u001f";
  AppendJsStringContent(texts_, post.Subject);
  texts_ += "\\u001f";
  AppendJsStringContent(texts_, post.Body);
  ++posts_;
}

std::string SearchShard::Script(std::size_t number) const {
  std::string out;
  // 64 covers the fixed text and a 20-digit number, 45 bytes together.
  out.reserve(links_.size() + times_.size() + texts_.size() + 64);
  out += "quorvelShard(";
  out += std::to_string(number);
  out += ",[";
  out += links_;
  out += "],[";
  out += times_;
  out += "],\"";
  out += texts_;
  out += "\");\n";
  return out;
}

}  // namespace quorvel::archive
