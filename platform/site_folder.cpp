#include "platform/site_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_access.h"
#include "platform/temporary_name.h"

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

// Six letters or digits, as mkdtemp gives.
std::string RandomPart() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  FillRandomly(random, sizeof random);
  std::string part;
  for (unsigned char byte : random) part += kLetters[byte % (sizeof kLetters - 1)];
  return part;
}

}  // namespace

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

bool FolderPlace::Open(const std::string& destination) {
  SplitLast(destination, parentPath_, name_);
  parent_ = FolderHandle::Open(parentPath_);
  return parent_.IsOpen();
}

PathKind FolderPlace::Kind() const {
  struct stat info;
  if (!parent_.IsOpen()) return PathKind::Missing;
  if (::fstatat(parent_.Descriptor(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? PathKind::Missing : PathKind::Other;
  return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

std::string FolderPlace::PathOf(std::string_view name) const {
  return (parentPath_ == "/" ? "" : parentPath_) + "/" + std::string(name);
}

FolderHandle FolderPlace::MakeFolderBeside(std::string& name) const {
  if (!parent_.IsOpen()) return {};
  for (int tries = 0; tries < 100; ++tries) {
    name = "." + name_ + ".new-" + RandomPart();
    // The umask applies: an archive is for others to read as well.
    if (::mkdirat(parent_.Descriptor(), name.c_str(), 0777) == 0) return parent_.OpenFolder(name);
    if (errno != EEXIST) break;
  }
  name.clear();
  return {};
}

std::vector<std::string> FolderPlace::NamesAsBeside() const {
  const std::string prefix = "." + name_ + ".new-";
  std::vector<std::string> names;
  if (!parent_.IsOpen()) return names;
  for (FolderEntry& entry : parent_.Entries())
    if (entry.name.starts_with(prefix)) names.push_back(std::move(entry.name));
  return names;
}

int FolderPlace::PutInPlace(const std::string& staged, bool replacing) const {
  const int parent = parent_.Descriptor();
  if (::renameat2(parent, staged.c_str(), parent, name_.c_str(),
                  replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0)
    return errno;
  // The new name is in place; storing the folder that holds it makes it last.
  ::fsync(parent);
  return 0;
}

void FolderPlace::TakeOut(const std::string& staged) const {
  const int parent = parent_.Descriptor();
  if (::renameat2(parent, name_.c_str(), parent, staged.c_str(), RENAME_NOREPLACE) == 0)
    ::fsync(parent);
}

bool MakeFolder(const FolderHandle& root, const std::string& relative) {
  return ::mkdirat(root.Descriptor(), relative.c_str(), 0777) == 0;
}

NewFileResult WriteNewFile(const FolderHandle& root, const std::string& relative,
                           std::string_view bytes, int& error) {
  int fd;
  do {
    fd = ::openat(root.Descriptor(), relative.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return NewFileResult::NotCreated;
  }
  error = WriteAll(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error == 0 ? NewFileResult::Written : NewFileResult::NotStored;
}

bool StoreOnDisk(const FolderHandle& folder) { return ::syncfs(folder.Descriptor()) == 0; }

}  // namespace quorvel
