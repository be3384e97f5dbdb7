// The mbox message of one post: the "From " line, RFC 5322 and MIME headers, and the body in
// UTF-8, every line ended by LF. Body lines that begin with ">"s and "From " get one more ">"
// (mboxrd), so a reader can give them back as they were.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/post_entry.h"
#include "convert/transcoder.h"

namespace quorvel {

// The address of a post whose e-mail field holds no usable address: .invalid never resolves.
inline constexpr std::string_view kNoAddress = "no-address@invalid";

// An address as it may stand in a From header: a dot-atom local part of at most 64 bytes, "@",
// and a host name of at least two labels (letters, digits, inner hyphens), 254 bytes in all.
bool IsValidMailAddress(std::string_view text);

// The right side of the Message-IDs of a log's posts, from the log's file name (its last path
// part): its letters, digits, "-" and "_" for people to read, a hash of all its bytes to keep
// the logs of different boards apart, and a reserved domain.
std::string MessageIdDomainOf(std::string_view logPath);

struct MboxPost {
  const TPostEntry* Post = nullptr;  // texts in the log's code page, as the mail writer gets them
  // 0 for the first post with this number in the file, 1 for the next and so on: the Message-IDs
  // of later ones get ".2", ".3"... A parent is always the first post with its number.
  std::size_t Occurrence = 0;
  std::string_view Domain;  // MessageIdDomainOf(the log)
};

// Appends the message: everything up to the LF of its last body line. The empty line that parts
// it from the next message is the line end the file puts behind each block. `toUtf8` converts
// from the log's code page; bytes it cannot read become U+FFFD.
void AppendMboxMessage(std::string& out, const MboxPost& message, Transcoder& toUtf8);
std::string WriteMboxMessage(const MboxPost& message, Transcoder& toUtf8);

}  // namespace quorvel
