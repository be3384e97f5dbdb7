#include "platform/collation.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>

#include <cstdlib>
#include <vector>

namespace quorvel {

std::string UserCollationLocale() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      value = v;
      break;
    }
  }
  if (value == nullptr) return {};
  std::string locale(value);
  std::size_t cut = locale.find_first_of(".@");
  if (cut != std::string::npos) locale.erase(cut);
  if (locale == "C" || locale == "POSIX") return {};
  return locale;
}

struct LocaleCollator::Impl {
  UCollator* collator = nullptr;
  UConverter* converter = nullptr;
  bool utf8 = false;
  mutable std::vector<UChar> first, second;

  // The text as UTF-16 in `out`; returns its length.
  int32_t Widen(std::string_view text, std::vector<UChar>& out) const {
    if (out.size() < text.size() + 1) out.resize(text.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                   text.data(), static_cast<int32_t>(text.size()), &status);
    return U_FAILURE(status) ? 0 : length;
  }
};

LocaleCollator::LocaleCollator(const std::string& locale, const CodePage& codePage)
    : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  impl_->collator = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    impl_->collator = ucol_open("", &status);
  }
  // Case ignored; "<" and ">" keep their weights, so they sort before the digits.
  ucol_setStrength(impl_->collator, UCOL_SECONDARY);
  ucol_setAttribute(impl_->collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  impl_->utf8 = codePage.Id() == CodePageId::Utf8;
  if (!impl_->utf8) {
    status = U_ZERO_ERROR;
    impl_->converter = ucnv_open(codePage.IcuName(), &status);
  }
}

LocaleCollator::~LocaleCollator() {
  if (impl_->converter) ucnv_close(impl_->converter);
  if (impl_->collator) ucol_close(impl_->collator);
}

int LocaleCollator::Compare(std::string_view a, std::string_view b) const {
  UCollationResult result;
  if (impl_->utf8 || impl_->converter == nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    result = ucol_strcollUTF8(impl_->collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                              static_cast<int32_t>(b.size()), &status);
  } else {
    int32_t aLength = impl_->Widen(a, impl_->first);
    int32_t bLength = impl_->Widen(b, impl_->second);
    result = ucol_strcoll(impl_->collator, impl_->first.data(), aLength, impl_->second.data(),
                          bLength);
  }
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace quorvel
