// Header fields of an mbox message: texts made safe for a header, addresses, RFC 2047 encoded
// words and folding, all in 7-bit ASCII. Every line stays within 78 characters but a word or a
// quoted name no fold can part without a space (998 at most), and every encoded word but a
// field's last holds whole 3-byte groups, so its base64 has no "=".
// Fields are written at a cursor into room the caller reserved: FieldBound says how much.
#pragma once

#include <cstddef>
#include <cstring>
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
// turned into a space: nothing in a field can end a header line or start another. Returns the
// text's new length.
std::size_t MakeHeaderText(char* utf8, std::size_t size);

// Cuts UTF-8 text longer than `maxBytes` at the last character that ends within them and puts
// "…" behind it, which needs three bytes of room behind `maxBytes`; returns the new length, or
// `size` for text that fits.
std::size_t CutHeaderText(char* utf8, std::size_t size, std::size_t maxBytes);

// Writes `text` at `out`; returns its end. An empty text may have no bytes to point to.
inline char* PutText(char* out, std::string_view text) {
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The most PutUnstructured or PutFromField writes for a field of this name and a text of this
// many bytes (with the address of a From field): an encoded word of one byte takes 18.
constexpr std::size_t FieldBound(std::string_view name, std::size_t textBytes,
                                 std::size_t addressBytes = 0) {
  return name.size() + 2 + 18 * textBytes + 20 + addressBytes + 4;
}

// One header field being written at a cursor: "Name:", then tokens each after a space, folded
// before a token that would take its line past the limit (never before the first).
class HeaderField {
 public:
  HeaderField(char* out, std::string_view name);
  void Token(std::string_view token, std::size_t limit) {
    Place(token.size(), limit);
    Write(token);
  }
  // The space (or the fold) before a token of `length` characters that the caller then writes.
  void Place(std::size_t length, std::size_t limit) {
    if (!first_ && static_cast<std::size_t>(at_ - lineStart_) + 1 + length > limit) {
      *at_++ = '\n';
      lineStart_ = at_;
    }
    *at_++ = ' ';
    first_ = false;
  }
  // Whether `length` more characters fit on the line within `limit`.
  bool Fits(std::size_t length, std::size_t limit) const {
    return static_cast<std::size_t>(at_ - lineStart_) + length <= limit;
  }
  void Write(std::string_view text) { at_ = PutText(at_, text); }
  void Write(char c) { *at_++ = c; }
  // Where the next byte goes, for a caller that writes a token itself.
  char*& Cursor() { return at_; }
  // Ends the field's last line; returns the end of what was written.
  char* End() {
    *at_++ = '\n';
    return at_;
  }

 private:
  char* at_;
  char* lineStart_;
  bool first_ = true;
};

// An unstructured field (Subject, X-Poster-URL): plain words folded at 78 when every word fits
// on a line of `plainLimit` characters, encoded words otherwise.
char* PutUnstructured(char* out, std::string_view name, std::string_view text,
                      std::size_t plainLimit);

// The characters the name takes in a From field, folds counted.
std::size_t FromNameLength(std::string_view name);

// Whether a name's From field grows by its quotes and backslashes beyond what its bytes give:
// each stands between encoded words of their own.
bool NameGrowsByQuotedPairs(std::string_view name);

// "From:" with the name as a phrase (atoms, a quoted string, or encoded words) before the
// address, or the address alone for a post without a name. A name that holds a special is a
// quoted string: past ASCII, or when it looks like an encoded word, of encoded words, with '"'
// and '\' as quoted pairs between them.
char* PutFromField(char* out, std::string_view name, std::string_view address);

}  // namespace quorvel
