// The converters of one thread: ICU's, kept open, with replacement callbacks that count what
// they replace, and the quick ways around them for ASCII, for UTF-8 that stays UTF-8, and for the
// two Japanese code pages into UTF-8 through their decoding tables (decode_table.h).
#include "convert/transcoder.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstdint>
#include <cstring>

#include "convert/decode_table.h"

namespace quorvel {

namespace {

constexpr std::size_t kPivotSize = 1024;

// What a replacement writes and how many there were.
struct Replacements {
  UChar malformed = 0xFFFD;  // "?" when the target cannot hold U+FFFD
  std::size_t count = 0;
};

// Malformed source bytes are replaced here, so that a target without U+FFFD does not count the
// same bytes a second time as a character it cannot hold.
void ReplaceMalformed(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  auto* replacements = static_cast<Replacements*>(const_cast<void*>(context));
  ++replacements->count;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &replacements->malformed, 1, 0, status);
}

void ReplaceUnmappable(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                       UChar32, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  auto* replacements = static_cast<Replacements*>(const_cast<void*>(context));
  ++replacements->count;
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

bool IsAscii(std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

struct Transcoder::Converters {
  UConverter* source = nullptr;
  UConverter* target = nullptr;
  Replacements replacements;
  UChar pivot[kPivotSize];
  std::string room;  // the converted text before it is appended
  std::string scratch;  // the text as the source converter reads it, when that differs
  const DecodeTable* table = nullptr;

  ~Converters() {
    if (source != nullptr) ucnv_close(source);
    if (target != nullptr) ucnv_close(target);
  }
};

Transcoder::Transcoder(CodePageId from, CodePageId to)
    : from_(from), to_(to), converters_(std::make_unique<Converters>()) {
  Converters& c = *converters_;
  UErrorCode status = U_ZERO_ERROR;
  c.source = ucnv_open(CodePage::Get(from).IcuName(), &status);
  c.target = ucnv_open(CodePage::Get(to).IcuName(), &status);
  if (U_FAILURE(status)) {
    converters_.reset();  // Append copies the bytes then; the three code pages always open
    return;
  }
  c.replacements.malformed = to == CodePageId::Utf8 ? 0xFFFD : u'?';
  ucnv_setToUCallBack(c.source, ReplaceMalformed, &c.replacements, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.target, ReplaceUnmappable, &c.replacements, nullptr, nullptr, &status);
  // Most texts of a log are mostly ASCII: when each ASCII byte comes out as itself, such texts are
  // copied without the converters.
  std::string ascii;
  for (int b = 1; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  std::string converted;
  asciiSame_ = Append(converted, ascii) == 0 && converted == ascii;
  c.table = DecodeTableFor(from, to);
}

Transcoder::~Transcoder() = default;
Transcoder::Transcoder(Transcoder&&) noexcept = default;
Transcoder& Transcoder::operator=(Transcoder&&) noexcept = default;

char* Transcoder::ConvertQuickly(std::string_view text, char* out) const {
  if (!converters_ || (asciiSame_ && IsAscii(text)) ||
      (from_ == CodePageId::Utf8 && to_ == CodePageId::Utf8 && IsValidUtf8(text))) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  if (converters_->table != nullptr) return DecodeByTable(*converters_->table, text, out);
  return nullptr;
}

char* Transcoder::ConvertLineQuickly(std::string_view text, char* out, std::size_t& read) const {
  if (converters_ && converters_->table != nullptr)
    return DecodeLineByTable(*converters_->table, text, out, read);
  read = 0;
  while (read < text.size() && text[read] != '\n' && text[read] != '\r' && text[read] != '\0')
    ++read;
  return ConvertQuickly(text.substr(0, read), out);
}

std::size_t Transcoder::Append(std::string& out, std::string_view text) {
  if (text.empty()) return 0;
  if (!converters_ || (asciiSame_ && IsAscii(text))) {
    out.append(text);
    return 0;
  }
  Converters& c = *converters_;
  // One byte gives at most three (a half-width katakana or U+FFFD in UTF-8); the room grows
  // below should a text ever need more. The room is kept between calls, so that it is not filled
  // anew for every text.
  const std::size_t room = text.size() * 3 + 16;
  if (c.room.size() < room) c.room.resize(room);
  if (c.table != nullptr) {
    if (char* end = DecodeByTable(*c.table, text, c.room.data())) {
      out.append(c.room.data(), static_cast<std::size_t>(end - c.room.data()));
      return 0;
    }
  } else if (from_ == CodePageId::Utf8 && to_ == CodePageId::Utf8 && IsValidUtf8(text)) {
    out.append(text);
    return 0;
  }
  c.replacements.count = 0;
  char* target = c.room.data();
  const std::string_view bytes = CodePage::Get(from_).ForConverter(text, c.scratch);
  const char* source = bytes.data();
  const char* const sourceEnd = bytes.data() + bytes.size();
  UChar* pivotSource = c.pivot;
  UChar* pivotTarget = c.pivot;
  UBool reset = true;
  while (true) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(c.target, c.source, &target, c.room.data() + c.room.size(), &source, sourceEnd,
                   c.pivot, &pivotSource, &pivotTarget, c.pivot + kPivotSize, reset, true, &status);
    reset = false;
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    const std::size_t written = static_cast<std::size_t>(target - c.room.data());
    c.room.resize(c.room.size() * 2);
    target = c.room.data() + written;
  }
  // ICU writes cp932's extensions and U+0080 to U+009F into EUC-JP where other readers refuse
  // them (and where the log's own reading takes U+0080 to U+009F for malformed bytes).
  if (to_ == CodePageId::EucJp)
    target = KeepReadableEucJp(c.room.data(), target, c.replacements.count);
  out.append(c.room.data(), static_cast<std::size_t>(target - c.room.data()));
  return c.replacements.count;
}

}  // namespace quorvel
