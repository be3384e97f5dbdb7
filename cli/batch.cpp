#include "cli/batch.h"

#include <unistd.h>

#include <algorithm>

#include "cli/arguments.h"
#include "cli/console_host.h"
#include "convert/conversion_run.h"
#include "convert/destination.h"
#include "platform/collation.h"
#include "platform/launcher.h"
#include "platform/regional.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif

namespace quorvel::cli {

int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::string error;
  auto parsed = ParseArguments(args, error);
  if (!parsed) {
    std::fprintf(err, "quorvel-convert: %s\nTry 'quorvel-convert --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (parsed->help) {
    std::fputs(UsageText().c_str(), out);
    return kExitConverted;
  }
  if (parsed->version) {
    std::fputs("quorvel-convert " QUORVEL_VERSION "\n", out);
    return kExitConverted;
  }

  TConvertOptions base = parsed->run;
  base.Separators = CurrentSeparators();
  base.CollationLocale = UserCollationLocale();

  ConsoleHost host(out, err, parsed->quiet, ::isatty(::fileno(err)) == 1,
                   ::isatty(::fileno(out)) == 1);
  SystemResultOpener opener;
  int worst = kExitConverted;
  for (const std::string& source : parsed->sources) {
    TConvertOptions options = base;
    options.SrcFile = source;
    options.DstFile =
        parsed->extension ? DeriveDestination(source, *parsed->extension) : parsed->destination;
    RunOutcome outcome = ExecuteConversion(host, [&] { return options; }, opener);
    int status = outcome == RunOutcome::Converted ? kExitConverted
                 : outcome == RunOutcome::Failed  ? kExitFailed
                                                  : kExitUsage;
    worst = std::max(worst, status);
  }
  std::fflush(out);
  return worst;
}

}  // namespace quorvel::cli
