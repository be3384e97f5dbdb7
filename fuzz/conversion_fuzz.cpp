// A whole conversion of a log in memory, as a run does it between loading and saving, in every
// type. Input: two bytes of options, then the log.
//   byte 0: bits 0-1 type (mail, meeting room, security, none), bit 2 AddURL, bit 3 AdjustTitle,
//           bits 4-5 code page (cp932, euc-jp, utf-8, cp932), bit 6 ja_JP collation instead of
//           the root one, bit 7 a total post count
//   byte 1: bits 0-1 worker threads (0 lets the list's length decide), bit 2 the lines stored
//           as copies, last line first, instead of loaded in order into one buffer
// What must hold for any log is checked against the input lines: posts are the lines that
// IsValidRecord accepts, and the expected order is the sort's own comparison.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/date_time.h"
#include "convert/errors.h"
#include "convert/html_decode.h"
#include "convert/integer_text.h"
#include "convert/line_list.h"
#include "convert/mail.h"
#include "convert/nifty.h"
#include "convert/options.h"
#include "convert/post_pass.h"
#include "convert/post_entry.h"
#include "convert/post_collation.h"
#include "convert/records.h"
#include "convert/run_host.h"
#include "convert/security.h"
#include "fuzz/pass_host.h"
#include "fuzz/print_bytes.h"
#include "platform/code_page.h"
#include "platform/file_access.h"

namespace {

using namespace quorvel;

const char* gType = "";

[[noreturn]] void Fail(const char* what, std::string_view got = {}, std::string_view expected = {}) {
  std::fprintf(stderr, "conversion_fuzz [%s]: %s\n", gType, what);
  if (!got.empty() || !expected.empty()) {
    PrintBytes("got", got);
    PrintBytes("expected", expected);
  }
  std::abort();
}

void Check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) Fail(what, detail);
}


std::vector<std::string> CountDown(std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t i = count; i-- > 0;) texts.push_back(std::to_string(i));
  return texts;
}

// The "<>" of a line found byte by byte, each where the one before ends.
std::size_t PlainSeparators(std::string_view line) {
  std::size_t found = 0;
  for (std::size_t p = line.find("<>"); p != std::string_view::npos; p = line.find("<>", p + 2))
    ++found;
  return found;
}

// Whether the text's last character lacks bytes: it then takes what follows it. Only in
// Shift-JIS does a character take a following "<".
bool EndsInsideCharacter(std::string_view text, const CodePage& page) {
  if (page.Id() != CodePageId::Cp932) return false;
  bool open = false;
  for (std::size_t p = 0; p < text.size(); p += page.CharLengthAt(text, p))
    open = p + page.CharLength(static_cast<unsigned char>(text[p])) > text.size();
  return open;
}

void CheckSecurity(const std::vector<std::string>& input, const LineList& lines,
                   const TConvertOptions& options, const PassHost& host) {
  const CodePage& page = CodePage::Get(options.CodePage);
  Check(lines.Count() == input.size(), "the security pass changed the number of lines");
  std::vector<std::string> expectedLog;
  TLogRecord fields, outFields;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const std::string_view out = lines[i];
    const std::size_t count = SplitRecord(input[i], fields, page);
    const std::size_t plain = PlainSeparators(input[i]);
    Check(page.Id() == CodePageId::Cp932 || count == (input[i].empty() ? 0 : plain + 1),
          "a separator did not split in a code page where every one does", input[i]);
    const std::string number = "  " + std::to_string(i + 1) + " 行目は";
    if (!IsValidRecord(fields, count)) {
      if (out != input[i]) Fail("a line that is no post was changed", out, input[i]);
      if (plain > 0)
        expectedLog.push_back(number + "発言ではないため、パスワードとＩＰアドレスを除去していません");
      continue;
    }
    if (count != plain + 1)
      expectedLog.push_back(number + "区切りの <> が全角文字の一部とみなされたため、"
                                     "パスワードとＩＰアドレスが残っているおそれがあります");
    else if (count > RecordFieldCount + 1 || (count == RecordFieldCount + 1 && !fields[16].empty()))
      expectedLog.push_back(number + "項目が 16 個より多いため、パスワードとＩＰアドレスが残っているおそれがあります");
    std::string expected;
    for (std::size_t f = 0; f < RecordFieldCount; ++f) {
      const bool emptied = f == field::Password || f == field::Address ||
                           (!options.AddURL && (f == field::EMail || f == field::URL));
      if (!emptied) expected += fields[f];
      expected += "<>";
    }
    if (out != expected) Fail("a post line was not rewritten to its kept fields", out, expected);
    // Read again, the line has its 16 fields with the removed ones empty; only a last field
    // that ends inside a character takes the final separator with it.
    const std::size_t outCount = SplitRecord(out, outFields, page);
    const bool open = EndsInsideCharacter(fields[15], page);
    Check(outCount == (open ? RecordFieldCount : RecordFieldCount + 1),
          "a rewritten post line does not have 16 fields", out);
    Check(open || outFields[RecordFieldCount].empty(), "a rewritten post line has text after its 16 fields", out);
    Check(outFields[field::Password].empty() && outFields[field::Address].empty(),
          "a rewritten post line keeps its password or address", out);
    if (!options.AddURL)
      Check(outFields[field::EMail].empty() && outFields[field::URL].empty(),
            "a rewritten post line keeps its e-mail or URL", out);
    else
      Check(outFields[field::EMail] == fields[field::EMail] && outFields[field::URL] == fields[field::URL],
            "a rewritten post line lost its e-mail or URL", out);
    Check(IsValidRecord(outFields, outCount), "a rewritten post line is no post", out);
  }
  // The first 20 named, then how many more.
  if (expectedLog.size() > 20) {
    const std::size_t more = expectedLog.size() - 20;
    expectedLog.resize(20);
    expectedLog.push_back("  ほかに " + std::to_string(more) +
                          " 行、パスワードとＩＰアドレスが残っているおそれのある行があります");
  }
  if (host.log != expectedLog) {
    std::string got, expected;
    for (const std::string& e : host.log) got += e + "\n";
    for (const std::string& e : expectedLog) expected += e + "\n";
    Fail("the log does not name exactly the lines that may keep a secret", got, expected);
  }
  if (host.status != CountDown(input.size())) Fail("the status line does not count down");
}

struct Post {
  std::string normalized;
  std::optional<std::int32_t> time;
  std::int32_t number = 0;
  std::string block;  // for a post time that is an integer text
};

std::string BlockOf(const TLogRecord& fields, const std::string& number, const std::string& parent,
                    std::int32_t time, const TConvertOptions& options) {
  const CodePage& page = CodePage::Get(options.CodePage);
  TPostEntry post;
  post.Number = number;
  post.Parent = TextToIntDef(fields[field::Parent], 0) != 0 ? std::string_view(parent) : std::string_view();
  post.Subject = HTMLDecode(fields[field::Subject], page);
  post.EMail = fields[field::EMail];
  post.URL = fields[field::URL];
  post.Name = HTMLDecode(fields[field::Name], page);
  post.Body = HTMLDecode(fields[field::Body], page);
  post.PostTime = time_tToDateTime(time, TimeBaseForBias(options.TimeZoneBias));
  if (*options.ConvertType == TConvertType::ctMail)
    return WriteMailBlock(post, options.AddURL, options.Separators);
  NiftyOptions nifty;
  nifty.ForumID = options.ForumID;
  nifty.Total = options.Total;
  nifty.AdjustTitle = options.AdjustTitle;
  nifty.AddURL = options.AddURL;
  nifty.Separators = options.Separators;
  nifty.Page = &page;
  return WriteNiftyBlock(post, nifty);
}

void CheckPosts(const std::vector<std::string>& input, const LineList& lines,
                const TConvertOptions& options, const PassHost& host, std::exception_ptr failure) {
  const CodePage& page = CodePage::Get(options.CodePage);
  const bool blocks = options.ConvertType.has_value();

  // The posts as normalising makes them: five-digit numbers, fields 0 to 15 joined. The posts
  // whose separators the walk took into characters are named first, in line order.
  std::vector<Post> posts;
  std::vector<std::string> expectedLog;
  TLogRecord fields;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const std::string& line = input[i];
    const std::size_t count = SplitRecord(line, fields, page);
    if (!IsValidRecord(fields, count)) continue;
    if (count != PlainSeparators(line) + 1)
      expectedLog.push_back("  " + std::to_string(i + 1) +
                            " 行目は区切りの <> が全角文字の一部とみなされたため、"
                            "パスワードとＩＰアドレスが残っているおそれがあります");
    Post post;
    post.number = ParseIntegerText(fields[field::Number]).value_or(0);
    const std::string number = OracleFiveDigits(post.number);
    const std::string parent = OracleFiveDigits(TextToIntDef(fields[field::Parent], 0));
    post.normalized = number + "<>" + parent + "<>";
    for (std::size_t f = 2; f < RecordFieldCount; ++f) post.normalized.append(fields[f]).append("<>");
    post.time = ParseIntegerText(fields[field::PostTime]);
    if (blocks && post.time) post.block = BlockOf(fields, number, parent, *post.time, options);
    posts.push_back(std::move(post));
  }

  // The expected order, by the sort's comparison: the leading numbers where they decide, else
  // the collation. Where they decide, they must give the collation's answer.
  const PostLineOrder order(options.CollationLocale, page);
  auto less = [&](const Post& a, const Post& b) {
    if (auto decided = CompareLeadingNumbers(a.normalized, b.normalized)) return *decided < 0;
    return order.Compare(a.normalized, b.normalized) < 0;
  };
  auto checkNumbersAgree = [&](const Post& a, const Post& b) {
    const std::optional<int> decided = CompareLeadingNumbers(a.normalized, b.normalized);
    if (!decided) return;
    const int collated = order.Compare(a.normalized, b.normalized);
    if ((*decided < 0) != (collated < 0) || (*decided > 0) != (collated > 0)) {
      std::fprintf(stderr, "  leading numbers: %d, collation: %d\n", *decided, collated);
      PrintBytes("first line", a.normalized);
      PrintBytes("second line", b.normalized);
      Fail("the leading numbers decide against the collation");
    }
  };
  if (posts.size() <= 12) {
    for (const Post& a : posts)
      for (const Post& b : posts) checkNumbersAgree(a, b);
  }
  std::stable_sort(posts.begin(), posts.end(), less);
  for (std::size_t k = 1; k < posts.size(); ++k) checkNumbersAgree(posts[k - 1], posts[k]);

  const bool anyTimeless =
      std::any_of(posts.begin(), posts.end(), [](const Post& p) { return !p.time; });
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const IntegerConvertError&) {
      if (!anyTimeless) Fail("an integer error with every post time an integer text");
    } catch (const std::exception& error) {
      Fail("the pass threw", error.what());
    }
  } else if (anyTimeless) {
    Fail("a post time that is no integer text did not end the pass");
  }

  const std::vector<std::string_view>& out = lines.Entries();
  if (out.size() != posts.size()) {
    std::fprintf(stderr, "  %zu lines out, %zu posts\n", out.size(), posts.size());
    Fail("the output does not hold one entry per post");
  }

  // With a type, the blocks come first, up to the post that ended the pass; blocks have line
  // breaks, normalised lines none.
  std::size_t finished = out.size();
  if (blocks) {
    finished = 0;
    while (finished < out.size() && out[finished].find('\r') != std::string_view::npos) ++finished;
    for (std::size_t k = finished; k < out.size(); ++k)
      Check(out[k].find('\r') == std::string_view::npos, "a block after a line left as it was", out[k]);
    Check((finished < out.size()) == static_cast<bool>(failure),
          "lines were left unconverted without a failure, or a failure left none");
  }

  // Each run of posts that compare equal fills its places in some order: first the lines left
  // normalised are matched (equal lines are equal posts), then the rest must be the blocks.
  std::vector<int> postAt(out.size(), -1);  // the post taken for each place
  for (std::size_t run = 0; run < posts.size();) {
    std::size_t end = run + 1;
    while (end < posts.size() && !less(posts[run], posts[end])) ++end;
    std::vector<bool> used(end - run, false);
    for (std::size_t k = run; k < end; ++k) {
      if (blocks && k < finished) continue;
      std::size_t m = run;
      while (m < end && (used[m - run] || posts[m].normalized != out[k])) ++m;
      if (m == end) Fail("a line is not the normalised line of a post in its place", out[k], posts[run].normalized);
      used[m - run] = true;
      postAt[k] = static_cast<int>(m);
    }
    for (std::size_t k = run; k < end && blocks && k < finished; ++k) {
      std::size_t m = run;
      while (m < end && (used[m - run] || !posts[m].time || posts[m].block != out[k])) ++m;
      if (m == end) Fail("a block is not the block of a post in its place", out[k], posts[run].block);
      used[m - run] = true;
      postAt[k] = static_cast<int>(m);
    }
    run = end;
  }

  // Where the pass ended: the first post without an integer time in the output's order.
  std::size_t stop = out.size();
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (!posts[static_cast<std::size_t>(postAt[k])].time) {
      stop = k;
      break;
    }
  }
  if (blocks) Check(stop == finished, "the pass did not stop at the first post without a time");

  // The first 20 named, then how many more; then the numbering checks of the posts written,
  // each against the one before.
  if (expectedLog.size() > 20) {
    const std::size_t more = expectedLog.size() - 20;
    expectedLog.resize(20);
    expectedLog.push_back("  ほかに " + std::to_string(more) +
                          " 行、パスワードとＩＰアドレスが残っているおそれのある行があります");
  }
  for (std::size_t k = 1; k < stop; ++k) {
    const std::int32_t number = posts[static_cast<std::size_t>(postAt[k])].number;
    const std::int32_t previous = posts[static_cast<std::size_t>(postAt[k - 1])].number;
    const std::string text = OracleFiveDigits(number);
    if (number == previous)
      expectedLog.push_back("  発言番号 " + text + " が重複しています");
    else if (static_cast<std::int64_t>(number) > static_cast<std::int64_t>(previous) + 1)
      expectedLog.push_back("  発言番号 " + OracleFiveDigits(previous) + " と " + text + " の間が欠落しています");
  }
  if (host.log != expectedLog) {
    std::string got, expected;
    for (const std::string& e : host.log) got += e + "\n";
    for (const std::string& e : expectedLog) expected += e + "\n";
    Fail("the names of moved posts or the numbering messages differ", got, expected);
  }

  // The status line: every input line counted down, the sort, the posts written counted up and
  // the one that ended the pass.
  std::vector<std::string> expectedStatus = CountDown(input.size());
  expectedStatus.push_back("ソートしています...");
  for (std::size_t k = 0; k < stop; ++k) expectedStatus.push_back(std::to_string(k));
  if (failure) expectedStatus.push_back(std::to_string(stop));
  if (host.status != expectedStatus) Fail("the status line does not show the walk");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t first = data[0];
  const std::uint8_t second = data[1];
  TConvertOptions options;
  switch (first & 3) {
    case 0: options.ConvertType = TConvertType::ctMail; gType = "mail"; break;
    case 1: options.ConvertType = TConvertType::ctNifty; gType = "nifty"; break;
    case 2: options.ConvertType = TConvertType::ctRemoveSecurity; gType = "security"; break;
    default: options.ConvertType.reset(); gType = "none"; break;
  }
  options.AddURL = (first & 4) != 0;
  options.AdjustTitle = (first & 8) != 0;
  static constexpr CodePageId kPages[] = {CodePageId::Cp932, CodePageId::EucJp, CodePageId::Utf8,
                                          CodePageId::Cp932};
  options.CodePage = kPages[(first >> 4) & 3];
  options.CollationLocale = (first & 64) != 0 ? "ja_JP" : "";
  options.ForumID = "NIF00123";
  options.Total = (first & 128) != 0 ? "12" : "";
  options.TimeZoneBias = -540;  // Japan's standard time, as the worked examples use
  options.WorkerThreads = second & 3;

  const std::string_view log(reinterpret_cast<const char*>(data) + 2, size - 2);
  LineList lines;
  LoadLog(log, lines);
  // The passes rewrite lines in their own bytes: the input is kept aside.
  const std::vector<std::string> input(lines.Entries().begin(), lines.Entries().end());
  if ((second & 4) != 0) {
    // Copies stored last line first, so that the lines do not lie one after the other (and
    // empty ones have no bytes at all).
    lines.Clear();
    std::vector<std::string_view> copies(input.size());
    for (std::size_t i = input.size(); i-- > 0;) copies[i] = lines.Store().Store(input[i]);
    lines.Entries() = std::move(copies);
  }

  PassHost host([](const char* what, std::string_view detail) { Fail(what, detail); });
  TLogRecord fields;
  if (options.ConvertType == TConvertType::ctRemoveSecurity) {
    RemoveSecurityInfo(lines, fields, options, host, nullptr);
    CheckSecurity(input, lines, options, host);
    return 0;
  }
  std::exception_ptr failure;
  try {
    ConvertPosts(lines, fields, options, host, nullptr);
  } catch (...) {
    failure = std::current_exception();
  }
  CheckPosts(input, lines, options, host, failure);
  return 0;
}
