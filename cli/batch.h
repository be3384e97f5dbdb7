// quorvel-convert as a whole: parse, run each source, return the exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quorvel::cli {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace quorvel::cli
