/*
 * Derives paths by plain string work on the last "/" and ".", without touching the disk.
 */
#include "convert/destination.h"

namespace quorvel {

std::string DeriveDestination(std::string_view source, std::string_view extension) {
  std::size_t slash = source.rfind('/');
  std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = source.rfind('.');
  // A dot before the last slash belongs to a folder: "logs.d/raw" with "html" gives
  // "logs.d/raw.html", not "logs.html".
  std::size_t stemEnd = (dot != std::string_view::npos && dot >= nameStart) ? dot : source.size();
  std::string destination(source.substr(0, stemEnd));
  destination += '.';
  destination += extension;
  return destination;
}

std::string FolderPart(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace quorvel
