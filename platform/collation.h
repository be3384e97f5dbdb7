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

class LocaleCollator {
 public:
  // `locale` is an ICU locale id such as "ja_JP"; empty or unknown gives the root collation.
  LocaleCollator(const std::string& locale, const CodePage& codePage);
  ~LocaleCollator();
  LocaleCollator(const LocaleCollator&) = delete;
  LocaleCollator& operator=(const LocaleCollator&) = delete;

  // Compares two texts of the code page: negative, 0 or positive.
  int Compare(std::string_view a, std::string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel
