// transcode: times the conversion of a Shift-JIS mail text into UTF-8, the way the converter does
// it for `-t mail --output-encoding utf-8`.
//
//   transcode [PASSES] < MAIL_TEXT
//
// MAIL_TEXT is the output of `quorvel-convert -t mail` (for example the first 50 MB of it for
// the 1M-post log). The text is converted in one piece, then block by block (each mail block
// ends with its "." line) as the converter hands the blocks over; each is timed PASSES times
// (default 7) and the best is printed, with the bytes written and a hash of them, so that two
// builds can be compared for both speed and result.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "convert/transcoder.h"

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t HashOf(std::string_view bytes) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// The mail blocks of `text`: each up to and with its line ".\r\n" (the last one what is left).
std::vector<std::string_view> BlocksOf(std::string_view text) {
  std::vector<std::string_view> blocks;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n.\r\n", at);
    end = end == std::string_view::npos ? text.size() : end + 5;
    blocks.push_back(text.substr(at, end - at));
    at = end;
  }
  return blocks;
}

// Converts the pieces one after another, `passes` times, and returns the best time; `out` keeps
// the last pass's result.
double BestOf(int passes, quorvel::Transcoder& transcoder,
              const std::vector<std::string_view>& pieces, std::string& out,
              std::size_t& replaced) {
  double best = 1e9;
  for (int pass = 0; pass < passes; ++pass) {
    out.clear();
    replaced = 0;
    const auto start = Clock::now();
    for (const std::string_view piece : pieces) replaced += transcoder.Append(out, piece);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::atoi(argv[1]) : 7;
  if (passes < 1) {
    std::fprintf(stderr, "usage: transcode [PASSES] < MAIL_TEXT\n");
    return 2;
  }
  std::string text(std::istreambuf_iterator<char>(std::cin), {});
  if (text.empty()) {
    std::fprintf(stderr, "transcode: no text on standard input\n");
    return 2;
  }
  quorvel::Transcoder transcoder(quorvel::CodePageId::Cp932, quorvel::CodePageId::Utf8);
  std::string out;
  out.reserve(text.size() * 3 + 16);
  const std::vector<std::string_view> whole{text};
  const std::vector<std::string_view> blocks = BlocksOf(text);
  std::size_t replaced = 0;
  const double wholeTime = BestOf(passes, transcoder, whole, out, replaced);
  const std::uint64_t wholeHash = HashOf(out);
  const std::size_t wholeSize = out.size();
  const double blockTime = BestOf(passes, transcoder, blocks, out, replaced);
  std::printf("%zu bytes -> %zu, %zu replaced, hash %016llx\n", text.size(), wholeSize, replaced,
              static_cast<unsigned long long>(wholeHash));
  std::printf("one piece:      %.4f s  %.2f GB/s\n", wholeTime,
              static_cast<double>(text.size()) / wholeTime / 1e9);
  std::printf("%zu blocks: %.4f s  %.2f GB/s%s\n", blocks.size(), blockTime,
              static_cast<double>(text.size()) / blockTime / 1e9,
              HashOf(out) == wholeHash ? "" : "  (the blocks' result differs!)");
  return HashOf(out) == wholeHash ? 0 : 1;
}
