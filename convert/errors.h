// The failures a conversion run reports after its cleanup. Messages are UTF-8.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace quorvel {

class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message);
  // The whole message: what() ends at a NUL byte, and a log's field can bring one in.
  const std::string& Message() const { return *message_; }

 private:
  std::shared_ptr<const std::string> message_;  // shared: copying an error must not throw
};

// "ファイル %s は開けません"
class FileOpenError : public RunError {
 public:
  explicit FileOpenError(const std::string& path);
};

// "ファイル %s を作成できません"
class FileCreateError : public RunError {
 public:
  explicit FileCreateError(const std::string& path);
};

// "ストリームへの書き込みエラー", followed by the file and the system's reason for the error
// number: "ストリームへの書き込みエラー: /a/b.txt: No space left on device".
class StreamWriteError : public RunError {
 public:
  StreamWriteError(const std::string& path, int error);
};

// "変換先 %s はこの変換の間に別の変換が先に作成したため、置き換えません": a destination that did
// not exist when the run began, and that another run (or program) created before this one
// could put its result there.
class CreatedMeanwhileError : public RunError {
 public:
  explicit CreatedMeanwhileError(const std::string& path);
};

// "'%s' は整数ではありません"; the text is shown decoded from the log's code page.
class IntegerConvertError : public RunError {
 public:
  IntegerConvertError(std::string_view rawText, const CodePage& codePage);
};

// The message of a failure caught as it is: the error's own text (a RunError's whole, NUL bytes
// included, which the hosts show as other control characters), "メモリが不足しています" when
// memory ran out, and a general text for anything that is no std::exception.
std::string MessageOf(std::exception_ptr failure);

// The text of the error report: the message, with a full stop added when the first byte of its
// last character lies above ".".
std::string WithFullStop(const std::string& message);

}  // namespace quorvel
