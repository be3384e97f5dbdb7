// Destinations derived from a source path and an extension, and the folder part of a path.
#include "convert/destination.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// The function puts in the dot itself, so the extension comes without one: "txt" gives ".txt",
// while a typed ".tx" gives "..tx". Only a dot after the last slash starts an extension, which
// keeps "/logs.old/board" from being cut inside its folder name.
TEST(DeriveDestinationTest, ReplacesOrAppendsTheExtension) {
  const struct {
    const char* what;
    std::string source, extension, destination;
  } cases[] = {
      {"extension replaced", "/logs/board.dat", "txt", "/logs/board.txt"},
      {"no extension: appended", "/logs/board", "txt", "/logs/board.txt"},
      {"a dot in a folder name is no extension", "/logs.old/board", "txt", "/logs.old/board.txt"},
      {"only the last extension", "/logs/a.b.c", "txt", "/logs/a.b.txt"},
      {"extension text taken as typed", "/logs/a.log", ".tx", "/logs/a..tx"},
      {"relative path", "board.log", "txt", "board.txt"},
      {"empty extension leaves the dot", "/logs/a.log", "", "/logs/a."},
      {"a file name that is all extension", "/home/u/.profile", "txt", "/home/u/.txt"},
      {"names in UTF-8", "/ログ/掲示板.log", "txt", "/ログ/掲示板.txt"},
      {"a folder ending in a dot", "/logs./board", "txt", "/logs./board.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DeriveDestination(c.source, c.extension), c.destination);
  }
}

// A file in the root gives "/", not an empty text, because empty is the answer for a path without
// a slash. The slash itself is otherwise dropped, so "/x/y/" gives "/x/y".
TEST(FolderPartTest, TheTextBeforeTheLastSlash) {
  const struct {
    std::string path, folder;
  } cases[] = {
      {"/logs/a.log", "/logs"}, {"/a.log", "/"}, {"a.log", ""},
      {"logs/a.log", "logs"},   {"/x/y/", "/x/y"}, {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderPart(c.path), c.folder);
  }
}

}  // namespace
}  // namespace quorvel
