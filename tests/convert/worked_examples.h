// The files of the two worked examples: posts 00001 (Taro, "Hello", "Hi<br>all") and 00002
// (Hanako, "Re: Hello", a reply to 00001) at Japan time, written as mail blocks with the body
// "Welcome &amp; thanks" and as meeting-room blocks with the body "Welcome".
#pragma once

#include <string>
#include <string_view>

#include "convert/date_time.h"
#include "convert/post_entry.h"

namespace quorvel::test {

// The two posts as the ordering pass hands them to a writer, decoded, their times on the clock
// of Japan time: 2001/09/09 10:46:40 and 11:46:40.
inline TPostEntry ExampleFirstPost() {
  TPostEntry post;
  post.Number = "00001";
  post.Name = "Taro";
  post.Subject = "Hello";
  post.Body = "Hi\r\nall";
  post.PostTime = time_tToDateTime(1000000000, TimeBaseForBias(-540));
  return post;
}

// The reply, with the body of the mail example ("Welcome & thanks") or the meeting room's.
inline TPostEntry ExampleReply(std::string_view body) {
  TPostEntry post;
  post.Number = "00002";
  post.Parent = "00001";
  post.Name = "Hanako";
  post.Subject = "Re: Hello";
  post.Body = body;
  post.PostTime = time_tToDateTime(1000003600, TimeBaseForBias(-540));
  return post;
}

inline const std::string kMailExampleFile =
    "From: Taro\r\n"
    "Subject: Hello\r\n"
    "Date: 2001/09/09 10:46:40\r\n"
    "Message-ID: <00001>\r\n"
    "\r\n"
    "Hi\r\n"
    "all\r\n"
    "\r\n"
    ".\r\n"
    "From: Hanako\r\n"
    "Subject: Re: Hello\r\n"
    "Date: 2001/09/09 11:46:40\r\n"
    "Message-ID: <00002>\r\n"
    "References: <00001>\r\n"
    "\r\n"
    "Welcome & thanks\r\n"
    "\r\n"
    ".\r\n";

// "へのコメント" in Shift-JIS bytes.
inline const std::string kMeetingRoomExampleFile =
    "00001/00001 NIF00123  Taro             Hello\r\n"
    "( 1)   01/09/09 10:46\r\n"
    "\r\n"
    "Hi\r\n"
    "all\r\n"
    "\r\n"
    " \b\r\n"
    "00002/00002 NIF00123  Hanako           Re: Hello\r\n"
    "( 1)   01/09/09 11:46  00001\x82\xd6\x82\xcc\x83\x52\x83\x81\x83\x93\x83\x67\r\n"
    "\r\n"
    "Welcome\r\n"
    "\r\n"
    " \b\r\n";

}  // namespace quorvel::test
