#include "cli/arguments.h"


namespace quorvel::cli {

namespace {

constexpr const char* kDefaultForumID = "NIF00123";

// False for an unknown name; "sorted" is the run without a type.
bool TypeFromName(const std::string& name, std::optional<TConvertType>& type) {
  if (name == "mail") type = TConvertType::ctMail;
  else if (name == "mbox") type = TConvertType::ctMbox;
  else if (name == "html") type = TConvertType::ctHtml;
  else if (name == "nifty") type = TConvertType::ctNifty;
  else if (name == "security") type = TConvertType::ctRemoveSecurity;
  else if (name == "sorted") type.reset();
  else return false;
  return true;
}

}  // namespace

std::string UsageText() {
  return R"(Usage: quorvel-convert [OPTIONS] SOURCE DEST
       quorvel-convert [OPTIONS] --ext EXT SOURCE...   each destination derived from its source

Converts the raw log of a bulletin board (one post per line, fields separated by "<>") into
an e-mail style text, a forum meeting-room log, or a raw log without passwords and IP addresses.

  -t, --type TYPE     mail (default), mbox, nifty, security, sorted (no type: the normalised,
                      sorted log), html; mbox: one message per post, UTF-8, for mail programs;
                      html: DEST is a folder, a web archive of threads, months and search that
                      opens from the folder (an existing DEST is replaced only when it is such
                      an archive)
  -a, --add-url       mail, nifty, html: add the poster's e-mail and URL; security: keep them
      --adjust-title  nifty: cut the name to 16 bytes and the subject to 40
      --forum-id ID   nifty: the common forum ID (default NIF00123)
      --total TEXT    nifty: the total post count (default empty: each post's own number)
      --encoding ENC  the log's code page: cp932 (default), euc-jp, utf-8
      --output-encoding ENC
                      the code page of the result: cp932, euc-jp, utf-8 (default: the log's);
                      characters it cannot hold become "?" (mbox: utf-8 only)
      --ext EXT       write each SOURCE to SOURCE with its extension replaced by EXT
                      (html: the folder of that name)
      --open          open each result afterwards; --program PATH names the program
      --program PATH  the program that opens the results (default: the desktop's choice)
  -q, --quiet         print no log lines
  -h, --help          show this text
      --version       show the version

The log lines go to standard output, errors to standard error. Post times are shown in the
time zone of TZ; date and time separators and the sort order follow the user's locale.

Exit status: 0 converted; 1 the run failed after its cleanup (the destination is left as it
was) or the log lines could not be written; 2 bad usage, a failed path check, or runs
of one batch that would meet (nothing converted). With several sources the worst status.
)";
}

std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string& error) {
  Arguments parsed;
  parsed.run.ConvertType = TConvertType::ctMail;
  std::string forumID = kDefaultForumID;
  std::string total;
  std::vector<std::string> positional;

  std::size_t i = 0;
  // The value of an option: after "=" in the same word, else the next word.
  auto value = [&](const std::string& option, const std::optional<std::string>& inline_,
                   std::string& out) {
    if (inline_) {
      out = *inline_;
      return true;
    }
    if (i + 1 >= args.size()) {
      error = "option " + option + " needs a value";
      return false;
    }
    out = args[++i];
    return true;
  };

  bool optionsEnded = false;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inline_;
    if (arg.starts_with("--")) {
      std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inline_ = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2 && (arg[1] == 't')) {
      name = arg.substr(0, 2);  // -tmail
      inline_ = arg.substr(2);
    }

    std::string text;
    const bool isFlag = name == "-h" || name == "--help" || name == "--version" || name == "-q" ||
                        name == "--quiet" || name == "-a" || name == "--add-url" ||
                        name == "--adjust-title" || name == "--open";
    if (isFlag && inline_) {
      error = "option " + name + " takes no value";
      return std::nullopt;
    }
    if (name == "-h" || name == "--help") {
      parsed.help = true;
    } else if (name == "--version") {
      parsed.version = true;
    } else if (name == "-q" || name == "--quiet") {
      parsed.quiet = true;
    } else if (name == "-a" || name == "--add-url") {
      parsed.run.AddURL = true;
    } else if (name == "--adjust-title") {
      parsed.run.AdjustTitle = true;
    } else if (name == "--open") {
      parsed.run.OpenOutput = true;
    } else if (name == "-t" || name == "--type") {
      if (!value(name, inline_, text)) return std::nullopt;
      if (!TypeFromName(text, parsed.run.ConvertType)) {
        error = "unknown type '" + text +
                "' (mail, mbox, nifty, security or sorted) or html";
        return std::nullopt;
      }
    } else if (name == "--forum-id") {
      if (!value(name, inline_, forumID)) return std::nullopt;
    } else if (name == "--total") {
      if (!value(name, inline_, total)) return std::nullopt;
    } else if (name == "--encoding") {
      if (!value(name, inline_, text)) return std::nullopt;
      auto page = CodePage::FromName(text);
      if (!page) {
        error = "unknown encoding '" + text + "' (cp932, euc-jp or utf-8)";
        return std::nullopt;
      }
      parsed.run.CodePage = *page;
    } else if (name == "--output-encoding") {
      if (!value(name, inline_, text)) return std::nullopt;
      auto page = CodePage::FromName(text);
      if (!page) {
        error = "unknown output encoding '" + text + "' (cp932, euc-jp or utf-8)";
        return std::nullopt;
      }
      parsed.run.OutputEncoding = *page;
    } else if (name == "--program") {
      if (!value(name, inline_, parsed.run.ProgramFile)) return std::nullopt;
    } else if (name == "--ext") {
      if (!value(name, inline_, text)) return std::nullopt;
      if (text.empty()) {
        error = "--ext needs an extension";
        return std::nullopt;
      }
      parsed.extension = text;
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  if (parsed.help || parsed.version) return parsed;
  if (parsed.run.ConvertType == TConvertType::ctMbox && parsed.run.OutputEncoding &&
      *parsed.run.OutputEncoding != CodePageId::Utf8) {
    error = "-t mbox is written in UTF-8 only; --output-encoding must be utf-8 or left out";
    return std::nullopt;
  }
  if (parsed.run.ConvertType == TConvertType::ctHtml && parsed.run.OutputEncoding &&
      *parsed.run.OutputEncoding != CodePageId::Utf8) {
    error = "-t html is written in UTF-8 only; --output-encoding must be utf-8 or left out";
    return std::nullopt;
  }

  // The texts that go into the output are written in the log's code page.
  const CodePage& page = CodePage::Get(parsed.run.CodePage);
  auto encodedID = page.Encode(forumID);
  auto encodedTotal = page.Encode(total);
  if (!encodedID || !encodedTotal) {
    error = std::string("--forum-id and --total must be UTF-8 text that ") +
            std::string(page.Name()) + " can hold";
    return std::nullopt;
  }
  parsed.run.ForumID = *encodedID;
  parsed.run.Total = *encodedTotal;

  if (parsed.extension) {
    if (positional.empty()) {
      error = "no SOURCE given";
      return std::nullopt;
    }
    parsed.sources = positional;
  } else {
    if (positional.size() != 2) {
      error = positional.size() < 2 ? "SOURCE and DEST are needed"
                                    : "too many arguments (several sources need --ext)";
      return std::nullopt;
    }
    parsed.sources = {positional[0]};
    parsed.destination = positional[1];
  }
  return parsed;
}

}  // namespace quorvel::cli
