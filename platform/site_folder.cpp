/*
 * Makes a new folder beside a destination, has it filled with new files, and swaps it in with one
 * rename. The work goes from MakeFolderBeside through MakeFolder and WriteNewFile to StoreOnDisk,
 * and only then to PutFolderInPlace, since a rename stored before the contents could leave an
 * unfinished folder under the final name after a crash. RemoveTree then clears the folder that was
 * exchanged out. PathsNamedAsBeside and FolderLock go together: the first finds folders by name,
 * the second tells whether a run still holds one.
 */
#include "platform/site_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/file_access.h"

namespace quorvel {

namespace {

// The path without the slashes at its end ("/" stays "/").
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The parent folder and the last name of a path.
void SplitLast(const std::string& path, std::string& parent, std::string& name) {
  const std::string whole = WithoutTrailingSlashes(path);
  const std::size_t slash = whole.rfind('/');
  if (slash == std::string::npos) {
    parent = ".";
    name = whole;
  } else {
    // For "/a/b/" this gives "/a" and "b"; for "/b" the slash is at 0, so one character is kept
    // and the parent is "/" rather than empty.
    parent.assign(whole, 0, slash == 0 ? 1 : slash);
    name.assign(whole, slash + 1);
  }
}

mode_t CurrentUmask() {
  // umask has no call that merely reads the mask, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

int RenameAt2(const char* from, const char* to, unsigned flags) {
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
}

// nftw calls this for each entry; FTW_DP marks a folder whose contents were already visited, so
// rmdir can find it empty. Returning 0 keeps the walk going when one removal fails.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP) ::rmdir(path);
  else ::unlink(path);
  return 0;
}

// The parent folder of `destination` and the start of the names of the folders made beside it.
void BesideNaming(const std::string& destination, std::string& parent, std::string& prefix) {
  std::string name;
  SplitLast(destination, parent, name);
  prefix = "." + name + ".new-";
}

std::string InFolder(const std::string& parent, const std::string& name) {
  return (parent == "/" ? "" : parent) + "/" + name;
}

}  // namespace

PathKind PathKindOf(const std::string& path) {
  struct stat info;
  // A slash at the end would make lstat follow a link, so it is cut off. ENOENT alone means
  // Missing; a path that cannot be searched is Other, so it is not taken for a free name.
  if (::lstat(WithoutTrailingSlashes(path).c_str(), &info) != 0)
    return errno == ENOENT ? PathKind::Missing : PathKind::Other;
  return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  char resolvedPath[PATH_MAX], resolvedFolder[PATH_MAX];
  if (::realpath(path.c_str(), resolvedPath) == nullptr ||
      ::realpath(folder.c_str(), resolvedFolder) == nullptr)
    return false;
  std::string inside(resolvedFolder);
  // The added slash keeps "/srv/site2" from counting as inside "/srv/site", and the folder itself
  // from counting as inside itself.
  if (inside != "/") inside += '/';
  return std::string_view(resolvedPath).starts_with(inside);
}

bool IsMountPoint(const std::string& folder) {
  std::string parent, name;
  SplitLast(folder, parent, name);
  struct stat own, parents;
  return ::lstat(WithoutTrailingSlashes(folder).c_str(), &own) == 0 && S_ISDIR(own.st_mode) &&
         ::stat(parent.c_str(), &parents) == 0 && own.st_dev != parents.st_dev;
}

bool FileStartsWith(const std::string& path, std::string_view prefix) {
  const int fd = OpenWithoutWaiting(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat info;
  bool matches = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::string head(prefix.size(), '\0');
  std::size_t got = 0;
  // read may give fewer bytes than asked, so it repeats until the prefix is covered; a file that
  // ends earlier counts as no match.
  while (matches && got < head.size()) {
    const ssize_t part = ::read(fd, head.data() + got, head.size() - got);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) matches = false;
    else got += static_cast<std::size_t>(part);
  }
  ::close(fd);
  return matches && head == prefix;
}

std::string MakeFolderBeside(const std::string& destination) {
  std::string parent, prefix;
  BesideNaming(destination, parent, prefix);
  std::string pattern = InFolder(parent, prefix + "XXXXXX");
  // mkdtemp writes the random letters over the six X in place, so it needs a writable copy ended
  // by a NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return {};
  std::string made(buffer.data());
  // mkdtemp makes it for its owner alone; an archive is for others to read as well.
  ::chmod(made.c_str(), 0777 & ~CurrentUmask());
  return made;
}

std::vector<std::string> PathsNamedAsBeside(const std::string& destination) {
  std::string parent, prefix;
  BesideNaming(destination, parent, prefix);
  std::vector<std::string> paths;
  for (const std::string& name : FolderEntries(parent))
    if (name.starts_with(prefix)) paths.push_back(InFolder(parent, name));
  return paths;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool FolderLock::Take(const std::string& folder, bool wait) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (locked != 0 && errno == EINTR);
  // The folder may have been renamed meanwhile: the lock is on the one the path still names.
  struct stat held, named;
  if (locked != 0 || ::fstat(fd, &held) != 0 ||
      ::lstat(WithoutTrailingSlashes(folder).c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    ::close(fd);
    return false;
  }
  // The earlier lock goes only once the new one is held, so a failed Take leaves it untouched.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return true;
}

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

NewFileResult WriteNewFile(const std::string& path, std::string_view bytes, int& error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return NewFileResult::NotCreated;
  }
  error = WriteAll(fd, bytes);
  // close may report a write error too; it counts only when nothing failed before, so the first
  // error is kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error == 0 ? NewFileResult::Written : NewFileResult::NotStored;
}

bool StoreOnDisk(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool stored = ::syncfs(fd) == 0;
  ::close(fd);
  return stored;
}

bool PutFolderInPlace(const std::string& staged, const std::string& destination,
                      bool replacing) {
  const std::string target = WithoutTrailingSlashes(destination);
  // RENAME_EXCHANGE needs both names to exist and RENAME_NOREPLACE needs the target to be free, so
  // a wrong `replacing` fails and overwrites nothing.
  if (RenameAt2(staged.c_str(), target.c_str(), replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0)
    return false;
  // The new name is in place; storing the folder that holds it makes it last.
  std::string parent, name;
  SplitLast(target, parent, name);
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  // True even when the parent could not be synced: false tells the caller that nothing was
  // changed, and the rename has already happened.
  return true;
}

void RemoveTree(const std::string& path) {
  // What another file system holds is not the archive's. Below the start nftw never reports a
  // folder mounted there, so the folders that lead to it stay, not being empty.
  if (IsMountPoint(path)) return;
  ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

}  // namespace quorvel
