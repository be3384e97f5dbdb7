// The mbox message of one post: the "From " line, RFC 5322 and MIME headers, and the body in
// UTF-8, every line ended by LF. The header rules are in mbox_header.h, the dates in
// mbox_date.h, the body in mbox_body.h, the IDs and threads in mbox_thread.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "convert/date_time.h"
#include "convert/mbox/mbox_header.h"
#include "convert/mbox/mbox_thread.h"
#include "convert/post_entry.h"
#include "convert/transcoder.h"

namespace quorvel {

// Names and subjects longer than this (in UTF-8) are cut, with "…", and written whole at the
// top of the body. mutt shows no more of a name than about 1,000 bytes of its encoded words
// (a raw fragment follows), and no more of a subject than 8 KB.
inline constexpr std::size_t kNameBytes = 450;
// A name whose quotes and backslashes would take it past this many characters of its From
// field is cut shorter: so mutt shows it whole, and after "From: " it fits on a line of 998,
// where no fold need part its quoted strings.
inline constexpr std::size_t kNameChars = 992;
inline constexpr std::size_t kSubjectBytes = 3000;

struct MboxPost {
  const TPostEntry* Post = nullptr;  // texts in the log's code page, as the mail writer gets them
  // 0 for the first post with this number in the file, 1 for the next and so on: the Message-IDs
  // of later ones get ".2", ".3"... A parent is always the first post with its number.
  std::size_t Occurrence = 0;
  std::string_view Domain;  // MessageIdDomainOf(the log)
  // The post numbers References names, root first and parent last (ThreadIndex); empty: the
  // parent alone.
  std::span<const std::int32_t> Ancestors;
  // The run's (TimeBaseForBias): the post's time, which is on its clock, less it is UTC.
  TDateTime TimeBase = TimeBaseForBias(0);
};

// Appends the message: everything up to the LF of its last body line. The empty line that parts
// it from the next message is the line end the file puts behind each block. `toUtf8` converts
// from the log's code page; bytes it cannot read become U+FFFD.
void AppendMboxMessage(std::string& out, const MboxPost& message, Transcoder& toUtf8);
std::string WriteMboxMessage(const MboxPost& message, Transcoder& toUtf8);

}  // namespace quorvel
