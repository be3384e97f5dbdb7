#include "cli/batch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/arguments.h"
#include "archive/site_writer.h"
#include "cli/console_host.h"
#include "convert/conversion_run.h"
#include "convert/destination.h"
#include "convert/hidden_posts.h"
#include "platform/collation.h"
#include "platform/file_access.h"
#include "platform/launcher.h"
#include "platform/regional.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif

namespace quorvel::cli {

namespace {

// With several sources no run may write over another's source or another's result: the first
// would destroy a raw log before it is read, the second a result already written. A destination
// that is its own source is left to the run's own check, which refuses that run alone.
std::optional<std::string> ClashOfRuns(const std::vector<std::string>& sources,
                                       const std::vector<std::string>& destinations) {
  std::unordered_map<std::string, std::vector<std::size_t>> sourcesAt;
  for (std::size_t j = 0; j < sources.size(); ++j)
    for (const std::string& key : SameFileKeys(sources[j])) sourcesAt[key].push_back(j);

  std::unordered_map<std::string, std::size_t> destinationsAt;
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    for (const std::string& key : SameFileKeys(destinations[i])) {
      if (auto found = sourcesAt.find(key); found != sourcesAt.end()) {
        for (std::size_t j : found->second)
          if (j != i)
            return "the result of " + sources[i] + " would overwrite the source " + sources[j] +
                   "; nothing converted";
      }
      auto [earlier, added] = destinationsAt.emplace(key, i);
      if (!added)
        return sources[earlier->second] + " and " + sources[i] + " would both be written to " +
               destinations[i] + "; nothing converted";
    }
  }
  return std::nullopt;
}

// Standard output that lost lines makes the run fail as in other tools, with the system's
// reason. A reader that went away (`| head`) does not: SIGPIPE is ignored so that such a run
// goes on, the results on disk are whole, and the reader chose to read no more.
int StatusAfterOutput(int outputError, std::FILE* err, int status) {
  if (outputError == 0 || outputError == EPIPE) return status;
  std::fprintf(err, "quorvel-convert: write error on standard output: %s\n",
               std::strerror(outputError));
  return std::max(status, kExitFailed);
}

// For texts written without a host: the error of writing them out, or 0.
int FlushedOutputError(std::FILE* out) {
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  return errno != 0 ? errno : EIO;
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string error;
  auto parsed = ParseArguments(args, error);
  if (!parsed) {
    std::fprintf(err, "quorvel-convert: %s\nTry 'quorvel-convert --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (parsed->help || parsed->version) {
    std::fputs(parsed->help ? UsageText().c_str() : "quorvel-convert " QUORVEL_VERSION "\n", out);
    return StatusAfterOutput(FlushedOutputError(out), err, kExitConverted);
  }

  TConvertOptions base = parsed->run;
  // Every list is read before anything is written: a bad one stops the batch.
  if (!parsed->hideLists.empty()) {
    std::vector<std::int32_t> hidden;
    for (const std::string& path : parsed->hideLists) {
      auto numbers = ReadHideList(path, error);
      if (!numbers) {
        std::fprintf(err, "quorvel-convert: %s\n", error.c_str());
        return kExitUsage;
      }
      hidden.insert(hidden.end(), numbers->begin(), numbers->end());
    }
    std::sort(hidden.begin(), hidden.end());
    hidden.erase(std::unique(hidden.begin(), hidden.end()), hidden.end());
    base.HiddenPosts = std::move(hidden);
  }
  base.Separators = CurrentSeparators();
  base.CollationLocale = UserCollationLocale();
  base.TimeZoneBias = TimeZoneBias();

  std::vector<std::string> destinations;
  for (const std::string& source : parsed->sources)
    destinations.push_back(parsed->extension ? DeriveDestination(source, *parsed->extension)
                                             : parsed->destination);

  ConsoleHost host(out, err, parsed->quiet, ::isatty(::fileno(err)) == 1,
                   ::isatty(::fileno(out)) == 1);
  if (auto clash = ClashOfRuns(parsed->sources, destinations)) {
    host.ShowError(*clash, FocusTarget::Unchanged);
    return StatusAfterOutput(host.FinishOutput(), err, kExitUsage);
  }

  SystemResultOpener opener;
  int worst = kExitConverted;
  for (std::size_t i = 0; i < parsed->sources.size(); ++i) {
    TConvertOptions options = base;
    options.SrcFile = parsed->sources[i];
    options.DstFile = destinations[i];
    RunOutcome outcome =
        ExecuteConversion(host, [&] { return options; }, opener, archive::MakeArchiveWriter);
    int status = outcome == RunOutcome::Converted ? kExitConverted
                 : outcome == RunOutcome::Failed  ? kExitFailed
                                                  : kExitUsage;
    worst = std::max(worst, status);
  }
  return StatusAfterOutput(host.FinishOutput(), err, worst);
}

}  // namespace quorvel::cli
