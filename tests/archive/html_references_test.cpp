// Character references in a board's texts, read as a browser reads them on the board's page.
#include "archive/html_references.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quorvel::archive::AppendReferencesDecoded;
using quorvel::archive::NamedReferences;
using quorvel::archive::ReferencePlace;

struct ReferenceCase {
  const char* name;
  std::string text;
  std::string decoded;  // in the text of a page
  std::string inAttribute;
};

const ReferenceCase kReferenceCases[] = {
    {"NoReference", "abc あい", "abc あい", "abc あい"},
    {"Quotes", "<a href=&quot;index.html&quot;>", "<a href=\"index.html\">",
     "<a href=\"index.html\">"},
    {"Markup", "&lt;script&gt; &#60;script&#62; &#x3C;/script&#x3e;",
     "<script> <script> </script>", "<script> <script> </script>"},
    {"Apostrophe", "&#39;&apos;", "''", "''"},
    {"NamedOutsideAscii", "&eacute;&hellip;&nbsp;", "é…\xC2\xA0", "é…\xC2\xA0"},
    {"TwoCodePoints", "&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8", "\xE2\x89\x82\xCC\xB8"},
    {"LongestName", "&CounterClockwiseContourIntegral;", "\xE2\x88\xB3", "\xE2\x88\xB3"},
    // What a reference gives is not read again.
    {"DecodedOnce", "&amp;lt; &amp;#60;", "&lt; &#60;", "&lt; &#60;"},
    // Names the standard reads without ";" (in an attribute not before "=" or a letter).
    {"WithoutSemicolon", "&copy 2001 &amp", "© 2001 &", "© 2001 &"},
    {"LongestBareName", "&notit; &notin;", "¬it; ∉", "&notit; ∉"},
    {"BareNameBeforeEquals", "?a=1&copy=2&lt", "?a=1©=2<", "?a=1&copy=2<"},
    {"BareNameBeforeALetter", "&ampx &amp;x", "&x &x", "&ampx &x"},
    {"UnknownName", "&nosuch; &Amp; & x &;", "&nosuch; &Amp; & x &;", "&nosuch; &Amp; & x &;"},
    {"NoDigits", "&#; &#x; &#xg &#a", "&#; &#x; &#xg &#a", "&#; &#x; &#xg &#a"},
    {"NumberWithoutSemicolon", "&#65B &#x41x", "AB Ax", "AB Ax"},
    {"AstralCharacter", "&#x1F600;&#128512;", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
     "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
    // Zero, surrogates and numbers past U+10FFFF (however many digits) are U+FFFD.
    {"Zero", "&#0;&#x0000;", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Surrogate", "&#xD800;&#57343;", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"PastTheLast", "&#x110000;&#99999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD",
     "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"LastCodePoint", "&#x10FFFF;", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    // 0x80 to 0x9F as windows-1252's characters; one that code page lacks stays a control.
    {"Windows1252", "&#128;&#x96;&#153;&#x81;", "€–™\xC2\x81", "€–™\xC2\x81"},
    {"Bidirectional", "&#x202E;evil&#x202C;", "\xE2\x80\xAE" "evil\xE2\x80\xAC",
     "\xE2\x80\xAE" "evil\xE2\x80\xAC"},
    {"AtTheEnd", "a&", "a&", "a&"},
};

class References : public testing::TestWithParam<ReferenceCase> {};

TEST_P(References, AreDecodedAsABrowserReadsThem) {
  std::string text = "kept:", attribute;
  AppendReferencesDecoded(text, GetParam().text, ReferencePlace::Text);
  AppendReferencesDecoded(attribute, GetParam().text, ReferencePlace::Attribute);
  EXPECT_EQ(text, "kept:" + GetParam().decoded);
  EXPECT_EQ(attribute, GetParam().inAttribute);
}

INSTANTIATE_TEST_SUITE_P(Cases, References, testing::ValuesIn(kReferenceCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The table is sorted for its binary search and holds every name of the standard's list, each
// with and without ";" where the standard reads both.
TEST(NamedReferenceTable, IsSortedAndWhole) {
  const auto table = NamedReferences();
  EXPECT_EQ(table.size(), 2231u);
  for (std::size_t k = 1; k < table.size(); ++k)
    EXPECT_LT(table[k - 1].Name, table[k].Name) << table[k].Name;
  for (const auto& entry : table) {
    std::string decoded;
    AppendReferencesDecoded(decoded, "&" + std::string(entry.Name), ReferencePlace::Text);
    EXPECT_EQ(decoded, entry.Text) << entry.Name;
  }
}

}  // namespace
