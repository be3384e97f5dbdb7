#include "cli/arguments.h"

#include <getopt.h>

#include <optional>
#include <string_view>


namespace quorvel::cli {

namespace {

constexpr const char* kDefaultForumID = "NIF00123";

// False for an unknown name; "sorted" is the run without a type.
bool TypeFromName(const std::string& name, std::optional<TConvertType>& type) {
  // Names match exactly, case included. An unknown name leaves `type` as it was, while "sorted"
  // empties it, so an empty type is a real choice and cannot stand for "no -t given".
  if (name == "mail") type = TConvertType::ctMail;
  else if (name == "mbox") type = TConvertType::ctMbox;
  else if (name == "html") type = TConvertType::ctHtml;
  else if (name == "nifty") type = TConvertType::ctNifty;
  else if (name == "security") type = TConvertType::ctRemoveSecurity;
  else if (name == "sorted") type.reset();
  else return false;
  return true;
}

// The address an archive is served at, ending in "/", or nothing when it is no http(s) URL of
// a host (and a path) that can stand in a page and a sitemap as it is.
std::optional<std::string> BaseURLFrom(std::string url) {
  std::string scheme = url.substr(0, url.find("://"));
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if ((scheme != "http" && scheme != "https") || url.size() == scheme.size()) return std::nullopt;
  const std::size_t host = scheme.size() + 3;
  if (host >= url.size() || url[host] == '/') return std::nullopt;
  for (const char c : url) {
    // Printable ASCII but what cannot stand in a URL; a query or a fragment has no pages below.
    if (c <= ' ' || c >= 0x7F || std::string_view("\"<>\\^`{|}?#").find(c) != std::string_view::npos)
      return std::nullopt;
  }
  url.replace(0, scheme.size(), scheme);
  if (url.back() != '/') url += '/';
  return url;
}

}  // namespace

std::string UsageText() {
  // The raw literal ends at the first closing parenthesis directly followed by a double quote, so
  // the text must not contain that pair; "<>" in parentheses has them the other way round and is
  // fine.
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
      --title TEXT    html: the board's name (UTF-8) for the pages' titles and header
                      (default: the log's file name)
      --base-url URL  html: the http:// or https:// address the archive is served at; the
                      archive then also holds feed.xml (an Atom feed of the latest 50 posts)
                      and sitemap.xml
      --noindex       html: every page asks search engines not to index it
      --ext EXT       write each SOURCE to SOURCE with its extension replaced by EXT
                      (html: the folder of that name)
      --hide FILE     mbox, html: show the posts whose numbers FILE lists as deleted
                      ("この発言は削除されました"): each keeps its number, time and place in its
                      thread, nothing else of it is written; one number a line, leading zeros
                      allowed, "#" begins a comment; may be given more than once
      --open          open each result afterwards; --program PATH names the program
      --program PATH  the program that opens the results (default: the desktop's choice)
  -q, --quiet         print no log lines
  -h, --help          show this text
      --version       show the version

The log lines go to standard output, errors to standard error. Post times are shown in the
time zone of TZ; date and time separators and the sort order follow the user's locale.

Exit status: 0 converted; 1 the run failed after its cleanup (the destination is left as it
was) or the log lines could not be written; 2 bad usage, a failed path check, runs of one
batch that would meet, or a --hide FILE that cannot be read or holds a line that is no number
(nothing converted). With several sources the worst status.
)";
}

std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string& error) {
  Arguments parsed;
  parsed.run.ConvertType = TConvertType::ctMail;
  std::string forumID = kDefaultForumID;
  std::string total;
  std::vector<std::string> positional;

  // Every long option comes back as a value past the characters, so that a message can tell
  // the long word from a short option (getopt_long names the option only by that value).
  enum : int {
    kType = 256, kAddURL, kAdjustTitle, kForumID, kTotal, kEncoding, kOutputEncoding, kExt,
    kOpen, kProgram, kQuiet, kHelp, kVersion, kTitle, kBaseURL, kNoIndex, kHide
  };
  static const option kLongOptions[] = {
      {"type", required_argument, nullptr, kType},
      {"add-url", no_argument, nullptr, kAddURL},
      {"adjust-title", no_argument, nullptr, kAdjustTitle},
      {"forum-id", required_argument, nullptr, kForumID},
      {"total", required_argument, nullptr, kTotal},
      {"encoding", required_argument, nullptr, kEncoding},
      {"output-encoding", required_argument, nullptr, kOutputEncoding},
      {"ext", required_argument, nullptr, kExt},
      {"open", no_argument, nullptr, kOpen},
      {"program", required_argument, nullptr, kProgram},
      {"quiet", no_argument, nullptr, kQuiet},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"title", required_argument, nullptr, kTitle},
      {"base-url", required_argument, nullptr, kBaseURL},
      {"noindex", no_argument, nullptr, kNoIndex},
      {"hide", required_argument, nullptr, kHide},
      {nullptr, 0, nullptr, 0},
  };
  // getopt_long wants writable C strings and a program name before them.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.emplace_back("quorvel-convert");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // The option as the user wrote it, for messages: a short one by its character; a long one
  // (a value past the characters, or 0 for an unknown one) by the word getopt_long has just
  // passed, up to its "=".
  const auto written = [&](int option) -> std::string {
    if (option > 0 && option < 256) return std::string("-") + static_cast<char>(option);
    const std::string& word = words[static_cast<std::size_t>(optind - 1)];
    return option == 0 ? word : word.substr(0, word.find('='));
  };

  // "-" first: other words come back in their place, as 1, whatever POSIXLY_CORRECT says;
  // ":" then: a missing value comes back as ':', not as a message of getopt's own.
  opterr = 0;
  optind = 0;  // starts the scan afresh on every call
  int longIndex = -1;
  std::string text;
  bool archiveOption = false;  // one that only -t html takes
  for (int got; (got = getopt_long(argc, argv.data(), "-:t:aqh", kLongOptions, &longIndex)) != -1;
       longIndex = -1) {
    switch (got) {
      case 1: positional.emplace_back(optarg); break;
      case 'h':
      case kHelp: parsed.help = true; break;
      case kVersion: parsed.version = true; break;
      case 'q':
      case kQuiet: parsed.quiet = true; break;
      case 'a':
      case kAddURL: parsed.run.AddURL = true; break;
      case kAdjustTitle: parsed.run.AdjustTitle = true; break;
      case kOpen: parsed.run.OpenOutput = true; break;
      case 't':
      case kType:
        if (!TypeFromName(optarg, parsed.run.ConvertType)) {
          error = std::string("unknown type '") + optarg +
                  "' (mail, mbox, nifty, security or sorted) or html";
          return std::nullopt;
        }
        break;
      case kForumID: forumID = optarg; break;
      case kTotal: total = optarg; break;
      case kEncoding:
      case kOutputEncoding: {
        const auto page = CodePage::FromName(optarg);
        const bool output = got == kOutputEncoding;
        if (!page) {
          error = std::string(output ? "unknown output encoding '" : "unknown encoding '") +
                  optarg + "' (cp932, euc-jp or utf-8)";
          return std::nullopt;
        }
        if (output) parsed.run.OutputEncoding = *page;
        else parsed.run.CodePage = *page;
        break;
      }
      case kProgram: parsed.run.ProgramFile = optarg; break;
      case kTitle:
        parsed.run.SiteTitle = optarg;
        archiveOption = true;
        if (parsed.run.SiteTitle.empty() || !IsValidUtf8(parsed.run.SiteTitle)) {
          error = "--title needs a UTF-8 text";
          return std::nullopt;
        }
        break;
      case kBaseURL:
        if (auto url = BaseURLFrom(optarg)) {
          parsed.run.BaseURL = *url;
        } else {
          error = std::string("--base-url '") + optarg +
                  "' is no http:// or https:// address (of printable ASCII, without ? or #)";
          return std::nullopt;
        }
        archiveOption = true;
        break;
      case kNoIndex:
        parsed.run.NoIndex = true;
        archiveOption = true;
        break;
      case kHide: parsed.hideLists.emplace_back(optarg); break;
      case kExt:
        text = optarg;
        if (text.empty()) {
          error = "--ext needs an extension";
          return std::nullopt;
        }
        parsed.extension = text;
        break;
      case ':':
        error = "option " + written(optopt) + " needs a value";
        return std::nullopt;
      default:
        // A long switch given a value ("--quiet=1") is known but refused; anything else is
        // unknown.
        error = optopt >= 256 ? "option " + written(optopt) + " takes no value"
                              : "unknown option " + written(optopt);
        return std::nullopt;
    }
  }
  for (int rest = optind; rest < argc; ++rest) positional.push_back(words[static_cast<std::size_t>(rest)]);
  if (parsed.help || parsed.version) return parsed;
  if (parsed.run.ConvertType == TConvertType::ctMbox && parsed.run.OutputEncoding &&
      *parsed.run.OutputEncoding != CodePageId::Utf8) {
    error = "-t mbox is written in UTF-8 only; --output-encoding must be utf-8 or left out";
    return std::nullopt;
  }
  if (!parsed.hideLists.empty() && parsed.run.ConvertType != TConvertType::ctMbox &&
      parsed.run.ConvertType != TConvertType::ctHtml) {
    error = "--hide works with -t mbox and -t html only";
    return std::nullopt;
  }
  if (archiveOption && parsed.run.ConvertType != TConvertType::ctHtml) {
    error = "--title, --base-url and --noindex are options of -t html only";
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
