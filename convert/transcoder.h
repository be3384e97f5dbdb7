// Converting finished text from one code page into another, with converters kept open between
// calls: the passes convert many short texts. One object per thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace quorvel {

class Transcoder {
 public:
  Transcoder(CodePageId from, CodePageId to);
  ~Transcoder();
  Transcoder(Transcoder&&) noexcept;
  Transcoder& operator=(Transcoder&&) noexcept;

  CodePageId From() const { return from_; }
  CodePageId To() const { return to_; }

  // Appends `text` in the target code page and returns how many characters were replaced:
  // malformed bytes (and bytes that name no character) become U+FFFD in UTF-8 and "?" in the
  // other code pages, characters the target cannot hold become "?". Each replacement counts once.
  std::size_t Append(std::string& out, std::string_view text);

  // The same without the converters, for the texts that need them least: writes `text`
  // converted at `out`, which has room for three bytes a byte and sixteen more, and returns the
  // end of what it wrote; nullptr when only Append can convert it (bytes to replace, or code pages
  // the quick way does not cover).
  char* ConvertQuickly(std::string_view text, char* out) const;

  // ConvertQuickly of `text` up to its first LF, CR or NUL (or its end), which is not written;
  // `read` is set to the bytes taken. One pass over a line, however it ends.
  char* ConvertLineQuickly(std::string_view text, char* out, std::size_t& read) const;

 private:
  struct Converters;
  CodePageId from_;
  CodePageId to_;
  bool asciiSame_ = false;  // ASCII bytes come out as they went in
  std::unique_ptr<Converters> converters_;
};

}  // namespace quorvel
