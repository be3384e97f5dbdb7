/*
 * Orders texts by a locale's rules through an ICU collator, handing it UTF-8 as it is and other
 * code pages as UTF-16. Texts can be compared straight from their bytes, which uses the converter
 * and buffers held by the collator object and so suits one thread at a time. For many comparisons,
 * a Preparer converts each text once and the other Compare only reads the results. Both sides
 * choose between UTF-8 and UTF-16 by the same test, so texts must be prepared for the collator
 * that compares them.
 */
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
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (v != nullptr && *v != '\0') {
      value = v;
      break;
    }
  }
  if (value == nullptr) return {};
  std::string locale(value);
  // The cut comes before the test for C: "ja_JP.UTF-8" becomes "ja_JP", and "C.UTF-8" becomes "C"
  // and then the empty name.
  std::size_t cut = locale.find_first_of(".@");
  if (cut != std::string::npos) locale.erase(cut);
  if (locale == "C" || locale == "POSIX") return {};
  return locale;
}

namespace {

int Sign(UCollationResult result) {
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace

struct LocaleCollator::Impl {
  UCollator* collator = nullptr;
  UConverter* converter = nullptr;
  bool utf8 = false;
  // Kept so that a Preparer can open a second converter of the same kind.
  const char* converterName = nullptr;
  // Scratch space for Compare, which is const, hence mutable. There are two because both widened
  // texts must exist at once.
  mutable std::vector<UChar> first, second;

  // The text as UTF-16 in `out`; returns its length.
  int32_t Widen(std::string_view text, std::vector<UChar>& out) const {
    // The buffer grows but does not shrink, so later calls seldom allocate. The extra unit is for
    // the terminating zero.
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
    // ICU calls do nothing when handed a status that already holds a failure, so it is cleared
    // before the root collation is tried.
    status = U_ZERO_ERROR;
    impl_->collator = ucol_open("", &status);
  }
  // Case ignored; "<" and ">" keep their weights, so they sort before the digits.
  ucol_setStrength(impl_->collator, UCOL_SECONDARY);
  ucol_setAttribute(impl_->collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  impl_->utf8 = codePage.Id() == CodePageId::Utf8;
  if (!impl_->utf8) {
    status = U_ZERO_ERROR;
    impl_->converterName = codePage.IcuName();
    impl_->converter = ucnv_open(impl_->converterName, &status);
  }
}

// Impl holds plain ICU pointers and has no destructor, so they are closed here before it is freed.
LocaleCollator::~LocaleCollator() {
  if (impl_->converter) ucnv_close(impl_->converter);
  if (impl_->collator) ucol_close(impl_->collator);
}

// At secondary strength "a" and "A" give 0, while accents still tell letters apart.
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
  return Sign(result);
}

struct LocaleCollator::Preparer::Impl {
  bool utf8 = false;
  UConverter* converter = nullptr;
  std::vector<UChar> buffer;
};

LocaleCollator::Preparer::Preparer(const LocaleCollator& collator)
    : impl_(std::make_unique<Impl>()) {
  // This must match the test in Compare, which decides whether `utf8` or `wide` is read.
  impl_->utf8 = collator.impl_->utf8 || collator.impl_->converter == nullptr;
  if (!impl_->utf8) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->converter = ucnv_open(collator.impl_->converterName, &status);
    if (U_FAILURE(status)) impl_->converter = nullptr;
  }
}

LocaleCollator::Preparer::~Preparer() {
  if (impl_->converter) ucnv_close(impl_->converter);
}

void LocaleCollator::Preparer::Prepare(std::string_view text, CollationText& out) {
  // Both fields are emptied first, so an `out` used again keeps nothing of its previous text.
  out.wide.clear();
  out.utf8.clear();
  if (impl_->utf8) {
    out.utf8.assign(text);
    return;
  }
  // As the comparison of two texts widens them; a text that cannot be widened compares as empty.
  std::vector<UChar>& buffer = impl_->buffer;
  if (buffer.size() < text.size() + 1) buffer.resize(text.size() + 1);
  // Without a converter the status starts as a failure, so the last line is skipped and `wide`
  // stays empty.
  UErrorCode status = impl_->converter ? U_ZERO_ERROR : U_INVALID_STATE_ERROR;
  int32_t length = 0;
  if (impl_->converter)
    length = ucnv_toUChars(impl_->converter, buffer.data(), static_cast<int32_t>(buffer.size()),
                           text.data(), static_cast<int32_t>(text.size()), &status);
  if (U_SUCCESS(status)) out.wide.assign(buffer.data(), static_cast<std::size_t>(length));
}

// Works from the two prepared texts and the collator alone, leaving the shared converter and
// buffers untouched; that is what lets threads call it together.
int LocaleCollator::Compare(const CollationText& a, const CollationText& b) const {
  if (impl_->utf8 || impl_->converter == nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    return Sign(ucol_strcollUTF8(impl_->collator, a.utf8.data(),
                                 static_cast<int32_t>(a.utf8.size()), b.utf8.data(),
                                 static_cast<int32_t>(b.utf8.size()), &status));
  }
  return Sign(ucol_strcoll(impl_->collator, a.wide.data(), static_cast<int32_t>(a.wide.size()),
                           b.wide.data(), static_cast<int32_t>(b.wide.size())));
}

}  // namespace quorvel
