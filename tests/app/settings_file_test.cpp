#include "app/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "convert/errors.h"
#include "test_support.h"

namespace quorvel::app {
namespace {

using namespace std::string_literals;
using test::TempDir;

// Holds the file locked for writing through an open file description of its own, as another
// process would.
class WriteLock {
 public:
  // The file must exist already, as this open creates nothing. LOCK_NB makes a file that is locked
  // elsewhere fail the check at once, where a waiting flock would hang the test.
  explicit WriteLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~WriteLock() {
    // This is the one descriptor of that open, so closing it also releases the lock.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would hold the same descriptor number and close it a second time, so copying is ruled
  // out.
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_;
};

// Sets or removes an environment variable for as long as it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // not outlive a change of the variable. saved_ stays empty when the variable was not set,
    // which is kept apart from one set to "".
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again and not left as an empty one, because
    // code may treat the two differently.
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // The pointer alone is kept, so the name must live as long as the object; the callers here pass
  // string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

// Permission checks on files go by the effective user, and root passes them whatever the mode bits
// say, so cases built on chmod prove nothing for root.
bool RunningAsRoot() { return ::geteuid() == 0; }

// Puts something else where the file was; `make` returns 0 when it made it.
template <typename Make>
void ReplaceWith(const std::string& path, Make make) {
  // mkfifo and symlink both refuse a name that is taken, so the plain file has to go first. A
  // failed ASSERT returns from this helper alone, which must be void for that; the caller carries
  // on.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(make(), 0) << path;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing the text

TEST(IniFileTextTest, ReadThenWritten) {
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"no text, no sections", "", ""},
      {"only lines before the first header", "a=1\r\n; note\r\n\r\n", ""},
      {"comments, empty lines and lines before the first header dropped; one empty line after "
       "each section",
       "top=1\r\n[A]\r\n; note\r\nx=1\r\n\r\n\r\ny=2\r\n[B]\r\nz=3\r\n",
       "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n\r\n"},
      {"a header alone", "[A]", "[A]\r\n\r\n"},
      {"the last line needs no line break", "[A]\r\nx=1", "[A]\r\nx=1\r\n\r\n"},
      {"lone LF kept, the empty line after the section too", "[A]\nx=1\ny=2\n",
       "[A]\nx=1\ny=2\n\n"},
      {"lone CR kept", "[A]\rx=1\ry=2\r", "[A]\rx=1\ry=2\r\r"},
      {"CR LF, LF CR and mixed breaks each kept; LF CR is two breaks, the empty line between "
       "dropped",
       "[A]\r\nx=1\n\ry=2\rz=3\n", "[A]\r\nx=1\ny=2\rz=3\n\n"},
      {"a last line without a break ends as the line before it", "[A]\nx=1\ny=2",
       "[A]\nx=1\ny=2\n\n"},
      {"a lone CR last is not followed by an LF, which would join them", "[A]\nx=1\r",
       "[A]\nx=1\r\r"},
      {"a NUL byte ends the text", "[A]\r\nx=1\r\ny=2\0\r\nz=3\r\n"s, "[A]\r\nx=1\r\ny=2\r\n\r\n"},
      {"a NUL byte first: nothing", "\0[A]\r\n"s, ""},
      {"a leading byte-order mark is skipped and never written", "\xEF\xBB\xBF[A]\r\nx=1\r\n",
       "[A]\r\nx=1\r\n\r\n"},
      {"a byte-order mark further on is text", "[A]\r\n\xEF\xBB\xBFx=1\r\n",
       "[A]\r\n\xEF\xBB\xBFx=1\r\n\r\n"},
      {"lines kept unchanged: blanks, no \"=\", blank before \";\"",
       "[A]\r\n  x = 1  \r\nno equals\r\n ;not a comment\r\n",
       "[A]\r\n  x = 1  \r\nno equals\r\n ;not a comment\r\n\r\n"},
      {"a blank before \"[\" or after \"]\" makes an ordinary line", "[A]\r\n [B]\r\n[C] \r\n",
       "[A]\r\n [B]\r\n[C] \r\n\r\n"},
      {"an ordinary line like a header before the first header is dropped", "[A] \r\nx=1\r\n", ""},
      {"header names unchanged, empty and odd ones included", "[]\r\n[ a b ]\r\n[[x]]\r\n",
       "[]\r\n\r\n[ a b ]\r\n\r\n[[x]]\r\n\r\n"},
      {"\"[\" alone is an ordinary line", "[A]\r\n[\r\n]\r\n", "[A]\r\n[\r\n]\r\n\r\n"},
      {"sections of one name all kept, in order", "[A]\r\nx=1\r\n[B]\r\n[a]\r\nx=2\r\n",
       "[A]\r\nx=1\r\n\r\n[B]\r\n\r\n[a]\r\nx=2\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IniFile::Parse(c.in).Write(), c.out);
  }
}

TEST(IniFileTextTest, SectionsHoldNamesAndLinesAsRead) {
  IniFile ini = IniFile::Parse("[ My Sect ]\r\nk = v \r\nj=1\n[my sect]\rk=w");
  const std::vector<IniFile::Section> expected = {{" My Sect ", {"k = v ", "j=1"}, "\r\n", {"\r\n", "\n"}},
                                                  {"my sect", {"k=w"}, "\r", {"\r"}}};
  ASSERT_EQ(ini.Sections().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ini.Sections()[i].name, expected[i].name);
    EXPECT_EQ(ini.Sections()[i].lines, expected[i].lines);
    EXPECT_EQ(ini.Sections()[i].headerBreak, expected[i].headerBreak);
    EXPECT_EQ(ini.Sections()[i].breaks, expected[i].breaks);
  }
}

// ---------------------------------------------------------------------------------------------
// Look-up

TEST(IniFileReadTest, ValueLookUp) {
  const struct {
    const char* what;
    std::string text;
    std::string section;
    std::string key;
    // No value means that no line matched; an empty string means that the line "k=" was found. The
    // two must not be mixed up, since a default applies to the first alone.
    std::optional<std::string> value;
  } cases[] = {
      {"found", "[Common]\r\nEditSrc=a.log\r\n", "Common", "EditSrc", "a.log"},
      {"section and key ignore letter case", "[common]\r\neditsrc=a.log\r\n", "COMMON", "EditSrc",
       "a.log"},
      {"everything after the first \"=\"", "[Common]\r\nProgram=C:\\a=b\\edit.exe\r\n", "Common",
       "Program", "C:\\a=b\\edit.exe"},
      {"blanks of the value kept", "[Common]\r\nk=  v  \r\n", "Common", "k", "  v  "},
      {"an empty value is a value", "[Common]\r\nk=\r\n", "Common", "k", ""},
      {"a blank before \"=\" is part of the name", "[Common]\r\nEditExt =x\r\n", "Common",
       "EditExt", std::nullopt},
      {"a blank before the name is part of it", "[Common]\r\n EditExt=x\r\n", "Common", "EditExt",
       std::nullopt},
      {"a line without \"=\" matches no key", "[Common]\r\nEditExt\r\n", "Common", "EditExt",
       std::nullopt},
      {"the first line of a key counts", "[Common]\r\nk=1\r\nK=2\r\n", "Common", "k", "1"},
      {"the first section of a name counts", "[A]\r\nk=1\r\n[a]\r\nk=2\r\n", "A", "k", "1"},
      {"a later section of the same name is not searched", "[A]\r\nx=1\r\n[a]\r\nk=2\r\n", "A", "k",
       std::nullopt},
      {"a key of another section is not found", "[A]\r\nk=1\r\n[B]\r\n", "B", "k", std::nullopt},
      {"a missing section", "[A]\r\nk=1\r\n", "C", "k", std::nullopt},
      {"no header: a blank after \"]\"", "[A]\r\nk=1\r\n[B] \r\nk=2\r\n", "B", "k", std::nullopt},
      {"lines under a non-header belong to the section above", "[A]\r\n[B] \r\nk=2\r\n", "A", "k",
       "2"},
      {"non-ASCII letters are compared as they are", "[\xC3\x84]\r\nk=1\r\n", "\xC3\xA4", "k",
       std::nullopt},
      {"non-ASCII names match byte for byte", "[\xC3\x84]\r\n\xC3\xA9=1\r\n", "\xC3\x84",
       "\xC3\xA9", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The line is split at its first "=", so "Program=C:\a=b\edit.exe" gives "C:\a=b\edit.exe".
    // The search ends with the first section whose name matches: with [A] x=1 and [a] k=2, asking
    // A for k finds nothing, although the second section has it. Letter case is ignored for ASCII
    // alone, so Ä and ä are different names.
    EXPECT_EQ(IniFile::Parse(c.text).ReadValue(c.section, c.key), c.value);
  }
}

TEST(IniFileReadTest, StringDefaultOnlyWhenMissing) {
  // One key with an empty value and one with text, so that "present but empty" can be told from
  // "missing": only the missing key may give the default.
  const IniFile ini = IniFile::Parse("[S]\r\nempty=\r\nfull=x\r\n");
  const struct {
    const char* what;
    const char* key;
    const char* expected;
  } cases[] = {
      {"present", "full", "x"},
      {"present and empty", "empty", ""},
      {"missing", "none", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ini.ReadString("S", c.key, "default"), c.expected);
  }
}

TEST(IniFileReadTest, IntegerOrDefault) {
  const struct {
    const char* what;
    std::optional<std::string> value;  // nothing: no such key
    // The default passed below is 7, and no value that parses gives 7, so a 7 here shows that the
    // text was rejected or the key not found.
    std::int32_t expected;
  } cases[] = {
      {"decimal", "12", 12},
      {"negative", "-1", -1},
      {"leading blank", " 1", 1},
      {"trailing blank", "1 ", 7},
      {"0x", "0x2", 2},
      {"$", "$1F", 31},
      {"x", "x10", 16},
      {"largest", "2147483647", 2147483647},
      {"out of range", "2147483648", 7},
      {"letters", "abc", 7},
      {"empty", "", 7},
      {"missing", std::nullopt, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a value the section is still there with another key, so the default comes from the
    // missing key and not from a missing section. Of the parsed forms, "$1F" is 1 * 16 + 15 = 31
    // and "x10" is 16, while 2147483648 is one more than a 32-bit integer holds.
    IniFile ini = IniFile::Parse(c.value ? "[S]\r\nk=" + *c.value : "[S]\r\nother=1");
    EXPECT_EQ(ini.ReadInteger("S", "k", 7), c.expected);
  }
}

TEST(IniFileReadTest, SwitchOnForAnyIntegerButZero) {
  // kDefault stands for text that is no integer, or for no line at all; the answer is then
  // whatever the caller passed.
  enum Outcome { kOn, kOff, kDefault };
  const struct {
    const char* what;
    std::optional<std::string> value;
    Outcome outcome;
  } cases[] = {
      {"1", "1", kOn},
      {"-1", "-1", kOn},
      {"2", "2", kOn},
      {"hexadecimal one", "0x1", kOn},
      {"0", "0", kOff},
      {"leading blank 0", " 0", kOff},
      {"hexadecimal zero", "$0", kOff},
      {"true", "true", kDefault},
      {"false", "false", kDefault},
      {"yes", "yes", kDefault},
      {"trailing blank", "0 ", kDefault},
      {"empty", "", kDefault},
      {"missing", std::nullopt, kDefault},
  };
  for (const auto& c : cases) {
    IniFile ini = IniFile::Parse(c.value ? "[S]\r\nk=" + *c.value : "[S]\r\n");
    // Each text runs with both defaults. With one alone, a rejected text such as "yes" could not
    // be told from one read as on or off.
    for (bool defaultValue : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (defaultValue ? ", default on" : ", default off"));
      // For "0 " with default on this is true, because the blank at the end makes it no integer;
      // for " 0" it is false with either default.
      bool expected = c.outcome == kDefault ? defaultValue : c.outcome == kOn;
      EXPECT_EQ(ini.ReadBool("S", "k", defaultValue), expected);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Changing values

struct Put {
  const char* section;
  const char* key;
  // A string, unlike the two names, since one case holds a NUL inside its value that a plain
  // pointer would lose.
  std::string value;
};

TEST(IniFileWriteTest, LinesReplacedAppendedOrAdded) {
  const struct {
    const char* what;
    std::string before;
    std::vector<Put> puts;
    std::string after;
  } cases[] = {
      {"the main window's keys from scratch",
       "",
       {{"Common", "EditSrc", ""},
        {"Common", "EditDst", ""},
        {"Common", "EditExt", "txt"},
        {"Common", "EditID", "NIF00123"},
        {"Common", "EditTotal", ""},
        {"Common", "Program", ""},
        {"Common", "LogType", "0"},
        {"Common", "OpenOutput", "1"},
        {"Common", "AddURL", "1"},
        {"Common", "AdjustTitle", "0"}},
       "[Common]\r\nEditSrc=\r\nEditDst=\r\nEditExt=txt\r\nEditID=NIF00123\r\nEditTotal=\r\n"
       "Program=\r\nLogType=0\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n\r\n"},
      {"found ignoring case and replaced in its place; the header stays as it was",
       "[common]\r\nFirst=1\r\neditsrc=a.log\r\nLast=2\r\n",
       {{"Common", "EditSrc", "b.log"}},
       "[common]\r\nFirst=1\r\nEditSrc=b.log\r\nLast=2\r\n\r\n"},
      {"only the first line of the key is replaced",
       "[A]\r\nk=1\r\nK=2\r\n",
       {{"A", "k", "3"}},
       "[A]\r\nk=3\r\nK=2\r\n\r\n"},
      {"a blank before \"=\" is another key: appended at the end of the section, that line stays",
       "[Common]\r\nEditExt =x\r\nOther=1\r\n[Next]\r\nn=1\r\n",
       {{"Common", "EditExt", "txt"}},
       "[Common]\r\nEditExt =x\r\nOther=1\r\nEditExt=txt\r\n\r\n[Next]\r\nn=1\r\n\r\n"},
      {"a blank after \"]\" is no header: a new section after all others",
       "[Other]\r\nA=1\r\n[Common] \r\nEditSrc=a\r\n[Last]\r\nB=2\r\n",
       {{"Common", "EditSrc", "b"}},
       "[Other]\r\nA=1\r\n[Common] \r\nEditSrc=a\r\n\r\n[Last]\r\nB=2\r\n\r\n"
       "[Common]\r\nEditSrc=b\r\n\r\n"},
      {"other sections and keys survive in order; comments, empty lines and lines before the "
       "first header go",
       "; made by hand\r\nstray=1\r\n[Before]\r\nb=1\r\n\r\n[Common]\r\n; the source\r\n"
       "EditSrc=a\r\nKeep=me\r\n\r\n[After]\r\nc=3\r\n",
       {{"Common", "EditSrc", "z"}, {"Common", "New", "n"}},
       "[Before]\r\nb=1\r\n\r\n[Common]\r\nEditSrc=z\r\nKeep=me\r\nNew=n\r\n\r\n"
       "[After]\r\nc=3\r\n\r\n"},
      {"sections of one name: the first is written to, the others kept",
       "[A]\r\nx=1\r\n[a]\r\nk=2\r\n",
       {{"A", "k", "3"}},
       "[A]\r\nx=1\r\nk=3\r\n\r\n[a]\r\nk=2\r\n\r\n"},
      {"a new section keeps the name as given",
       "[A]\r\n",
       {{"b C", "k", "1"}},
       "[A]\r\n\r\n[b C]\r\nk=1\r\n\r\n"},
      {"the value cut before CR LF", "", {{"S", "k", "a\r\nb=1"}}, "[S]\r\nk=a\r\n\r\n"},
      {"the value cut before a lone LF", "", {{"S", "k", "a\nb"}}, "[S]\r\nk=a\r\n\r\n"},
      {"the value cut before a lone CR", "", {{"S", "k", "a\rb"}}, "[S]\r\nk=a\r\n\r\n"},
      {"the value cut before a NUL, which would end the file when read",
       "", {{"S", "k", std::string("a\0b", 3)}, {"S", "j", "2"}}, "[S]\r\nk=a\r\nj=2\r\n\r\n"},
      {"a break first leaves an empty value", "", {{"S", "k", "\n[T]"}}, "[S]\r\nk=\r\n\r\n"},
      {"blanks and \"=\" in the value kept", "", {{"S", "k", " a=b "}}, "[S]\r\nk= a=b \r\n\r\n"},
      {"the program's own lines and its section's header end with CR LF among lines that end "
       "with LF, which keep theirs",
       "[Common]\nFirst=1\nEditSrc=a\nLast=2\n[Other]\nx=1\n",
       {{"Common", "EditSrc", "b"}, {"Common", "New", "n"}},
       "[Common]\r\nFirst=1\nEditSrc=b\r\nLast=2\nNew=n\r\n\r\n[Other]\nx=1\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile ini = IniFile::Parse(c.before);
    for (const Put& put : c.puts) ini.WriteString(put.section, put.key, put.value);
    EXPECT_EQ(ini.Write(), c.after);
  }
}

TEST(IniFileWriteTest, RemovedKeyReadsAsMissing) {
  const struct {
    const char* what;
    std::string before;
    const char* section;
    std::string after;
  } cases[] = {
      {"its line goes, the others stay in order", "[Common]\r\na=1\r\nk=x\r\nb=2\r\n",
       "Common", "[Common]\r\na=1\r\nb=2\r\n\r\n"},
      {"every line of it, in any case; a blank before \"=\" is another key",
       "[A]\r\nk=1\r\nK=2\r\nk =3\r\n", "a", "[A]\r\nk =3\r\n\r\n"},
      {"only in the first section of the name", "[A]\r\nk=1\r\n[a]\r\nk=2\r\n", "A",
       "[A]\r\n\r\n[a]\r\nk=2\r\n\r\n"},
      {"no such section: nothing is added", "[B]\r\nk=1\r\n", "A", "[B]\r\nk=1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile ini = IniFile::Parse(c.before);
    ini.RemoveKey(c.section, "k");
    EXPECT_EQ(ini.Write(), c.after);
    EXPECT_FALSE(ini.ReadValue(c.section, "k").has_value());
  }
}

TEST(IniFileWriteTest, WrittenValuesReadBack) {
  const struct {
    const char* what;
    std::string value;
    std::string readBack;
  } cases[] = {
      {"plain", "a.log", "a.log"},
      {"empty", "", ""},
      {"blanks", "  x  ", "  x  "},
      {"cut at the line break", "one\r\ntwo", "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniFile ini;
    ini.WriteString("S", "k", c.value);
    // Read once from memory and once through the written text. The first check shows that the cut
    // is made when the value is set, the second that nothing more is lost on the way out and in.
    EXPECT_EQ(ini.ReadString("S", "k", "default"), c.readBack);
    EXPECT_EQ(IniFile::Parse(ini.Write()).ReadString("S", "k", "default"), c.readBack);
  }
}

TEST(IniFileWriteTest, IntegersInDecimalSwitchesAsOneOrZero) {
  const struct {
    const char* what;
    // Each case calls the typed writer itself. The smallest integer is given as -2147483647 - 1,
    // because 2147483648 does not fit an int and its negation would have a wider type.
    std::function<void(IniFile&)> write;
    const char* line;
  } cases[] = {
      {"zero", [](IniFile& ini) { ini.WriteInteger("S", "k", 0); }, "k=0"},
      {"negative", [](IniFile& ini) { ini.WriteInteger("S", "k", -1); }, "k=-1"},
      {"largest", [](IniFile& ini) { ini.WriteInteger("S", "k", 2147483647); }, "k=2147483647"},
      {"smallest", [](IniFile& ini) { ini.WriteInteger("S", "k", -2147483647 - 1); },
       "k=-2147483648"},
      {"on", [](IniFile& ini) { ini.WriteBool("S", "k", true); }, "k=1"},
      {"off", [](IniFile& ini) { ini.WriteBool("S", "k", false); }, "k=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The key starts with a value that is no number, so a writer that left the line alone would
    // show up as "k=old".
    IniFile ini = IniFile::Parse("[S]\r\nk=old\r\n");
    c.write(ini);
    EXPECT_EQ(ini.Write(), std::string("[S]\r\n") + c.line + "\r\n\r\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Loading and saving

TEST(LoadIniFileTest, NoFileGivesNoSettings) {
  const struct {
    const char* what;
    // A function and not a string, as two of the cases must first create something in the folder,
    // which does not exist until the loop makes it.
    std::function<std::string(const TempDir&)> path;
  } cases[] = {
      {"missing file", [](const TempDir& dir) { return dir.File("none.ini"); }},
      {"missing folder", [](const TempDir& dir) { return dir.File("none/x.ini"); }},
      {"a folder is no file",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir.Path() / "folder.ini");
         return dir.File("folder.ini");
       }},
      {"a file on the way",
       [](const TempDir& dir) {
         test::WriteFile(dir.File("file"), "[A]\r\n");
         return dir.File("file/x.ini");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so what one case creates cannot change the answer for the
    // next.
    TempDir dir;
    // These paths name no file that could hold settings, so loading gives an empty object and
    // throws nothing. LoadFailureTest covers the opposite: something is there but cannot be used,
    // and that must not pass for "no settings".
    EXPECT_TRUE(LoadIniFile(c.path(dir)).Sections().empty());
  }
}

TEST(LoadIniFileTest, ReadsTheFile) {
  TempDir dir;
  test::WriteFile(dir.File("q.ini"), "\xEF\xBB\xBF[Common]\nEditExt=txt\n;x\n[Other]\r\n");
  EXPECT_EQ(LoadIniFile(dir.File("q.ini")).Write(),
            "[Common]\nEditExt=txt\n\n[Other]\r\n\r\n");
}

TEST(SaveIniFileTest, OtherProgramsLinesKeepTheirBytes) {
  // Another program's section with LF line breaks (a Shift-JIS value among them), before and
  // after the program's own section; only [Common]'s value lines are the program's.
  std::string other = "[Other]\nname=" + test::Sjis("値") + "\nmany=1\n";
  for (int i = 0; i < 1000; ++i) other += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  other += "\n";
  const std::string last = "[Last]\rx=1\ry=2\r\r";
  TempDir dir;
  const std::string path = dir.File("q.ini");
  test::WriteFile(path, other + "[Common]\r\nEditSrc=a.log\r\n\r\n" + last);

  IniFile ini = LoadIniFile(path);
  ini.WriteString("Common", "EditSrc", "b.log");
  ini.WriteString("Common", "EditExt", "txt");
  SaveIniFile(ini, path);
  EXPECT_EQ(test::ReadFile(path),
            other + "[Common]\r\nEditSrc=b.log\r\nEditExt=txt\r\n\r\n" + last);
  // Saved again unchanged: byte for byte the same file.
  const std::string once = test::ReadFile(path);
  SaveIniFile(LoadIniFile(path), path);
  EXPECT_EQ(test::ReadFile(path), once);
}

// A situation in which the settings file cannot be used; one test each.
struct FailureCase {
  const char* name;
  // Set where the situation is made with permission bits; SetUp then skips the case for root.
  bool needsNonRoot;  // root may read and write anything
  const char* file;   // under the folder
  // Arranges the situation in the folder `dir`, then loads or saves `path` there.
  std::function<void(const std::string& dir, const std::string& path)> run;
};

// googletest finds this by the argument's type, so it has to stay in the namespace of FailureCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The result becomes part of the test's name, so the names in the tables must be unique within a
// suite and made of letters and digits.
std::string FailureCaseName(const testing::TestParamInfo<FailureCase>& info) {
  return info.param.name;
}

class FileFailureTest : public testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp, and googletest then does not run the test body, so the folder below
    // is not needed.
    if (GetParam().needsNonRoot && RunningAsRoot()) GTEST_SKIP() << "root may use any file";
    // The situations are built in a folder below the temporary one, so a case can take permissions
    // from it while the temporary folder keeps its own.
    std::filesystem::create_directory(dir_.Path() / "sub");
  }
  std::string Dir() const { return dir_.File("sub"); }
  std::string Path() const { return Dir() + "/" + GetParam().file; }

 private:
  TempDir dir_;
};

using LoadFailureTest = FileFailureTest;

// The alias gives the suite a name of its own, so these cases and those of SaveFailureTest can use
// one fixture and still be instantiated separately.
TEST_P(LoadFailureTest, FileOpenErrorNamingThePath) {
  // A valid file is there before each situation is arranged, so the failure comes from the
  // situation and not from a missing or unreadable text.
  test::WriteFile(Path(), "[A]\r\nk=1\r\n");
  try {
    GetParam().run(Dir(), Path());
    // Reached only when run returns without throwing. An exception of another type is not caught
    // here, and googletest reports it as a failure as well.
    ADD_FAILURE() << "no error";
  } catch (const FileOpenError& error) {
    // The expected message is built by the error class itself, so the wording is not repeated
    // here. The check below is still needed, since both messages would also agree if the class
    // left the path out.
    EXPECT_STREQ(error.what(), FileOpenError(Path()).what());
    EXPECT_NE(std::string(error.what()).find(Path()), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailureTest,
    testing::Values(FailureCase{"LockedForWritingByAnother", false, "q.ini",
                                [](const std::string&, const std::string& path) {
                                  // The lock has to be held during the load. It is released when
                                  // the exception leaves this function, before the test looks at
                                  // the message.
                                  WriteLock lock(path);
                                  LoadIniFile(path);
                                }},
                    FailureCase{"NoReadPermission", true, "q.ini",
                                [](const std::string&, const std::string& path) {
                                  ::chmod(path.c_str(), 0200);
                                  // Mode 0200 leaves the owner write permission alone, so opening
                                  // for reading is refused although the file exists.
                                  LoadIniFile(path);
                                }},
                    FailureCase{"FolderOnTheWayMayNotBeSearched", true, "q.ini",
                                [](const std::string& dir, const std::string& path) {
                                  ::chmod(dir.c_str(), 0600);
                                  // Mode 0600 takes the search permission from the folder. The
                                  // file is there but cannot be reached, and this must be an
                                  // error, unlike the missing file that counts as no settings.
                                  LoadIniFile(path);
                                }},
                    // Nothing writes to the pipe: an open that waited would never return.
                    FailureCase{"NamedPipe", false, "q.ini",
                                [](const std::string&, const std::string& path) {
                                  ReplaceWith(path, [&] { return ::mkfifo(path.c_str(), 0600); });
                                  LoadIniFile(path);
                                }},
                    FailureCase{"LinkToANamedPipe", false, "q.ini",
                                [](const std::string& dir, const std::string& path) {
                                  const std::string pipe = dir + "/pipe";
                                  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
                                  // The settings path is a link here, so a look at the link itself
                                  // would not show the pipe; what counts is the kind of file it
                                  // leads to.
                                  ReplaceWith(path, [&] { return ::symlink(pipe.c_str(), path.c_str()); });
                                  LoadIniFile(path);
                                }},
                    // Read whole, it would fill the memory.
                    FailureCase{"LinkToDevZero", false, "q.ini",
                                [](const std::string&, const std::string& path) {
                                  ReplaceWith(path, [&] { return ::symlink("/dev/zero", path.c_str()); });
                                  LoadIniFile(path);
                                }},
                    FailureCase{"LinkToADevice", false, "q.ini",
                                [](const std::string&, const std::string& path) {
                                  ReplaceWith(path, [&] { return ::symlink("/dev/null", path.c_str()); });
                                  // /dev/null ends at once and would read as an empty file, so an
                                  // error here shows that the kind of file is checked and not the
                                  // amount read.
                                  LoadIniFile(path);
                                }}),
    FailureCaseName);

TEST(LoadIniFileTest, SizeLimit) {
  const struct {
    const char* what;
    std::size_t size;
    // The limit itself is still accepted; the first refused size is one byte more.
    bool tooLarge;
  } cases[] = {
      {"at the limit: read", kMaxSettingsFileSize, false},
      {"a byte over it: refused", kMaxSettingsFileSize + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("q.ini");
    // The header first, then a hole of NUL bytes, which end the text.
    test::WriteFile(path, "[A]\r\nk=1\r\n");
    // truncate lengthens the file without writing data, so the case needs hardly any disk space on
    // file systems that keep holes.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
    if (!c.tooLarge) {
      // The text stops at the first NUL, so the file of the largest size yields the one short
      // section in front of the hole.
      EXPECT_EQ(LoadIniFile(path).Write(), "[A]\r\nk=1\r\n\r\n");
      continue;
    }
    try {
      LoadIniFile(path);
      ADD_FAILURE() << "no error";
    } catch (const SettingsFileTooLargeError& error) {
      // Unlike the open errors above, this message is spelt out in full, so a change to its
      // wording or to the limit it names has to be made here too.
      EXPECT_EQ(std::string(error.what()),
                "設定ファイル " + path + " は 16 MB を超えているため読めません");
    }
  }
}

// The file of an older, Shift-JIS version, with another program's section and keys.
std::string OldShiftJisFile() {
  // The literal is UTF-8 and test::Sjis gives it in Shift-JIS. The file holds keys the tests
  // rewrite next to a key and a section they leave alone, so both treatments can be seen in one
  // file.
  return test::Sjis("[Common]\r\nEditSrc=C:\\ログ\\掲示板.dat\r\nEditID=ＮＩＦ\r\n"
                    "他のキー=そのまま\r\n[別のツール]\r\n名前=表示\r\n");
}

TEST(IniFileReadTest, TextOfValuesThatAreNotUtf8) {
  // A UTF-8 section is joined to the Shift-JIS text, so the encoding has to be decided for each
  // value and not once for the file.
  const IniFile ini = IniFile::Parse(OldShiftJisFile() + "[New]\r\nutf8=掲示板\r\nascii=a.log\r\n");
  const struct {
    const char* what;
    const char* section;
    const char* key;
    std::string text;
  } cases[] = {
      {"Shift-JIS read as cp932", "Common", "EditSrc", "C:\\ログ\\掲示板.dat"},
      {"full-width letters", "Common", "EditID", "ＮＩＦ"},
      {"UTF-8 as it is, in the same file", "New", "utf8", "掲示板"},
      {"ASCII", "New", "ascii", "a.log"},
      {"missing: the default", "New", "none", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ini.ReadText(c.section, c.key, "default"), c.text);
  }
  // The bytes as they are for whoever wants them.
  EXPECT_EQ(ini.ReadString("Common", "EditID", ""), test::Sjis("ＮＩＦ"));
}

TEST(SaveIniFileTest, ShiftJisFileKeepsTheBytesOfOthersAndTakesOwnValuesInUtf8) {
  TempDir dir;
  const std::string path = dir.File("q.ini");
  test::WriteFile(path, OldShiftJisFile());
  IniFile ini = LoadIniFile(path);
  // Reading with ReadText and writing the result back is what turns a value into UTF-8. The other
  // key and the other section are not touched, so their bytes must come out as they went in.
  ini.WriteString("Common", "EditSrc", ini.ReadText("Common", "EditSrc", ""));
  ini.WriteString("Common", "EditID", ini.ReadText("Common", "EditID", ""));
  ini.WriteString("Common", "LogType", "1");
  SaveIniFile(ini, path);
  // LogType was not in the file, so it is appended at the end of [Common], after the foreign key.
  // The result mixes both encodings on purpose.
  const std::string expected = "[Common]\r\nEditSrc=C:\\ログ\\掲示板.dat\r\nEditID=ＮＩＦ\r\n" +
                               test::Sjis("他のキー=そのまま") + "\r\nLogType=1\r\n\r\n" +
                               test::Sjis("[別のツール]\r\n名前=表示") + "\r\n\r\n";
  EXPECT_EQ(test::ReadFile(path), expected);

  // Read again: the own values are UTF-8 now, the others still Shift-JIS; each reads right.
  const IniFile again = LoadIniFile(path);
  EXPECT_EQ(again.ReadText("Common", "EditSrc", ""), "C:\\ログ\\掲示板.dat");
  EXPECT_EQ(again.ReadText("Common", "EditID", ""), "ＮＩＦ");
  // Names are matched by their bytes, so a key or section that is still Shift-JIS has to be asked
  // for in Shift-JIS.
  EXPECT_EQ(again.ReadText("Common", test::Sjis("他のキー"), ""), "そのまま");
  EXPECT_EQ(again.ReadText(test::Sjis("別のツール"), test::Sjis("名前"), ""), "表示");
}

// Written out this is 37 bytes: 10 for the header, 15 and 10 for the two lines, 2 for the empty
// line. The tests below rely on it being shorter than 4096 bytes and longer than 8.
IniFile SampleSettings() {
  IniFile ini;
  ini.WriteString("Common", "EditSrc", "a.log");
  ini.WriteBool("Common", "AddURL", true);
  return ini;
}

TEST(SaveIniFileTest, WritesTheText) {
  const struct {
    const char* what;
    std::string existing;  // empty: no file before
  } cases[] = {
      {"new file", ""},
      {"a longer file replaced whole", std::string(4096, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("q.ini");
    // With 4096 bytes there before and 37 after, any part of the old text left behind would show
    // up in the comparison.
    if (!c.existing.empty()) test::WriteFile(path, c.existing);
    SaveIniFile(SampleSettings(), path);
    EXPECT_EQ(test::ReadFile(path), "[Common]\r\nEditSrc=a.log\r\nAddURL=1\r\n\r\n");
  }
}

TEST(SaveIniFileTest, CreatesMissingFoldersForTheOwnerOnly) {
  TempDir dir;
  // Two levels are missing, so saving has to create "config" first and then "quorvel" inside it.
  const std::string path = dir.File("config/quorvel/quorvel.ini");
  SaveIniFile(SampleSettings(), path);
  EXPECT_EQ(test::ReadFile(path), SampleSettings().Write());

  // The mask can be read only by setting one, so it is set to 0 and put back before the folders
  // are checked.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const char* folder : {"config", "config/quorvel"}) {
    SCOPED_TRACE(folder);
    struct stat info {};
    ASSERT_EQ(::stat(dir.File(folder).c_str(), &info), 0);
    // The folders are made with 0700 less the umask, so the expected mode follows the mask of the
    // run: 022 leaves 0700, while 0277 leaves 0500. The 0777 drops the file type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0700 & ~mask);
  }
}

using SaveFailureTest = FileFailureTest;

TEST_P(SaveFailureTest, FileCreateErrorNamingThePath) {
  try {
    GetParam().run(Dir(), Path());
    ADD_FAILURE() << "no error";
  } catch (const FileCreateError& error) {
    // Permission, a folder in the way and a lock held by someone else all give this one error
    // type, with the path the caller passed.
    EXPECT_STREQ(error.what(), FileCreateError(Path()).what());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveFailureTest,
    testing::Values(FailureCase{"FolderMayNotBeWritten", true, "q.ini",
                                [](const std::string& dir, const std::string& path) {
                                  ::chmod(dir.c_str(), 0555);
                                  // Mode 0555 still allows the folder to be listed and searched,
                                  // but no new name can be made in it.
                                  SaveIniFile(SampleSettings(), path);
                                }},
                    FailureCase{"MissingFolderCannotBeCreated", true, "new/q.ini",
                                [](const std::string& dir, const std::string& path) {
                                  ::chmod(dir.c_str(), 0555);
                                  // The folder "new" does not exist, so this fails while creating
                                  // the folder, a step before the file.
                                  SaveIniFile(SampleSettings(), path);
                                }},
                    FailureCase{"AFolderOfThatName", false, "q.ini",
                                [](const std::string&, const std::string& path) {
                                  std::filesystem::create_directory(path);
                                  SaveIniFile(SampleSettings(), path);
                                }},
                    FailureCase{"LockedForWritingByAnother", false, "q.ini",
                                [](const std::string&, const std::string& path) {
                                  test::WriteFile(path, "[A]\r\n");
                                  // The file is written first because WriteLock opens an existing
                                  // one, and there must be something to lock.
                                  WriteLock lock(path);
                                  SaveIniFile(SampleSettings(), path);
                                }}),
    FailureCaseName);

TEST(SaveIniFileTest, LockedFileKeepsItsText) {
  TempDir dir;
  const std::string path = dir.File("q.ini");
  test::WriteFile(path, "[A]\r\nk=1\r\n");
  {
    // The inner block ends the lock before the file is read back below.
    WriteLock lock(path);
    EXPECT_THROW(SaveIniFile(SampleSettings(), path), FileCreateError);
  }
  EXPECT_EQ(test::ReadFile(path), "[A]\r\nk=1\r\n");
}

// Lets a file grow to only a few bytes, as a full disk would.
class ScopedFileSizeLimit {
 public:
  // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, write fails with EFBIG and the code under test gets an ordinary error. The signal is
  // therefore ignored before the limit is set.
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    limited.rlim_cur = bytes;
    limitSet_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // The old handler returns after the limit is lifted, the reverse of the constructor, so no
    // write meets the limit with the default action in force.
    std::signal(SIGXFSZ, oldHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  // Tells the test whether the limit took effect; without it the save would simply succeed and the
  // checks would mean nothing.
  bool LimitSet() const { return limitSet_; }

 private:
  bool limitSet_ = false;
  rlimit saved_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

// A save that cannot be stored whole (a file-size limit, as a full disk) keeps the previous
// settings file byte for byte, leaves nothing beside it, and names the file and the reason.
TEST(SaveIniFileTest, ShortWriteIsAStreamErrorAndKeepsThePreviousFile) {
  const struct {
    const char* what;
    const char* previous;  // nullptr: no settings file yet
  } cases[] = {
      {"a previous file",
       "[Other]\r\nvalue=kept whole, never cut\r\n\r\n[Common]\r\nEditSrc=b.log\r\n"},
      {"no previous file", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("q.ini");
    if (c.previous) test::WriteFile(path, c.previous);
    // Declared outside the block, so the outcome can be checked after the limit has been lifted.
    bool limited = false;
    std::string message;
    {
      // Nothing is reported while the limit holds: the report may go to a file, too.
      ScopedFileSizeLimit limit(8);
      // Eight bytes are fewer than the 37 of the sample text, so the save is bound to run into the
      // limit.
      limited = limit.LimitSet();
      try {
        SaveIniFile(SampleSettings(), path);
      } catch (const StreamWriteError& error) {
        // If nothing is thrown the message stays empty, and the comparison below fails.
        message = error.what();
      }
    }
    ASSERT_TRUE(limited);
    // The message must carry the path of the settings file and the system's text for EFBIG, not
    // the name of some file used on the way.
    EXPECT_EQ(message, "ストリームへの書き込みエラー: " + path + ": " + std::strerror(EFBIG));
    // The whole folder is listed, so a partly written file left under any name would appear beside
    // the expected entries.
    const std::vector<std::string> entries = test::FolderEntries(dir.Path());
    if (c.previous) {
      EXPECT_EQ(test::ReadFile(path), c.previous);
      EXPECT_EQ(entries, std::vector<std::string>{"q.ini"});
    } else {
      // With no settings file before, a failed save must not leave a short one either, so the
      // folder is empty.
      EXPECT_EQ(entries, std::vector<std::string>{});
    }
  }
}

TEST(SaveIniFileTest, SavedThenLoaded) {
  TempDir dir;
  const std::string path = dir.File("q.ini");
  // A foreign section comes first, so the round trip also covers text that this program did not
  // write.
  IniFile ini = IniFile::Parse("[Other]\r\nx=1\r\n");
  ini.WriteString("Common", "Program", "C:\\a=b\\edit.exe");
  ini.WriteInteger("Common", "LogType", -1);
  SaveIniFile(ini, path);
  IniFile loaded = LoadIniFile(path);
  EXPECT_EQ(loaded.Write(), ini.Write());
  // Asked for in lower case after loading, and with a value that contains "=", so both rules are
  // seen to hold on a file read from disk.
  EXPECT_EQ(loaded.ReadString("common", "program", ""), "C:\\a=b\\edit.exe");
  EXPECT_EQ(loaded.ReadInteger("Common", "LogType", 0), -1);
}

// ---------------------------------------------------------------------------------------------
// Where the settings live

TEST(SettingsFileNameTest, BesideTheExecutable) {
  const struct {
    const char* what;
    std::string executable;  // under the temporary folder
    std::string settings;
  } cases[] = {
      {"lower-cased, \".ini\" appended", "Q/Quorvel", "Q/quorvel.ini"},
      {"extension replaced", "x/Tool.BIN", "x/tool.ini"},
      {"a dot in a folder is no extension", "x.d/tool", "x.d/tool.ini"},
      {"only the last extension", "x/a.b.EXE", "x/a.b.ini"},
      {"an empty extension", "x/tool.", "x/tool.ini"},
      {"folders keep their case", "Mixed.Case/Up", "Mixed.Case/up.ini"},
      {"non-ASCII letters lower-cased", "x/\xC3\x84RGER", "x/\xC3\xA4rger.ini"},
      {"bytes that are no UTF-8 kept", "x/\xFFQ\xC3", "x/\xFFq\xC3.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The executable's folder must exist, since a missing one sends the settings to the config
    // home. The executable itself is not created: its path is enough.
    std::filesystem::create_directories(
        std::filesystem::path(dir.File(c.executable)).parent_path());
    // "/config" is passed so that a wrong choice of folder would show in the result. Only the last
    // name changes: "Mixed.Case/Up" gives "Mixed.Case/up.ini", and "a.b.EXE" loses its last
    // extension and becomes "a.b.ini".
    EXPECT_EQ(SettingsFileNameFor(dir.File(c.executable), "/config"), dir.File(c.settings));
  }
}

TEST(SettingsFileNameTest, ConfigHomeForAnInstalledProgram) {
  const struct {
    const char* what;
    bool settingsExist;
    bool folderWritable;
    // Whether the file beside the executable is expected for a user bound by permissions; for root
    // this is corrected below.
    bool beside;
  } cases[] = {
      {"writable folder, no file yet", false, true, true},
      {"unwritable folder, file present: it is used", true, false, true},
      {"unwritable folder, no file: the config home", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir.Path() / "bin");
    // An empty file will do, as its existence decides and not its text. It is written before the
    // folder loses its write permission.
    if (c.settingsExist) test::WriteFile(dir.File("bin/quorvel.ini"), "");
    if (!c.folderWritable) ::chmod(dir.File("bin").c_str(), 0555);
    // Root may write anywhere: the folder counts as writable then, as it does for the code.
    const bool beside = c.beside || ::access(dir.File("bin").c_str(), W_OK) == 0;
    EXPECT_EQ(SettingsFileNameFor(dir.File("bin/Quorvel"), "/home/u/.config"),
              beside ? dir.File("bin/quorvel.ini") : "/home/u/.config/quorvel/quorvel.ini");
  }
}

TEST(SettingsFileNameTest, ConfigHomeWhenTheFolderIsMissingOrTheExecutableUnknown) {
  const struct {
    const char* what;
    std::string executable;
  } cases[] = {
      {"the executable's folder is gone", "gone/Quorvel"},
      {"the executable is unknown", ""},
      {"an installed program, even for root", "/usr/bin/quorvel-settings-test"},
      {"a program installed under /usr/local", "/usr/local/bin/Quorvel-settings-test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Names without a leading slash are placed in the temporary folder. The empty one stays empty,
    // as it stands for an unknown executable, and absolute ones are used as they are.
    const std::string executable = c.executable.empty() || c.executable.starts_with('/')
                                       ? c.executable
                                       : dir.File(c.executable);
    // For the programs under /usr the place itself has to decide: root may write there, so a test
    // of the permission alone would put the settings beside the program.
    EXPECT_EQ(SettingsFileNameFor(executable, "/cfg"), "/cfg/quorvel/quorvel.ini");
  }
}

TEST(SettingsFileNameTest, ConfigHomeFromTheEnvironment) {
  const struct {
    const char* what;
    // A null pointer makes ScopedEnv remove the variable, while "" sets it to nothing; both must
    // fall back to HOME.
    const char* xdgConfigHome;  // nullptr: not set
    const char* home;
    const char* expected;
  } cases[] = {
      {"XDG_CONFIG_HOME absolute", "/xdg/cfg", "/home/u", "/xdg/cfg"},
      {"XDG_CONFIG_HOME relative is ignored", "cfg", "/home/u", "/home/u/.config"},
      {"XDG_CONFIG_HOME empty is ignored", "", "/home/u", "/home/u/.config"},
      {"XDG_CONFIG_HOME not set", nullptr, "/home/u", "/home/u/.config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both objects end with the round, so the next case starts from the environment the process
    // had before.
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
    ScopedEnv home("HOME", c.home);
    // An absolute XDG_CONFIG_HOME is taken as it is. With "cfg", an empty value or none, the
    // answer is HOME with "/.config" added, here "/home/u/.config".
    EXPECT_EQ(ConfigHome(), c.expected);
  }
}

}  // namespace
}  // namespace quorvel::app
