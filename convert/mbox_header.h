// Header fields of an mbox message: texts made safe for a header, addresses, RFC 2047 encoded
// words and folding. Every line stays within 78 characters but a word no fold can part, and
// every encoded word but a field's last holds whole 3-byte groups, so its base64 has no "=".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::size_t kFoldAt = 78;      // the line length headers keep to
inline constexpr std::size_t kLineLimit = 998;  // the longest line RFC 5322 allows

// The address of a post whose e-mail field holds no usable address: .invalid never resolves.
inline constexpr std::string_view kNoAddress = "no-address@invalid";

// An address as it may stand in a From header: a dot-atom local part of at most 64 bytes, "@",
// and a host name of at least two labels (letters, digits, inner hyphens), 254 bytes in all.
bool IsValidMailAddress(std::string_view text);

// Header text in UTF-8, in place, with every control character and line or paragraph separator
// turned into a space: nothing in a field can end a header line or start another.
void MakeHeaderText(std::string& utf8);

// Cuts UTF-8 text longer than `maxBytes` at the last character that ends within them and puts
// "…" behind it; false, changing nothing, for text that fits.
bool CutHeaderText(std::string& utf8, std::size_t maxBytes);

// One header field being written: "Name:", then tokens each after a space, folded before a
// token that would take its line past the limit (never before the first).
class HeaderField {
 public:
  HeaderField(std::string& out, std::string_view name);
  void Token(std::string_view token, std::size_t limit);
  // The space (or the fold) before a token of `length` characters that the caller then appends.
  void Place(std::size_t length, std::size_t limit);
  void End() { out_ += '\n'; }

 private:
  std::string& out_;
  std::size_t lineStart_;
  bool first_ = true;
};

// An unstructured field (Subject, X-Poster-URL): plain words folded at 78 when every word fits
// on a line of `plainLimit` characters, encoded words otherwise.
void AppendUnstructured(std::string& out, std::string_view name, std::string_view text,
                        std::size_t plainLimit);

// "From:" with the name as a phrase (atoms, a quoted string, or encoded words) before the
// address, or the address alone for a post without a name.
void AppendFromField(std::string& out, std::string_view name, std::string_view address);

}  // namespace quorvel
