// The one escaping of the web archive, for pages and for the search index, and the addresses
// that become links.
#include "archive/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quorvel::archive::AppendEscaped;
using quorvel::archive::AppendJsStringContent;
using quorvel::archive::FindWebAddress;

// Feeds tables of inputs through the archive's text functions and compares the exact bytes that
// come back. Each escaping row goes through AppendEscaped and AppendJsStringContent, so one input
// pins down both the HTML and the script form. Each address row goes through FindWebAddress, and
// the span it returns is cut out of the text for comparison. The rows share no state, and their
// names become part of the test names.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string html;
  std::string js;
};

const EscapeCase kEscapeCases[] = {
    {"Plain", "abc あい", "abc あい", "abc あい"},
    {"Markup", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;",
     "\\u003cscript\\u003ealert(1)\\u003c/script\\u003e"},
    {"AttributeBreakout", "\"><img src=x onerror=alert(1)>",
     "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;",
     "\\\"\\u003e\\u003cimg src=x onerror=alert(1)\\u003e"},
    {"QuotesAndAmpersand", "a'b&c", "a&#39;b&amp;c", "a'b\\u0026c"},
    {"Backslash", "a\\b", "a\\b", "a\\\\b"},
    {"LineBreaks", "a\r\nb\tc", "a\nb\tc", "a\\nb\\tc"},
    {"Controls", std::string("a\0b\x01\x1b\x7f", 6), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"C1Control", "a\xC2\x85" "b", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
    {"Noncharacters", "\xEF\xBF\xBE\xEF\xB7\x90\xF0\x9F\xBF\xBF",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"MalformedBytes", "a\x82\xA0" "b\xE3\x81", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD",
     "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
    {"Surrogate", "\xED\xA0\x80x", "\xEF\xBF\xBDx", "\xEF\xBF\xBDx"},
    {"OverlongSlash", "\xC0\xAFx", "\xEF\xBF\xBDx", "\xEF\xBF\xBDx"},
    {"LineSeparators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\xE2\x80\xA8" "b\xE2\x80\xA9",
     "a\\u2028b\\u2029"},
    {"FourByteCharacter", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    // RLO "evil" PDF: closed within the text, it stays as it is.
    {"OverrideClosed", "RTL \xE2\x80\xAE" "evil\xE2\x80\xAC subj",
     "RTL \xE2\x80\xAE" "evil\xE2\x80\xAC subj", "RTL \xE2\x80\xAE" "evil\xE2\x80\xAC subj"},
    // An RLO left open is closed (PDF) at the text's end.
    {"OverrideLeftOpen", "a\xE2\x80\xAE" "b", "a\xE2\x80\xAE" "b\xE2\x80\xAC",
     "a\xE2\x80\xAE" "b\xE2\x80\xAC"},
    // A PDF or PDI with nothing of the text's to close would close what the page opened.
    {"StrayPdfDropped", "a\xE2\x80\xAC" "b", "ab", "ab"},
    {"StrayPdiDropped", "a\xE2\x81\xA9\xE2\x80\xAE" "b", "a\xE2\x80\xAE" "b\xE2\x80\xAC",
     "a\xE2\x80\xAE" "b\xE2\x80\xAC"},
    // RLI ... PDI closes the RLO opened inside it; the PDF behind has nothing left to close.
    {"IsolateClosesItsEmbeddings", "\xE2\x81\xA7" "a\xE2\x80\xAE" "b\xE2\x81\xA9" "c\xE2\x80\xAC",
     "\xE2\x81\xA7" "a\xE2\x80\xAE" "b\xE2\x81\xA9" "c",
     "\xE2\x81\xA7" "a\xE2\x80\xAE" "b\xE2\x81\xA9" "c"},
    // RLE, then LRI: a PDF inside the isolate closes nothing; both are closed at the end, the
    // innermost first.
    {"PdfInsideAnIsolate", "\xE2\x80\xAB" "a\xE2\x81\xA6" "b\xE2\x80\xAC" "c",
     "\xE2\x80\xAB" "a\xE2\x81\xA6" "bc\xE2\x81\xA9\xE2\x80\xAC",
     "\xE2\x80\xAB" "a\xE2\x81\xA6" "bc\xE2\x81\xA9\xE2\x80\xAC"},
};

class Escaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, GivesSafeText) {
  // Both functions append, so the strings must start empty for the comparison to see only their
  // output.
  std::string html, js;
  AppendEscaped(html, GetParam().text);
  AppendJsStringContent(js, GetParam().text);
  EXPECT_EQ(html, GetParam().html);
  EXPECT_EQ(js, GetParam().js);
}

INSTANTIATE_TEST_SUITE_P(Cases, Escaping, testing::ValuesIn(kEscapeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct AddressCase {
  const char* name;
  std::string text;
  std::string address;  // the first address found; empty for none
};

// An address ends before a closing full stop, bracket, quote or Japanese character. A scheme with
// nothing after it does not end the search, as SecondOne shows.
const AddressCase kAddressCases[] = {
    {"Http", "see http://example.jp/a now", "http://example.jp/a"},
    {"HttpsWithQuery", "https://example.com/a?b=1&c=2#x", "https://example.com/a?b=1&c=2#x"},
    {"CapitalScheme", "HTTP://EXAMPLE.JP/", "HTTP://EXAMPLE.JP/"},
    {"FullStopAfter", "go to http://example.jp/.", "http://example.jp/"},
    {"InBrackets", "(http://example.jp/a)", "http://example.jp/a"},
    {"JapaneseAfter", "http://example.jp/をどうぞ", "http://example.jp/"},
    {"QuoteEnds", "http://example.org/\"onmouseover=\"x", "http://example.org/"},
    {"JavascriptIsNoAddress", "javascript:alert(1)", ""},
    {"OtherScheme", "ftp://example.jp/", ""},
    {"SchemeInsideAWord", "xhttp://example.jp/", ""},
    {"SchemeAlone", "http:// x", ""},
    {"SecondOne", "http:// and https://b.example/", "https://b.example/"},
};

class WebAddresses : public testing::TestWithParam<AddressCase> {};

TEST_P(WebAddresses, AreFoundWhole) {
  const auto span = FindWebAddress(GetParam().text, 0);
  const std::string found =
      span.begin == std::string::npos ? "" : GetParam().text.substr(span.begin, span.end - span.begin);
  EXPECT_EQ(found, GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Cases, WebAddresses, testing::ValuesIn(kAddressCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
