// The hidden name a new file is written under in its destination's folder until it is whole
// and takes the destination's name: ".NAME.quorvel-XXXXXXXXXXXX". No run reads a file so
// named, and the next run into the same folder removes what a killed run left under it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Random bytes from the kernel; where it has none to give, bytes from the process id and a
// counter, which still keep two runs' names apart.
void FillRandomly(unsigned char* bytes, std::size_t size);

// A new such name for the file `name`, with random letters: another file rarely has it.
std::string TemporaryName(std::string_view name);
// Whether `entry` is a name that TemporaryName gives for `name`.
bool IsTemporaryNameOf(std::string_view entry, std::string_view name);
// Whether `entry` is a name that TemporaryName gives for any name.
bool IsTemporaryName(std::string_view entry);

// Whether the file `fd` is locked by this process (taking the lock when free) and still has
// the name `name` in the folder `folder`: a run that removes what killed runs left may have
// taken it for such a file in between.
bool LockedUnderItsName(int fd, int folder, const std::string& name);

// Removes `entry` of the folder when it is what a killed run left: a regular file with that
// one name, of this user's or of `owner`'s, that no live run holds locked (each run locks its
// new file as it creates it, or the folder it writes into). Anything else so named (a link, a
// folder, another user's file, a live run's file) stays. True when it was removed.
bool RemoveLeftTemporaryFile(int folder, const std::string& entry, uid_t owner);

}  // namespace quorvel
