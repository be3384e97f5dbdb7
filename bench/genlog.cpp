// genlog: writes a synthetic bulletin-board raw log of any size for the
// benchmark.
//
//   genlog [-o FILE] POSTS [SEED]
//
// The log looks like a real board's storage file: one post per line, 16
// fields each followed by "<>", CR LF line ends, Shift-JIS names, subjects
// and bodies with "<br>" line breaks and &amp; &lt; &gt; escapes.  Post
// numbers run mostly upwards as the board appends, with a few lines out of
// place, a few duplicated numbers and a few missing ones; a few lines are no
// posts at all.  An average line is about 250 bytes.
//
// The same POSTS and SEED always give the same bytes: the generator uses its
// own PRNG (splitmix64) and no library distributions.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------
// Random numbers

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A value in [0, n); n must not be 0.
  std::uint32_t Below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
  }

  // True with the given probability in parts per 100,000.
  bool Chance(std::uint32_t per_100k) { return Below(100000) < per_100k; }

  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<std::uint32_t>(N))];
  }

 private:
  std::uint64_t state_;
};

std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  Rng r(a * 0xD6E8FEB86659FD93ull ^ b);
  r.Next();
  return r.Next();
}

// ---------------------------------------------------------------------------
// Text material, Shift-JIS bytes (the comment above each table shows it).

// 佐藤 鈴木 高橋 田中 伊藤 渡辺 山本 中村 小林 加藤 吉田 山田 佐々木 山口 松本 井上 木村 林 斎藤 清水 山崎 森 池田 橋本...
const std::string_view kSurnames[] = {
    "\x8D\xB2\x93\xA1", "\x97\xE9\x96\xD8", "\x8D\x82\x8B\xB4", "\x93\x63\x92\x86",
    "\x88\xC9\x93\xA1", "\x93n\x95\xD3", "\x8ER\x96{", "\x92\x86\x91\xBA", "\x8F\xAC\x97\xD1",
    "\x89\xC1\x93\xA1", "\x8Bg\x93\x63", "\x8ER\x93\x63", "\x8D\xB2\x81X\x96\xD8",
    "\x8ER\x8C\xFB", "\x8F\xBC\x96{", "\x88\xE4\x8F\xE3", "\x96\xD8\x91\xBA", "\x97\xD1",
    "\x8D\xD6\x93\xA1", "\x90\xB4\x90\x85", "\x8ER\x8D\xE8", "\x90X", "\x92r\x93\x63",
    "\x8B\xB4\x96{", "\x88\xA2\x95\x94", "\x90\xCE\x90\xEC", "\x91O\x93\x63", "\x93\xA1\x93\x63",
    "\x8C\xE3\x93\xA1", "\x89\xAA\x93\x63", "\x92\xB7\x92J\x90\xEC", "\x91\xBA\x8F\xE3",
    "\x8B\xDF\x93\xA1", "\x90\xCE\x88\xE4", "\x8D\xE2\x96{", "\x89\x93\x93\xA1",
    "\x90\xC2\x96\xD8", "\x93\xA1\x88\xE4", "\x90\xBC\x91\xBA", "\x95\x9F\x93\x63",
    "\x91\xBE\x93\x63", "\x8EO\x89Y", "\x93\xA1\x8C\xB4", "\x89\xAA\x96{", "\x8F\xBC\x93\x63",
    "\x92\x86\x90\xEC", "\x92\x86\x96\xEC", "\x8C\xB4\x93\x63", "\x8F\xAC\x96\xEC",
    "\x92|\x93\xE0",
};

// 太郎 花子 一郎 次郎 健一 誠 大輔 直樹 拓也 翔太 美咲 陽子 由美 恵子 真由美 智子 裕子 浩 茂 学 剛 修 聡 優子 麻衣 彩...
const std::string_view kGivenNames[] = {
    "\x91\xBE\x98Y", "\x89\xD4\x8Eq", "\x88\xEA\x98Y", "\x8E\x9F\x98Y", "\x8C\x92\x88\xEA",
    "\x90\xBD", "\x91\xE5\x95\xE3", "\x92\xBC\x8E\xF7", "\x91\xF1\x96\xE7", "\xE3\xC4\x91\xBE",
    "\x94\xFC\x8D\xE7", "\x97z\x8Eq", "\x97R\x94\xFC", "\x8C\x62\x8Eq", "\x90^\x97R\x94\xFC",
    "\x92q\x8Eq", "\x97T\x8Eq", "\x8D_", "\x96\xCE", "\x8Aw", "\x8D\x84", "\x8F\x43", "\x91\x8F",
    "\x97\x44\x8Eq", "\x96\x83\x88\xDF", "\x8D\xCA", "\x88\xA4", "\x95\x91", "\x8D\x81\x90\x44",
    "\x88\xBB", "\x92\x42\x96\xE7", "\x98\x61\x96\xE7", "\x97\xBA", "\x8F~", "\x97\xB2",
    "\x93N\x96\xE7", "\x90\xB3\x90l", "\x8C\xF5", "\x8C\x8B\x88\xDF", "\x88\xA8",
};

// 管理人 名無しさん 通りすがり ななし ソフト屋 表計算マン ぽち たま ねこ好き 旅人 ｹﾞｽﾄ ﾊﾝﾄﾞﾙ名 能登 かえる くま 初心者...
const std::string_view kHandles[] = {
    "\x8A\xC7\x97\x9D\x90l", "\x96\xBC\x96\xB3\x82\xB5\x82\xB3\x82\xF1",
    "\x92\xCA\x82\xE8\x82\xB7\x82\xAA\x82\xE8", "\x82\xC8\x82\xC8\x82\xB5",
    "\x83\x5C\x83t\x83g\x89\xAE", "\x95\x5C\x8Cv\x8EZ\x83}\x83\x93", "\x82\xDB\x82\xBF",
    "\x82\xBD\x82\xDC", "\x82\xCB\x82\xB1\x8D\x44\x82\xAB", "\x97\xB7\x90l", "\xB9\xDE\xBD\xC4",
    "\xCA\xDD\xC4\xDE\xD9\x96\xBC", "\x94\x5C\x93o", "\x82\xA9\x82\xA6\x82\xE9",
    "\x82\xAD\x82\xDC", "\x8F\x89\x90S\x8E\xD2", "\x8F\xED\x98\x41",
    "\x8C\xB3\x8A\xC7\x97\x9D\x90l", "\x82n\x82\x61", "\x93\xBD\x96\xBC\x8A\xF3\x96]",
};

// はじめまして オフ会のお知らせ 質問です 教えてください 雑談 近況報告 お久しぶりです 掲示板のルールについて ソフトの使い方 表示がおか...
const std::string_view kSubjects[] = {
    "\x82\xCD\x82\xB6\x82\xDF\x82\xDC\x82\xB5\x82\xC4",
    "\x83I\x83t\x89\xEF\x82\xCC\x82\xA8\x92m\x82\xE7\x82\xB9", "\x8E\xBF\x96\xE2\x82\xC5\x82\xB7",
    "\x8B\xB3\x82\xA6\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2", "\x8EG\x92k",
    "\x8B\xDF\x8B\xB5\x95\xF1\x8D\x90", "\x82\xA8\x8Bv\x82\xB5\x82\xD4\x82\xE8\x82\xC5\x82\xB7",
    "\x8C\x66\x8E\xA6\x94\xC2\x82\xCC\x83\x8B\x81[\x83\x8B\x82\xC9\x82\xC2\x82\xA2\x82\xC4",
    "\x83\x5C\x83t\x83g\x82\xCC\x8Eg\x82\xA2\x95\xFB",
    "\x95\x5C\x8E\xA6\x82\xAA\x82\xA8\x82\xA9\x82\xB5\x82\xA2", "\x90V\x8A\xA7\x8F\xEE\x95\xF1",
    "\x8D\xA1\x93\xFA\x82\xCC\x8Fo\x97\x88\x8E\x96", "\x97\xB7\x8Ds\x82\xCC\x98\x62",
    "\x82\xA8\x82\xB7\x82\xB7\x82\xDF\x82\xCC\x96{", "\x89\x66\x89\xE6\x82\xCC\x8A\xB4\x91z",
    "\x89\xB9\x8Ay\x82\xCC\x98\x62\x91\xE8", "\x83p\x83\x5C\x83R\x83\x93\x82\xCC\x92\xB2\x8Eq",
    "\x83_\x83\x45\x83\x93\x83\x8D\x81[\x83h\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1",
    "\x8E\xA9\x8C\xC8\x8F\xD0\x89\xEE", "\x82\xA8\x97\xE7", "\x82\xB2\x95\xF1\x8D\x90",
    "\x83o\x83O\x95\xF1\x8D\x90", "\x97v\x96]", "\x83\x65\x83X\x83g", "\x97\x5C\x92\xE8\x95\x5C",
    "\x94\x5C\x97\xCD\x8E\x8E\x8C\xB1", "\x8D\x87\x8Fh\x82\xCC\x88\xC4\x93\xE0",
    "\x82\x65\x82`\x82p", "\x8DX\x90V\x82\xB5\x82\xDC\x82\xB5\x82\xBD",
    "\x8Bx\x8E~\x82\xCC\x82\xA8\x92m\x82\xE7\x82\xB9",
};

// こんにちは。 はじめまして、よろしくお願いします。 今日から参加します。 ご無沙汰しております。 来月、東京でオフ会を開きます。 参加希望の...
const std::string_view kSentences[] = {
    "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x42",
    "\x82\xCD\x82\xB6\x82\xDF\x82\xDC\x82\xB5\x82\xC4\x81\x41\x82\xE6\x82\xEB\x82\xB5\x82\xAD\x82\xA8\x8A\xE8\x82\xA2\x82\xB5\x82\xDC\x82\xB7\x81\x42",
    "\x8D\xA1\x93\xFA\x82\xA9\x82\xE7\x8EQ\x89\xC1\x82\xB5\x82\xDC\x82\xB7\x81\x42",
    "\x82\xB2\x96\xB3\x8D\xB9\x91\xBF\x82\xB5\x82\xC4\x82\xA8\x82\xE8\x82\xDC\x82\xB7\x81\x42",
    "\x97\x88\x8C\x8E\x81\x41\x93\x8C\x8B\x9E\x82\xC5\x83I\x83t\x89\xEF\x82\xF0\x8AJ\x82\xAB\x82\xDC\x82\xB7\x81\x42",
    "\x8EQ\x89\xC1\x8A\xF3\x96]\x82\xCC\x95\xFB\x82\xCD\x82\xC7\x82\xA4\x82\xBC\x81\x42",
    "\x8F\xDA\x82\xB5\x82\xAD\x82\xCD\x8C\x66\x8E\xA6\x94\xC2\x82\xF0\x82\xB2\x97\x97\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42",
    "\x83\x5C\x83t\x83g\x82\xF0\x83\x43\x83\x93\x83X\x83g\x81[\x83\x8B\x82\xB5\x82\xBD\x82\xE7\x95\x5C\x8E\xA6\x82\xAA\x82\xA8\x82\xA9\x82\xB5\x82\xAD\x82\xC8\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x8D\xC4\x8BN\x93\xAE\x82\xB5\x82\xBD\x82\xE7\x92\xBC\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x82\xA0\x82\xE8\x82\xAA\x82\xC6\x82\xA4\x82\xB2\x82\xB4\x82\xA2\x82\xDC\x82\xB5\x82\xBD\x81I",
    "\x8E\x84\x82\xE0\x93\xAF\x82\xB6\x8F\xC7\x8F\xF3\x82\xC5\x82\xB7\x81\x42",
    "\x82\xBB\x82\xEA\x82\xCD\x90\xDD\x92\xE8\x82\xCC\x96\xE2\x91\xE8\x82\xBE\x82\xC6\x8Ev\x82\xA2\x82\xDC\x82\xB7\x81\x42",
    "\x83R\x83\x93\x83g\x83\x8D\x81[\x83\x8B\x83p\x83l\x83\x8B\x82\xA9\x82\xE7\x95\xCF\x8DX\x82\xC5\x82\xAB\x82\xDC\x82\xB7\x82\xE6\x81\x42",
    "\x8D\xF0\x93\xFA\x82\xCD\x89J\x82\xC5\x82\xB5\x82\xBD\x82\xCB\x81\x42",
    "\x8FT\x96\x96\x82\xCD\x90\xB0\x82\xEA\x82\xE9\x82\xC6\x82\xA2\x82\xA2\x82\xC5\x82\xB7\x82\xCB\x81\x42",
    "\x90V\x82\xB5\x82\xA2\x83p\x83\x5C\x83R\x83\x93\x82\xF0\x94\x83\x82\xA2\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x83\x81\x83\x82\x83\x8A\x82\xF0\x91\x9D\x90\xDD\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x94\x5C\x97\xA6\x82\xAA\x8F\xE3\x82\xAA\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x95\x5C\x8Cv\x8EZ\x83\x5C\x83t\x83g\x82\xCC\x8Eg\x82\xA2\x95\xFB\x82\xF0\x8B\xB3\x82\xA6\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42",
    "\x97\x5C\x92\xE8\x95\x5C\x82\xF0\x8DX\x90V\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x8E\x9F\x89\xF1\x82\xCD\x91\xE5\x8D\xE3\x82\xC5\x89\xEF\x82\xA2\x82\xDC\x82\xB5\x82\xE5\x82\xA4\x81\x42",
    "\x8E\xCA\x90^\x82\xF0\x83\x41\x83\x62\x83v\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x8A\xB4\x91z\x82\xF0\x82\xA8\x91\xD2\x82\xBF\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42",
    "\x82\xBB\x82\xEA\x82\xC5\x82\xCD\x82\xDC\x82\xBD\x81\x42",
    "\x82\xE6\x82\xEB\x82\xB5\x82\xAD\x81I", "\x97\xB9\x89\xF0\x82\xC5\x82\xB7\x81\x42",
    "\x82\xC8\x82\xE9\x82\xD9\x82\xC7\x81\x41\x95\xD7\x8B\xAD\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB7\x81\x42",
    "\x82\xBF\x82\xE5\x82\xC1\x82\xC6\x92x\x82\xEA\x82\xDC\x82\xB7\x81\x63",
    "\xB6\xDE\xB2\xC4\xDE\xCC\xDE\xAF\xB8\x82\xF0\x8C\xA9\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x42",
    "\x81\xA6\x8Cg\x91\xD1\x82\xA9\x82\xE7\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC5\x82\xB7\x81\x42",
    "\x81i\x8F\xCE\x81j", "\x82\xC5\x82\xB7\x82\xCB\x81`",
    "\x81\x9A\x82\xA8\x92m\x82\xE7\x82\xB9\x81\x9A",
    "\x81\xA1\x93\xFA\x8E\x9E\x81\x46\x93y\x97j\x93\xFA\x82\xCC\x8C\xDF\x8C\xE3",
    "\x81\xA1\x8F\xEA\x8F\x8A\x81\x46\x89w\x91O\x82\xCC\x8Bi\x92\x83\x93X",
    "\x95\xD4\x8E\x96\x82\xAA\x92x\x82\xAD\x82\xC8\x82\xC1\x82\xC4\x82\xB7\x82\xDD\x82\xDC\x82\xB9\x82\xF1\x81\x42",
    "\x83\x8A\x83\x93\x83N\x82\xF0\x92\xA3\x82\xE7\x82\xB9\x82\xC4\x82\xA2\x82\xBD\x82\xBE\x82\xAB\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x83z\x81[\x83\x80\x83y\x81[\x83W\x82\xF0\x8AJ\x90\xDD\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",
    "\x91S\x8Ap\x82\xCC\x81\x83\x82\xC6\x81\x84\x82\xCD\x95\x81\x92\xCA\x82\xCC\x95\xB6\x8E\x9A\x82\xC5\x82\xB7\x81\x42",
    "\x95\x5C\x8E\xA6\x83\x65\x83X\x83g\x82\xC5\x82\xB7\x81\x42",
    "\x83\x5C\x81[\x83X\x82\xF0\x8C\xA9\x82\xE9\x82\xC6\x95\xAA\x82\xA9\x82\xE8\x82\xDC\x82\xB7\x81\x42",
};

// 本 映画 音楽 旅行 猫 犬 電車 学校 会社 仕事 趣味 料理 天気 季節 桜 雪 海 山 温泉 駅...
const std::string_view kWords[] = {
    "\x96{", "\x89\x66\x89\xE6", "\x89\xB9\x8Ay", "\x97\xB7\x8Ds", "\x94L", "\x8C\xA2",
    "\x93\x64\x8E\xD4", "\x8Aw\x8DZ", "\x89\xEF\x8E\xD0", "\x8E\x64\x8E\x96", "\x8E\xEF\x96\xA1",
    "\x97\xBF\x97\x9D", "\x93V\x8B\x43", "\x8BG\x90\xDF", "\x8D\xF7", "\x90\xE1", "\x8A\x43",
    "\x8ER", "\x89\xB7\x90\xF2", "\x89w",
};

const std::string_view kAsciiNames[] = {
    "taro", "Hanako", "guest", "Tom &amp; Jerry", "admin", "webmaster", "kenji", "Mika",
    "nobody", "J.Smith", "&lt;yamada&gt;", "Kuma",
};

const std::string_view kAsciiSubjects[] = {
    "Hello", "Question", "Info", "Test", "Windows &amp; DOS", "Help!", "FAQ", "Link",
    "C++ &amp; STL", "Off-line meeting", "About &lt;br&gt; tags", "Thanks",
};

const std::string_view kAsciiSentences[] = {
    "See you.", "Thanks &amp; regards.", "if (a &lt; b &amp;&amp; b &gt; c) return;",
    "&lt;a href=&quot;index.html&quot;&gt;top&lt;/a&gt;", "Tom &amp; Jerry", "OK!",
    "-- ", "x &gt; 0", "http://www.example.jp/", "(^_^)", "m(_ _)m", "P.S. &lt;&lt; sorry &gt;&gt;",
};

const std::string_view kMailUsers[] = {
    "taro", "hanako", "kenji", "mika", "yamada", "sato", "info", "webmaster", "tanaka.s", "k-ito",
};

const std::string_view kMailHosts[] = {
    "example.jp", "example.com", "mail.example.ne.jp", "example.or.jp", "foo.example.co.jp",
};

const std::string_view kColours[] = {
    "#000000", "#000000", "#000000", "#000000", "#800000", "#008000",
    "#000080", "#FF0000", "#0000FF", "#808000", "#800080", "#008080",
};

const std::string_view kHosts[] = {
    "", "", "", "", "", "", "ppp12.example.ne.jp", "dhcp-7.example.ad.jp", "proxy.example.co.jp",
};

// Reply mark and separators, Shift-JIS.
constexpr std::string_view kQuote = "&gt; ";
constexpr std::string_view kPart2 = "\x81i\x82\xBB\x82\xCC\x82Q\x81j";  // （その２）
constexpr std::string_view kImportant = "\x81\x79\x8F\x64\x97\x76\x81\x7A";  // 【重要】

constexpr char kSaltChars[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// ---------------------------------------------------------------------------
// Output

class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) { buf_.reserve(kFlushAt + 4096); }

  void Put(std::string_view s) { buf_.append(s); }
  void Put(char c) { buf_.push_back(c); }
  void Num(std::uint64_t v) {
    char tmp[24];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, r.ptr);
  }
  void Sep() { buf_.append("<>", 2); }
  void EndLine() {
    buf_.append("\r\n", 2);
    if (buf_.size() >= kFlushAt) Flush();
  }
  bool Flush() {
    if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size()) ok_ = false;
    buf_.clear();
    return ok_;
  }
  bool Close() {
    Flush();
    if (std::fflush(file_) != 0) ok_ = false;
    return ok_;
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  std::FILE* file_;
  std::string buf_;
  bool ok_ = true;
};

// ---------------------------------------------------------------------------
// Posts

class Generator {
 public:
  Generator(std::uint64_t posts, std::uint64_t seed, Output& out)
      : posts_(posts), seed_(seed), out_(out), order_(seed ^ 0x5151) {
    // Post times spread over about 100,000,000 seconds from 1000000000,
    // rising with the post number.
    expected_max_ = posts + posts / 200 + 2;
    step_ = std::max<std::uint64_t>(1, 100000000 / expected_max_);
  }

  void Run() {
    WriteHeader();
    std::uint64_t written = 0;
    std::uint64_t next = 1;
    // Lines wait in a small window so that a few of them can change places:
    // the board appends, but not always in order.
    std::deque<std::uint64_t> window;
    auto push = [&](std::uint64_t entry) {
      window.push_back(entry);
      if (window.size() > 1 && order_.Chance(600)) {
        std::size_t j = order_.Below(static_cast<std::uint32_t>(window.size() - 1));
        std::swap(window[j], window.back());
      }
      if (window.size() > kWindow) {
        WriteLine(window.front());
        window.pop_front();
      }
    };
    while (written < posts_) {
      if (next > 1 && order_.Chance(200)) ++next;  // a number the log lacks
      push(next << 1);
      ++written;
      if (written < posts_ && order_.Chance(200)) {  // a number the log repeats
        push(next << 1 | 1);
        ++written;
      }
      ++next;
    }
    for (std::uint64_t e : window) WriteLine(e);
  }

 private:
  static constexpr std::size_t kWindow = 40;

  void WriteHeader() {
    // 掲示板ログ v1
    out_.Put("\x8C\x66\x8E\xA6\x94\xC2\x83\x8D\x83O v1");
    out_.EndLine();
  }

  // Lines that are no posts: empty lines, header lines of a few fields, a
  // post cut short.
  void WriteOddLine(Rng& r, std::uint64_t number) {
    switch (r.Below(3)) {
      case 0:
        break;
      case 1:
        out_.Put("LOG");
        out_.Sep();
        out_.Num(number);
        out_.Sep();
        out_.Put("\x8C\x66\x8E\xA6\x94\xC2");  // 掲示板
        out_.Sep();
        break;
      default:
        out_.Num(number);
        out_.Sep();
        out_.Put("0");
        out_.Sep();
        out_.Sep();
        Subject(number);
        out_.Sep();
        break;
    }
    out_.EndLine();
  }

  void WriteLine(std::uint64_t entry) {
    const std::uint64_t number = entry >> 1;
    // Every line draws from its own generator, so its text depends on its
    // number alone.  Half the repeated numbers are the same post sent twice.
    const bool other = (entry & 1) && (Mix(seed_, number) & 1);
    Rng r(Mix(seed_ ^ (other ? 0xABCDEFull : 0), number));
    if (r.Chance(100)) WriteOddLine(r, number);

    const std::uint64_t parent = ParentOf(number);
    const std::uint64_t thread = parent ? ThreadOf(parent) : number;

    // 0: post number, 1: parent number
    out_.Num(number);
    out_.Sep();
    if (parent == 0 && r.Chance(500)) {
      // a few boards leave the parent empty
    } else {
      out_.Num(parent);
    }
    out_.Sep();
    // 2: thread number or nothing
    if (r.Below(2)) out_.Num(thread);
    out_.Sep();
    // 3: subject, mostly the thread's after "Re: " in a reply
    if (parent && r.Below(100) < 75) {
      out_.Put("Re: ");
      Subject(thread);
    } else {
      Subject(number);
    }
    out_.Sep();
    // 4: e-mail address
    const std::uint32_t who = r.Below(1000);
    if (r.Below(100) < 30) {
      out_.Put(kMailUsers[who % std::size(kMailUsers)]);
      if (who % 3) out_.Num(who);
      out_.Put('@');
      out_.Put(kMailHosts[who % std::size(kMailHosts)]);
    }
    out_.Sep();
    // 5: URL without its scheme
    if (r.Below(100) < 20) {
      out_.Put("www.");
      out_.Put(kMailHosts[who % std::size(kMailHosts)]);
      out_.Put("/~");
      out_.Put(kMailUsers[who % std::size(kMailUsers)]);
      out_.Put('/');
    }
    out_.Sep();
    // 6: name
    Name(r, who);
    out_.Sep();
    // 7: colour
    out_.Put(r.Pick(kColours));
    out_.Sep();
    // 8: body
    Body(r, parent);
    out_.Sep();
    // 9: post time
    std::uint64_t t = 1000000000ull + (number - 1) * step_ + r.Below(static_cast<std::uint32_t>(step_ / 2 + 1));
    if (other) t += 1 + r.Below(600);
    out_.Num(std::min<std::uint64_t>(t, 2147483647ull));
    out_.Sep();
    // 10: password hash, crypt-like
    for (int i = 0; i < 13; ++i) out_.Put(kSaltChars[r.Below(64)]);
    out_.Sep();
    // 11: IP address
    out_.Num(r.Below(2) ? 192 : 10 + r.Below(200));
    out_.Put('.');
    out_.Num(r.Below(256));
    out_.Put('.');
    out_.Num(r.Below(256));
    out_.Put('.');
    out_.Num(1 + r.Below(254));
    out_.Sep();
    // 12 to 15: short fields, mostly empty
    if (r.Below(4) == 0) out_.Num(r.Below(10));
    out_.Sep();
    if (r.Below(8) == 0) out_.Put("1");
    out_.Sep();
    out_.Put(r.Pick(kHosts));
    out_.Sep();
    out_.Sep();
    out_.EndLine();
  }

  // The post a post answers, or 0.  It depends on the number only, so that
  // the thread of a post can be found again by walking up.  Most replies
  // answer a recent post.
  std::uint64_t ParentOf(std::uint64_t number) const {
    if (number <= 1) return 0;
    Rng r(Mix(seed_ ^ 0x9A7E47, number));
    if (r.Below(100) < 60) return 0;
    if (r.Below(100) < 85) {
      const std::uint64_t back = 1 + r.Below(300);
      return number > back ? number - back : 1;
    }
    return 1 + r.Below(static_cast<std::uint32_t>(std::min<std::uint64_t>(number - 1, 0xFFFFFFFFu)));
  }

  std::uint64_t ThreadOf(std::uint64_t number) const {
    for (std::uint64_t p; (p = ParentOf(number)) != 0;) number = p;
    return number;
  }

  // The subject of a post depends on its number only, so that replies can
  // repeat it after "Re: ".
  void Subject(std::uint64_t number) {
    Rng r(Mix(seed_ ^ 0x5B5B5B, number));
    const std::uint32_t kind = r.Below(100);
    if (kind < 8) out_.Put(kImportant);
    if (kind < 70) {
      out_.Put(r.Pick(kSubjects));
    } else if (kind < 88) {
      out_.Put(r.Pick(kAsciiSubjects));
    } else {
      out_.Put(r.Pick(kWords));
      out_.Put(r.Pick(kWords));
      out_.Put(' ');
      out_.Put(r.Pick(kAsciiSubjects));
    }
    if (kind % 11 == 0) out_.Put(kPart2);
  }

  void Name(Rng& r, std::uint32_t who) {
    const std::uint32_t kind = who % 10;
    if (kind < 7) {
      out_.Put(kSurnames[who % std::size(kSurnames)]);
      if (who % 4) out_.Put(kGivenNames[(who / 7) % std::size(kGivenNames)]);
    } else if (kind < 9) {
      out_.Put(kHandles[who % std::size(kHandles)]);
    } else {
      out_.Put(kAsciiNames[who % std::size(kAsciiNames)]);
    }
    if (r.Chance(300)) out_.Put(" &amp; co.");
  }

  // A random run of level-1 kanji, lead bytes 0x89 to 0x97, trail bytes
  // 0x40 to 0x7E and 0x80 to 0xFC.
  void Kanji(Rng& r, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t trail = 0x40 + r.Below(188);
      if (trail >= 0x7F) ++trail;
      out_.Put(static_cast<char>(0x89 + r.Below(15)));
      out_.Put(static_cast<char>(trail));
    }
  }

  void Body(Rng& r, std::uint64_t parent) {
    bool first = true;
    auto line_break = [&] {
      if (!first) out_.Put(r.Below(6) == 0 ? "<br><br>" : "<br>");
      first = false;
    };
    if (parent && r.Below(3) == 0) {
      // quote of the post answered
      Rng q(Mix(seed_ ^ 0x0B0D1, parent));
      const std::uint32_t n = 1 + r.Below(2);
      for (std::uint32_t i = 0; i < n; ++i) {
        line_break();
        out_.Put(kQuote);
        out_.Put(q.Pick(kSentences));
      }
    }
    const std::uint32_t sentences = 2 + r.Below(5) + (r.Below(4) == 0 ? r.Below(6) : 0);
    for (std::uint32_t i = 0; i < sentences; ++i) {
      if (first || r.Below(3) != 0) line_break();
      const std::uint32_t kind = r.Below(100);
      if (kind < 78) {
        out_.Put(r.Pick(kSentences));
      } else if (kind < 92) {
        out_.Put(r.Pick(kAsciiSentences));
      } else if (kind < 97) {
        out_.Put(r.Pick(kWords));
        out_.Put(" &amp; ");
        out_.Put(r.Pick(kWords));
      } else {
        Kanji(r, 2 + r.Below(10));
      }
    }
  }

  std::uint64_t posts_;
  std::uint64_t seed_;
  Output& out_;
  Rng order_;
  std::uint64_t expected_max_;
  std::uint64_t step_;
};

void Usage(std::FILE* f) {
  std::fputs(
      "usage: genlog [-o FILE] POSTS [SEED]\n"
      "Writes a synthetic bulletin-board raw log of POSTS post lines to FILE\n"
      "or to standard output.  The same POSTS and SEED give the same bytes.\n",
      f);
}

bool ParseNumber(const char* text, std::uint64_t& value) {
  const char* end = text + std::strlen(text);
  auto r = std::from_chars(text, end, value);
  return r.ec == std::errc() && r.ptr == end && r.ptr != text;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  const char* positional[2] = {nullptr, nullptr};
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      Usage(stdout);
      return 0;
    }
    if (a == "-o") {
      if (i + 1 >= argc) {
        Usage(stderr);
        return 2;
      }
      path = argv[++i];
    } else if (count < 2) {
      positional[count++] = argv[i];
    } else {
      Usage(stderr);
      return 2;
    }
  }
  std::uint64_t posts = 0;
  std::uint64_t seed = 1;
  if (count < 1 || !ParseNumber(positional[0], posts) || posts > 1000000000ull ||
      (count > 1 && !ParseNumber(positional[1], seed))) {
    Usage(stderr);
    return 2;
  }
  std::FILE* file = stdout;
  if (path) {
    file = std::fopen(path, "wb");
    if (!file) {
      std::perror(path);
      return 1;
    }
  }
  Output out(file);
  Generator(posts, seed, out).Run();
  bool ok = out.Close();
  if (path && std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::fputs("genlog: write error\n", stderr);
    return 1;
  }
  return 0;
}
