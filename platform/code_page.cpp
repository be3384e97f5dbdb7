#include "platform/code_page.h"

#include "platform/ascii_text.h"
#include "platform/byte_search.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quorvel {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter OpenConverter(const char* icuName) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(icuName, &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// Bytes that are malformed or name no character become U+FFFD, whatever substitute the code
// page itself would give (windows-31j gives the control character U+001A).
void ReplaceWithFFFD(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                     UConverterCallbackReason reason, UErrorCode* status) {
  // The reasons above UCNV_IRREGULAR announce a reset, close or clone of the converter and bring
  // no bytes to replace. For the others ICU calls with the error already in `status`; unless it is
  // cleared, the conversion stops at the first bad byte.
  if (reason > UCNV_IRREGULAR) return;
  static const UChar replacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

void SetRange(std::uint8_t* table, int first, int last, std::uint8_t length) {
  for (int b = first; b <= last; ++b) table[b] = length;
}

}  // namespace

CodePage::CodePage(CodePageId id, std::string_view name, const char* icuName)
    : id_(id), name_(name), icuName_(icuName), maxLength_(1) {
  // Bytes given no length below count as characters of their own, malformed ones included. No
  // length is ever 0, so a walk that adds lengths moves forward.
  std::memset(length_, 1, sizeof length_);
  switch (id) {
    // A second byte may look like ASCII or like another lead byte: 0x83 0x5C is one character,
    // although 0x5C alone is a backslash.
    case CodePageId::Cp932:
      SetRange(length_, 0x81, 0x9F, 2);
      SetRange(length_, 0xE0, 0xFC, 2);
      maxLength_ = 2;
      break;
    case CodePageId::EucJp:
      length_[0x8E] = 2;
      length_[0x8F] = 3;
      SetRange(length_, 0xA1, 0xFE, 2);
      maxLength_ = 3;
      break;
    // Continuation bytes, 0xC0, 0xC1 and 0xF5 upwards begin no well-formed character, so they keep
    // length 1.
    case CodePageId::Utf8:
      SetRange(length_, 0xC2, 0xDF, 2);
      SetRange(length_, 0xE0, 0xEF, 3);
      SetRange(length_, 0xF0, 0xF4, 4);
      maxLength_ = 4;
      break;
  }
}

// All three pages are built on the first call, whichever is asked for, and live until the program
// ends, so the reference may be kept.
const CodePage& CodePage::Get(CodePageId id) {
  static const CodePage cp932(CodePageId::Cp932, "cp932", "windows-31j");
  static const CodePage eucJp(CodePageId::EucJp, "euc-jp", "EUC-JP");
  static const CodePage utf8(CodePageId::Utf8, "utf-8", "UTF-8");
  switch (id) {
    case CodePageId::EucJp: return eucJp;
    case CodePageId::Utf8: return utf8;
    case CodePageId::Cp932: break;
  }
  return cp932;
}

std::optional<CodePageId> CodePage::FromName(std::string_view name) {
  const std::string lower = AsciiLowered(name);
  if (lower == "cp932" || lower == "932" || lower == "shift_jis" || lower == "shift-jis" ||
      lower == "sjis" || lower == "windows-31j")
    return CodePageId::Cp932;
  if (lower == "euc-jp" || lower == "eucjp" || lower == "euc_jp") return CodePageId::EucJp;
  if (lower == "utf-8" || lower == "utf8") return CodePageId::Utf8;
  return std::nullopt;
}

bool CodePage::IsCharStartByWalk(std::string_view text, std::size_t from,
                                 std::size_t target) const {
  if (target >= text.size()) return target == text.size();  // every character ends by then
  if (maxLength_ == 2) {
    // A byte that is no lead byte always ends a character, so the byte after it begins one;
    // from there an even run of lead bytes lands on a character start.
    std::size_t leads = 0;
    // In 0x83 0x83 0x41, offset 1 has one lead byte before it and is inside a character; offset 2
    // has two and begins one. The count stops at `from`, a known start.
    std::size_t p = target;
    while (p > from && IsLeadByte(static_cast<unsigned char>(text[p - 1]))) {
      --p;
      ++leads;
    }
    return leads % 2 == 0;
  }
  // Counting lead bytes fails with longer characters: in 0x8F 0xA1 0xA1, two stand before offset
  // 2, yet the character ends at 3. The lengths are therefore added up from `from`, and `target`
  // is a start only if the sum lands on it.
  std::size_t p = from;
  while (p < target) p += CharLengthAt(text, p);
  return p == target;
}

std::size_t CodePage::NextCharStartAfter(std::string_view text, std::size_t from,
                                         std::size_t pos) const {
  // `pos` must lie inside the text, because the byte there is read for its length.
  if (IsCharStart(text, from, pos)) return pos + CharLengthAt(text, pos);
  if (maxLength_ == 2) return pos + 1;  // the byte before `pos` began a two-byte character
  std::size_t p = from;
  while (p <= pos) p += CharLengthAt(text, p);
  return p;
}

std::size_t CodePage::FindAtCharStart(std::string_view text, std::string_view needle,
                                      std::size_t from) const {
  std::size_t start = from;  // a known character start
  while (true) {
    std::size_t hit = FindBytes(text, needle, start);
    if (hit == std::string_view::npos) return hit;
    if (IsCharStart(text, start, hit)) return hit;
    // Going on from the next character start keeps `start` valid for the next test and past the
    // rejected hit, so the loop ends. Seeking 0x5C in 0x83 0x5C 0x5C, the hit at 1 is inside a
    // character, the search resumes at 2 and returns 2.
    start = NextCharStartAfter(text, start, hit);
  }
}

namespace {

bool IsStrayEucJpByte(unsigned char b) { return b >= 0x80 && b <= 0x9F && b != 0x8E && b != 0x8F; }

}  // namespace

std::string_view CodePage::ForConverter(std::string_view text, std::string& scratch) const {
  if (id_ != CodePageId::EucJp) return text;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size() && !IsStrayEucJpByte(s[i])) ++i;
  if (i == text.size()) return text;
  scratch.assign(text);
  // Bytes are replaced one for one, so offsets and length stay as they were. The result views
  // `scratch`, which must outlive it and stay unchanged while it is used.
  for (; i < scratch.size(); ++i) {
    if (IsStrayEucJpByte(s[i])) scratch[i] = '\xFF';
  }
  return scratch;
}

std::string CodePage::Decode(std::string_view text) const {
  if (text.empty()) return {};
  std::string scratch;
  const std::string_view bytes = ForConverter(text, scratch);
  Converter converter = OpenConverter(icuName_);
  if (!converter) return std::string(bytes);
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter.get(), ReplaceWithFFFD, nullptr, nullptr, nullptr, &status);
  std::vector<UChar> wide(bytes.size() * 2 + 1);
  int32_t wideLength = ucnv_toUChars(converter.get(), wide.data(), static_cast<int32_t>(wide.size()),
                                     bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::string(bytes);
  Converter utf8 = OpenConverter("UTF-8");
  if (!utf8) return std::string(bytes);
  // Three bytes for each UTF-16 unit are enough: a single unit needs at most three, and a
  // surrogate pair needs four where six are reserved. The extra byte is for the terminating zero,
  // and the resize below cuts off what was not used.
  std::string out(static_cast<std::size_t>(wideLength) * 3 + 1, '\0');
  status = U_ZERO_ERROR;
  int32_t outLength = ucnv_fromUChars(utf8.get(), out.data(), static_cast<int32_t>(out.size()),
                                      wide.data(), wideLength, &status);
  if (U_FAILURE(status)) return std::string(bytes);
  out.resize(static_cast<std::size_t>(outLength));
  return out;
}

std::optional<std::string> CodePage::Encode(std::string_view utf8Text) const {
  if (utf8Text.empty()) return std::string();
  Converter utf8 = OpenConverter("UTF-8");
  Converter target = OpenConverter(icuName_);
  if (!utf8 || !target) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(utf8.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  std::vector<UChar> wide(utf8Text.size() + 1);
  int32_t wideLength = ucnv_toUChars(utf8.get(), wide.data(), static_cast<int32_t>(wide.size()),
                                     utf8Text.data(), static_cast<int32_t>(utf8Text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(wideLength) * 4 + 1, '\0');
  int32_t outLength = ucnv_fromUChars(target.get(), out.data(), static_cast<int32_t>(out.size()),
                                      wide.data(), wideLength, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(outLength));
  if (id_ == CodePageId::EucJp) {
    // A character ICU writes where other readers refuse it is one this code page cannot write.
    std::size_t unreadable = 0;
    KeepReadableEucJp(out.data(), out.data() + out.size(), unreadable);
    if (unreadable > 0) return std::nullopt;
  }
  return out;
}

namespace {

bool IsEucJpTrail(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

// Rows 1 to 8 and 16 to 84 of JIS X 0208.
bool IsJisX0208Row(unsigned char lead) {
  return (lead >= 0xA1 && lead <= 0xA8) || (lead >= 0xB0 && lead <= 0xF4);
}

// Rows 2, 6, 7, 9 to 11 and 16 to 77 of JIS X 0212.
bool IsJisX0212Row(unsigned char row) {
  return row == 0xA2 || row == 0xA6 || row == 0xA7 || (row >= 0xA9 && row <= 0xAB) ||
         (row >= 0xB0 && row <= 0xED);
}

// The length of the EUC-JP character at `p` and whether readers take it.
std::size_t EucJpCharacter(const unsigned char* p, std::size_t left, bool& readable) {
  const unsigned char lead = p[0];
  readable = true;
  if (lead < 0x80) return 1;
  const std::size_t length = lead == 0x8F ? 3 : (lead == 0x8E || IsEucJpTrail(lead)) ? 2 : 1;
  if (length == 1 || length > left) {
    readable = false;
    return length < left ? length : left;
  }
  if (lead == 0x8E)
    readable = p[1] >= 0xA1 && p[1] <= 0xDF;
  else if (lead == 0x8F)
    readable = IsJisX0212Row(p[1]) && IsEucJpTrail(p[2]);
  else
    readable = IsJisX0208Row(lead) && IsEucJpTrail(p[1]);
  return length;
}

}  // namespace

char* KeepReadableEucJp(char* begin, char* end, std::size_t& replaced) {
  auto* in = reinterpret_cast<unsigned char*>(begin);
  const auto* const last = reinterpret_cast<unsigned char*>(end);
  // Nothing moves until the first character to replace.
  while (in < last && *in < 0x80) ++in;
  char* out = reinterpret_cast<char*>(in);
  while (in < last) {
    bool readable = true;
    const std::size_t length = EucJpCharacter(in, static_cast<std::size_t>(last - in), readable);
    if (readable) {
      std::memmove(out, in, length);
      out += length;
    } else {
      *out++ = '?';
      ++replaced;
    }
    in += length;
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* text = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int64_t>(bytes.size());
  for (std::int64_t i = 0; i < length;) {
    if (text[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    // U8_NEXT moves `i` past the sequence itself and makes `c` negative when it is ill-formed.
    U8_NEXT(text, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace quorvel
