// The user locale's comparison of texts with letter case ignored, as the sort of posts uses it:
// ICU collation, secondary strength, punctuation and symbols not ignored.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace quorvel {

// The ICU locale of the user's collation: LC_ALL, else LC_COLLATE, else LANG, without its
// encoding and modifier; empty (the root collation) for C and POSIX.
std::string UserCollationLocale();

// A text made ready for many comparisons: widened to UTF-16 once (UTF-8 is compared as it is).
struct CollationText {
  std::u16string wide;
  std::string utf8;
};

class LocaleCollator {
 public:
  // `locale` is an ICU locale id such as "ja_JP"; empty or unknown gives the root collation.
  LocaleCollator(const std::string& locale, const CodePage& codePage);
  ~LocaleCollator();
  LocaleCollator(const LocaleCollator&) = delete;
  LocaleCollator& operator=(const LocaleCollator&) = delete;

  // Compares two texts of the code page: negative, 0 or positive.
  int Compare(std::string_view a, std::string_view b) const;

  // Makes texts ready for Compare(CollationText...). Each has a converter of its own: one per
  // thread lets several threads prepare texts at once.
  class Preparer {
   public:
    explicit Preparer(const LocaleCollator& collator);
    ~Preparer();
    Preparer(const Preparer&) = delete;
    Preparer& operator=(const Preparer&) = delete;
    void Prepare(std::string_view text, CollationText& out);

   private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };
  // The same answer as Compare of the texts prepared; may be called by several threads at once.
  int Compare(const CollationText& a, const CollationText& b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
