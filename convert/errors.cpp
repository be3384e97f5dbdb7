#include "convert/errors.h"

#include <new>
#include <system_error>

namespace quorvel {

namespace {

std::string Joined(std::string_view before, std::string_view middle, std::string_view after) {
  std::string text;
  text.reserve(before.size() + middle.size() + after.size());
  text.append(before).append(middle).append(after);
  return text;
}

}  // namespace

RunError::RunError(const std::string& message)
    : std::runtime_error(message), message_(std::make_shared<const std::string>(message)) {}

FileOpenError::FileOpenError(const std::string& path)
    : RunError(Joined("ファイル ", path, " は開けません")) {}

FileCreateError::FileCreateError(const std::string& path)
    : RunError(Joined("ファイル ", path, " を作成できません")) {}

StreamWriteError::StreamWriteError(const std::string& path, int error)
    : RunError(Joined("ストリームへの書き込みエラー: ", path,
                      ": " + std::system_category().message(error))) {}

CreatedMeanwhileError::CreatedMeanwhileError(const std::string& path)
    : RunError(Joined("変換先 ", path, " はこの変換の間に別の変換が先に作成したため、置き換えません")) {}

IntegerConvertError::IntegerConvertError(std::string_view rawText, const CodePage& codePage)
    : RunError(Joined("'", codePage.Decode(rawText), "' は整数ではありません")) {}

std::string MessageOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "メモリが不足しています";
  } catch (const RunError& error) {
    return error.Message();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "予期しないエラーが発生しました";
  }
}

std::string WithFullStop(const std::string& message) {
  if (message.empty()) return message;
  // The last character's first byte: step back over UTF-8 continuation bytes.
  std::size_t last = message.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(message[last]) & 0xC0) == 0x80) --last;
  // Letters, digits and multi-byte characters sort above "." and get a stop; "." and "!" do not.
  // Unsigned matters: a final "ん" starts with 0xE3, negative as a signed char.
  if (static_cast<unsigned char>(message[last]) > static_cast<unsigned char>('.'))
    return message + ".";
  return message;
}

}  // namespace quorvel
