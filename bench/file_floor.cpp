// file_floor: the floor of writing an archive's files: the same folders and the same number of
// files of the same sizes as in FOLDER, created in a new folder DEST by THREADS threads (default
// 8), then sync. Prints the seconds it took with the sync, the files, the bytes, and the seconds
// until the last file was closed (what a run that does not sync compares with). FOLDER may also be a list of
// what a folder held, a line for each entry: "d PATH" for a folder, "f SIZE PATH" for a file
// (find FOLDER -mindepth 1 -printf '%y %s %P\n' gives one, the folders' sizes ignored), so that
// the folder can be removed before its floor is taken.
//
//   file_floor FOLDER|LIST DEST [THREADS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: file_floor FOLDER DEST [THREADS]\n");
    return 2;
  }
  const fs::path from = argv[1], to = argv[2];
  const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 8u;
  std::vector<fs::path> folders;
  std::vector<std::pair<fs::path, std::uintmax_t>> files;
  if (fs::is_regular_file(from)) {
    std::ifstream list(from);
    std::string kind, path;
    std::uintmax_t size = 0;
    while (list >> kind >> size && std::getline(list >> std::ws, path)) {
      if (kind == "d")
        folders.emplace_back(path);
      else if (kind == "f")
        files.emplace_back(path, size);
    }
  } else {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
      const fs::path relative = fs::relative(entry.path(), from);
      if (entry.is_directory())
        folders.push_back(relative);
      else if (entry.is_regular_file())
        files.emplace_back(relative, entry.file_size());
    }
  }
  // Parents before what they hold.
  std::sort(folders.begin(), folders.end());
  std::uintmax_t largest = 0, bytes = 0;
  for (const auto& file : files) {
    largest = std::max(largest, file.second);
    bytes += file.second;
  }
  const std::string filler(largest, 'x');

  ::sync();
  const auto start = std::chrono::steady_clock::now();
  fs::create_directory(to);
  for (const fs::path& folder : folders) fs::create_directory(to / folder);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, threads); ++t) {
    workers.emplace_back([&] {
      for (std::size_t k = next++; k < files.size(); k = next++) {
        const std::string path = (to / files[k].first).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, filler.data(), files[k].second) !=
                          static_cast<ssize_t>(files[k].second))
          failed = true;
        if (fd >= 0) ::close(fd);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double created =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::sync();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "file_floor: a file could not be written\n");
    return 1;
  }
  std::printf("%.3f %zu %ju %.3f\n", seconds, files.size(), bytes, created);
  return 0;
}
