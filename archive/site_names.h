// How the web archive names its files and the posts on its pages: the paths that the pages link
// to and the site writer puts, and the ids the links point at. Each name follows from a post's
// key or a page's place alone, so that a page keeps its name while the log grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/date_time.h"
#include "convert/posts_for_writers.h"

namespace quorvel::archive {

// How a post is named on the pages: its number in five-digit form, with "-2", "-3"... for the
// later posts of a repeated number; and its id on its thread page, "p" and that name.
std::string PostLabel(const PostKey& key);
std::string PostAnchor(const PostKey& key);
// The file of a thread in threads/, after its first post: "012/12345.html", in a folder of a
// thousand numbers, since a board may have a hundred thousand threads, and a file system
// creates the files of one folder one at a time and looks through the folder for each.
std::string ThreadPath(const PostKey& root);
// The digits with zeros before them up to `width` ("7", 3: "007"); longer ones as they are.
std::string ZeroFilled(std::string digits, std::size_t width);
// The folder part of it, "012".
std::string ThreadFolder(const PostKey& root);
// "2001-09", the month of a post time on the clock of `timeBase` (the run's standard time), as
// the pages show the time.
std::string MonthOf(std::int32_t postTime, TDateTime timeBase);
// "index.html", "index-2.html", ...
std::string IndexFileName(std::size_t page);

// A month's page (0 first): "2001-09.html", "2001-09-2.html", ...
std::string MonthFileName(std::string_view month, std::size_t page);

}  // namespace quorvel::archive
