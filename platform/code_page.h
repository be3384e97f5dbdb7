// The code page of a log: which bytes begin a character of several bytes, and the conversions
// between the log's bytes and the UTF-8 that people read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

enum class CodePageId { Cp932, EucJp, Utf8 };

class CodePage {
 public:
  static const CodePage& Get(CodePageId id);
  static const CodePage& Cp932() { return Get(CodePageId::Cp932); }

  // "cp932", "euc-jp" or "utf-8" (a few common spellings too); nothing for an unknown name.
  static std::optional<CodePageId> FromName(std::string_view name);

  CodePageId Id() const { return id_; }
  std::string_view Name() const { return name_; }
  // The name of ICU's converter for it.
  const char* IcuName() const { return icuName_; }

  // The number of bytes of the character that begins with this byte: 1 for a byte that is no
  // lead byte. The bytes after a lead byte belong to its character whatever they are.
  std::size_t CharLength(unsigned char lead) const { return length_[lead]; }
  bool IsLeadByte(unsigned char byte) const { return length_[byte] > 1; }

  // The length of the character at `pos`, never running past the end of `text`.
  std::size_t CharLengthAt(std::string_view text, std::size_t pos) const {
    std::size_t n = length_[static_cast<unsigned char>(text[pos])];
    return n <= text.size() - pos ? n : text.size() - pos;
  }

  // Whether `target` begins a character, given that `from` (<= target) does.
  bool IsCharStart(std::string_view text, std::size_t from, std::size_t target) const {
    if (target <= from) return target == from;
    // When none of the bytes that a character covering `target` would have begun at is a lead
    // byte, the byte before `target` is a character of its own: the common case, decided here.
    std::size_t look = target - from < maxLength_ ? target - from : maxLength_ - 1u;
    for (std::size_t k = 1; k <= look; ++k) {
      if (IsLeadByte(static_cast<unsigned char>(text[target - k])))
        return IsCharStartByWalk(text, from, target);
    }
    return true;
  }

  // The first character start after `pos`, given that `from` (<= pos) is one.
  std::size_t NextCharStartAfter(std::string_view text, std::size_t from, std::size_t pos) const;

  // Finds the leftmost occurrence of `needle` at or after `from` (a character start) that begins
  // at a character start; npos when there is none.
  std::size_t FindAtCharStart(std::string_view text, std::string_view needle,
                              std::size_t from = 0) const;

  // `text` as the ICU converter should read it: in EUC-JP, the bytes that begin no character and
  // that ICU would read as the controls U+0080 to U+009F (0x80 to 0x8D, 0x90 to 0x9F) become
  // 0xFF, which it reports as malformed, as the Encoding Standard's decoder does. The text itself
  // when there is nothing to change, else `scratch` holding the changed copy.
  std::string_view ForConverter(std::string_view text, std::string& scratch) const;

  // Log bytes to UTF-8 for showing them; malformed bytes become U+FFFD.
  std::string Decode(std::string_view bytes) const;
  // UTF-8 to log bytes; nothing when the text is not valid UTF-8 or holds a character the code
  // page cannot write.
  std::optional<std::string> Encode(std::string_view utf8) const;

 private:
  bool IsCharStartByWalk(std::string_view text, std::size_t from, std::size_t target) const;

  CodePage(CodePageId id, std::string_view name, const char* icuName);
  CodePageId id_;
  std::string_view name_;
  const char* icuName_;
  std::uint8_t length_[256];
  std::uint8_t maxLength_;
};

// Whether the bytes are well-formed UTF-8: no stray continuation byte, overlong form, surrogate
// or code point above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// EUC-JP as other programs read it (glibc's iconv, Python's euc_jp): ASCII, the JIS X 0201 kana
// after 0x8E, the rows of JIS X 0208 (1 to 8, 16 to 84) and, after 0x8F, those of JIS X 0212.
// ICU's EUC-JP also writes cp932's extensions (NEC's row 13, the IBM kanji of rows 89 to 92)
// and U+0080 to U+009F as single bytes, which those readers refuse. Each such character of the
// EUC-JP text [begin, end) becomes "?", in place; returns the new end and adds how many there
// were to `replaced`.
char* KeepReadableEucJp(char* begin, char* end, std::size_t& replaced);

}  // namespace quorvel
