// Saving ahead: a pass that writes its finished lines to the file while it works must leave the
// file that one save of the whole list at the end makes. Each input is run three ways: with a
// saver that writes ahead, as a run does; with a saver that cannot begin while the pass works
// (its folder is made only before the save), so that the whole list is saved at the end; and
// with no saver. Input: two bytes of options, then the log.
//   byte 0: bits 0-2 type (mail, nifty, security, none, mbox, mbox, mail, security), bits 3-4
//           the log's code page (cp932, euc-jp, utf-8, cp932), bits 5-6 the output encoding
//           (the log's, cp932, euc-jp, utf-8), bit 7 AddURL
//   byte 1: bits 0-1 worker threads (0 lets the list's length decide), bit 2 AdjustTitle, bit 3
//           a total post count; bits 4-7 0xF adds short posts past one batch of the post passes,
//           0xE past one batch of the security pass and of the saver's conversion (such inputs
//           take a second, so they are kept rare)
// Checks: the same bytes in both files, the same log, status line, failure and count of replaced
// characters; the file is the list's lines converted, or its blocks, each with its line end; no
// saver leaves the list as a saver that could not begin; a save into a missing folder is
// reported; an mbox file that the pass finished reads as one valid message per post, with the
// posts' numbers and Message-IDs that count the posts of each number.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "convert/date_time.h"
#include "convert/errors.h"
#include "convert/line_list.h"
#include "convert/integer_text.h"
#include "convert/line_saver.h"
#include "convert/options.h"
#include "convert/post_pass.h"
#include "convert/output_form.h"
#include "convert/records.h"
#include "convert/run_host.h"
#include "convert/security.h"
#include "convert/transcoder.h"
#include "fuzz/mbox_reader.h"
#include "fuzz/pass_host.h"
#include "fuzz/print_bytes.h"
#include "platform/code_page.h"
#include "platform/file_access.h"

namespace {

using namespace quorvel;

std::string gFolder;
const char* gType = "";

[[noreturn]] void Fail(const char* what, std::string_view got = {}, std::string_view expected = {}) {
  std::fprintf(stderr, "save_ahead_fuzz [%s]: %s\n", gType, what);
  if (!got.empty() || !expected.empty()) {
    PrintBytes("got", got.substr(0, 4096));
    PrintBytes("expected", expected.substr(0, 4096));
  }
  std::abort();
}


std::string Joined(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e + "\n";
  return text;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  PassHost host{[](const char* what, std::string_view detail) { Fail(what, detail); }};
  std::string failure;  // the message of what the pass threw; empty for none
  bool failed = false;
};

void RunPass(LineList& lines, const TConvertOptions& options, LineListSaver* saveAhead, Outcome& outcome) {
  TLogRecord fields;
  try {
    if (options.ConvertType == TConvertType::ctRemoveSecurity)
      RemoveSecurityInfo(lines, fields, options, outcome.host, saveAhead);
    else
      ConvertPosts(lines, fields, options, outcome.host, saveAhead);
  } catch (const std::exception& error) {
    outcome.failed = true;
    outcome.failure = error.what();
  }
}

void CheckSameOutcome(const Outcome& got, const Outcome& expected, const char* how) {
  if (got.failed != expected.failed || got.failure != expected.failure) {
    std::fprintf(stderr, "  %s\n", how);
    Fail("the pass failed otherwise", got.failure, expected.failure);
  }
  if (got.host.log != expected.host.log) {
    std::fprintf(stderr, "  %s\n", how);
    Fail("the log differs", Joined(got.host.log), Joined(expected.host.log));
  }
  if (got.host.status != expected.host.status) {
    std::fprintf(stderr, "  %s\n", how);
    Fail("the status line differs", Joined(got.host.status), Joined(expected.host.status));
  }
}

// The five-digit numbers of the posts, as the messages carry them: an mbox cuts its lines at
// every "<>", so a lead byte before one takes no separator.
std::vector<std::string> PostNumbers(const std::vector<std::string>& input, const CodePage& page) {
  TLogRecord fields;
  std::vector<std::string> numbers;
  std::size_t hidden = 0;
  for (const std::string& line : input) {
    const std::size_t count = SplitRecord(line, fields, page, SeparatorWalk::AtEveryPair, hidden);
    if (!IsValidRecord(fields, count)) continue;
    numbers.push_back(OracleFiveDigits(ParseIntegerText(fields[field::Number]).value_or(0)));
  }
  return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Saves are flushed to disk: in memory (/dev/shm) that costs nothing.
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && *tmp != '\0'        ? tmp
                           : access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm"
                                                                  : "/tmp";
  std::string pattern = base + "/quorvel-save-ahead-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("save_ahead_fuzz: mkdtemp");
    std::abort();
  }
  gFolder = pattern;
  std::atexit([] {
    unlink((gFolder + "/ahead.out").c_str());
    unlink((gFolder + "/later/whole.out").c_str());
    rmdir((gFolder + "/later").c_str());
    rmdir(gFolder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t first = data[0];
  const std::uint8_t second = data[1];
  static constexpr TConvertType kTypes[] = {TConvertType::ctMail, TConvertType::ctNifty,
                                            TConvertType::ctRemoveSecurity, TConvertType::ctMail,
                                            TConvertType::ctMbox, TConvertType::ctMbox,
                                            TConvertType::ctMail, TConvertType::ctRemoveSecurity};
  static constexpr const char* kTypeNames[] = {"mail", "nifty", "security", "none",
                                               "mbox", "mbox", "mail", "security"};
  TConvertOptions options;
  options.ConvertType = kTypes[first & 7];
  if ((first & 7) == 3) options.ConvertType.reset();
  gType = kTypeNames[first & 7];
  static constexpr CodePageId kPages[] = {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8,
                                          CodePageId::Cp932};
  options.CodePage = kPages[(first >> 3) & 3];
  if (const unsigned encoding = (first >> 5) & 3; encoding != 0 && options.ConvertType != TConvertType::ctMbox)
    options.OutputEncoding = kPages[encoding - 1];
  options.AddURL = (first & 128) != 0;
  options.WorkerThreads = second & 3;
  options.AdjustTitle = (second & 4) != 0;
  options.ForumID = "NIF00123";
  options.Total = (second & 8) != 0 ? "12" : "";
  options.SrcFile = "board.log";
  options.TimeZoneBias = -540;  // Japan's standard time, as the worked examples use

  std::string log(reinterpret_cast<const char*>(data) + 2, size - 2);
  // Past a batch: the posts' passes build 16,384 lines at a time, the security pass and the
  // saver's conversion take 32,768. Short posts after the log's lines fill the list up; their
  // numbers sort them after the log's posts of lower numbers, so that the batches meet among
  // them.
  const std::size_t wanted = (second >> 4) == 0xE ? 32768 + 300 : (second >> 4) == 0xF ? 16384 + 300 : 0;
  {
    LineList counted;
    LoadLog(log, counted, options.CodePage);
    if (counted.Count() < wanted && !log.empty() && !log.ends_with('\n') && !log.ends_with('\r'))
      log += "\r\n";
    for (std::size_t k = counted.Count(); k < wanted; ++k)
      log += std::to_string(90000 + k) + "<>0<><>s<><><>n<><>b<>1000000000<><><><><><>\r\n";
  }
  LineList loaded;
  LoadLog(log, loaded, options.CodePage);
  const std::vector<std::string> input(loaded.Entries().begin(), loaded.Entries().end());
  const OutputForm form = OutputFormOf(options);

  // Written ahead while the pass works, the rest at the end.
  const std::string aheadPath = gFolder + "/ahead.out";
  Outcome ahead;
  std::size_t aheadReplaced = 0;
  {
    LineList lines;
    LoadLog(log, lines, options.CodePage);
    LineListSaver saver(aheadPath);
    saver.SetForm(form, options.WorkerThreads);
    RunPass(lines, options, &saver, ahead);
    saver.Finish(lines);
    aheadReplaced = saver.Replaced();
  }
  // Nothing written ahead: the destination's folder is missing while the pass works, so the
  // saver cannot begin; it is made before the cleanup saves the whole list at once.
  const std::string laterFolder = gFolder + "/later";
  const std::string wholePath = laterFolder + "/whole.out";
  Outcome whole;
  std::size_t wholeReplaced = 0;
  std::vector<std::string> passed;
  {
    LineList lines;
    LoadLog(log, lines, options.CodePage);
    LineListSaver saver(wholePath);
    saver.SetForm(form, options.WorkerThreads);
    RunPass(lines, options, &saver, whole);
    if (saver.Begun() || saver.LinesWrittenAhead() != 0) Fail("a saver without its folder began");
    passed.assign(lines.Entries().begin(), lines.Entries().end());
    if (mkdir(laterFolder.c_str(), 0700) != 0) Fail("cannot make the destination's folder");
    saver.Finish(lines);
    wholeReplaced = saver.Replaced();
  }
  CheckSameOutcome(ahead, whole, "written ahead against saved whole");
  const std::string aheadBytes = ReadWhole(aheadPath);
  const std::string wholeBytes = ReadWhole(wholePath);
  unlink(wholePath.c_str());
  rmdir(laterFolder.c_str());
  if (aheadBytes != wholeBytes) Fail("writing ahead gave other bytes than one save at the end", aheadBytes, wholeBytes);
  if (aheadReplaced != wholeReplaced) {
    std::fprintf(stderr, "  replaced %zu written ahead, %zu saved whole\n", aheadReplaced, wholeReplaced);
    Fail("the count of replaced characters differs");
  }

  // The file by a rule of its own: the lines the pass left, each followed by the line end, the
  // lines in the log's code page converted and the blocks as they are. Only a failed pass leaves
  // both kinds, and where they meet is not told here.
  const bool blocksLeft = options.ConvertType.has_value() && options.ConvertType != TConvertType::ctRemoveSecurity;
  if (!(blocksLeft && whole.failed)) {
    Transcoder transcoder(form.From, form.To);
    std::string expected;
    for (const std::string& entry : passed) {
      if (form.Converts() && !blocksLeft)
        transcoder.Append(expected, entry);
      else
        expected += entry;
      expected += form.LineEnd;
    }
    if (wholeBytes != expected) Fail("the file is not the list's lines in the file's form", wholeBytes, expected);
  }

  // No saver at all: the pass leaves the list as with a saver that could not begin, and a save
  // into a folder that is missing is reported. Long lists are spared this third pass.
  if (wanted == 0) {
    LineList lines;
    LoadLog(log, lines, options.CodePage);
    Outcome alone;
    RunPass(lines, options, nullptr, alone);
    CheckSameOutcome(alone, whole, "no saver against a saver that could not begin");
    const std::vector<std::string> kept(lines.Entries().begin(), lines.Entries().end());
    if (kept != passed) Fail("a saver that could not begin changed what the list holds", Joined(passed), Joined(kept));
    const std::string missing = gFolder + "/missing/out";
    LineListSaver saver(missing);
    saver.SetForm(form, options.WorkerThreads);
    bool reported = false;
    try {
      saver.Finish(lines);
    } catch (const FileCreateError&) {
      reported = true;
    }
    if (!reported) Fail("Finish did not report the file it could not make");
    if (IsExistingFile(missing)) Fail("a file that could not be made exists");
  }

  // A finished mbox pass: one valid message per post.
  if (options.ConvertType == TConvertType::ctMbox && !whole.failed) {
    std::vector<MboxMessage> messages;
    if (std::string fault = ReadMbox(wholeBytes, messages); !fault.empty()) Fail(fault.c_str(), wholeBytes);
    std::vector<std::string> numbers = PostNumbers(input, CodePage::Get(options.CodePage));
    if (messages.size() != numbers.size()) {
      std::fprintf(stderr, "  %zu messages, %zu posts\n", messages.size(), numbers.size());
      Fail("the mbox file does not hold one message per post", wholeBytes);
    }
    // The n-th message of a number has the Message-ID suffix ".n" from the second on; all have
    // the log's one domain.
    const std::string* firstId = messages.empty() ? nullptr : messages[0].Header("Message-ID");
    const std::string domain = firstId == nullptr ? "" : firstId->substr(firstId->find('@') + 1, firstId->size() - firstId->find('@') - 2);
    if (!messages.empty() && (!domain.starts_with("board-log.") || !domain.ends_with(".invalid")))
      Fail("the Message-IDs' domain is not the log's", domain);
    std::map<std::string, std::size_t> seen;
    std::vector<std::string> written;
    for (const MboxMessage& message : messages) {
      const std::string* number = message.Header("X-Post-Number");
      if (number == nullptr || number->size() < 2) Fail("a message has no X-Post-Number", message.text);
      const std::string bare = number->substr(1);
      written.push_back(bare);
      const std::size_t before = seen[bare]++;
      const std::string id = " <" + bare.substr(0, 16) + (before > 0 ? "." + std::to_string(before + 1) : "") +
                             "@" + domain + ">";
      if (*message.Header("Message-ID") != id) Fail("a Message-ID does not count the posts of its number", *message.Header("Message-ID"), id);
    }
    std::sort(numbers.begin(), numbers.end());
    std::sort(written.begin(), written.end());
    if (numbers != written) Fail("the messages do not carry the posts' numbers", Joined(written), Joined(numbers));
  }
  return 0;
}
