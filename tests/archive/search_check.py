#!/usr/bin/python3
"""The archive's search against a plain scan of its pages, in headless Chromium: for a table of
queries, the page's own search code must find every post whose name, subject or body holds the
query, letter case folded as JavaScript folds it and width as NFKC folds full-width ASCII and
half-width katakana, in the index's order, and show the first of them with the hit marked; a
query of digits finds the posts of that number first.

- a log from bench/genlog of enough posts for several files of each kind: hash groups, keys of
  files of their own, parts of the front and of the order, threads and text chunks;
- a log of letters with case outside ASCII: Greek with a final sigma, the Kelvin sign, the
  dotted capital I, full-width, Cyrillic and Latin letters, Roman numerals; and of many threads
  of one time, rings of replies among them;
- a log of full-width ASCII and half-width katakana with their voiced marks beside the
  characters they fold to;
- the characters the index takes for caseless fold to themselves in this browser.

Usage: search_check.py QUORVEL_CONVERT GENLOG
"""
import html
import json
import pathlib
import re
import subprocess
import sys
import tempfile
import unicodedata

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from browser_check import PATIENCE, convert, expect, fail, search_for, search_ready, start_browser

GENERATED_POSTS = 66000

ARTICLE = re.compile(
    r'<article class="post d\d+" id="p([^"]+)"[^>]*>\n<header><h2 [^>]*><a [^>]*>[^<]*</a> '
    r'<span class="subject">(.*?)</span> <span class="name">(.*?)</span>.*?'
    r'<div class="body">(.*?)</div>\n', re.S)


def shown(markup):
    """The text of a page's element content: line breaks for <br>, links as their text."""
    return html.unescape(re.sub(r"<[^>]*>", "", markup.replace("<br>\n", "\n")))


def scan(site):
    """The posts of the archive in the index's order, read off its pages, as (link, text)."""
    posts = []
    page, number = "index.html", 1
    while (site / page).is_file():
        index = (site / page).read_text(encoding="utf-8")
        for thread in re.findall(r'<tr><td><a href="threads/([^"]+)">', index):
            text = (site / "threads" / thread).read_text(encoding="utf-8")
            for label, subject, name, body in ARTICLE.findall(text):
                posts.append((f"{thread}#p{label}",
                              "\x1f".join([shown(name), shown(subject), shown(body)])))
        number += 1
        page = f"index-{number}.html"
    return posts


# What width folding changes: full-width ASCII, the ideographic space, half-width katakana.
WIDE = {0x3000, *range(0xFF01, 0xFF5F), *range(0xFF61, 0xFFA0)}


def fold_width(text):
    """NFKC of the wide characters, and a kana joined with a combining voiced mark after it."""
    out = []
    for ch in text:
        if ord(ch) in WIDE:
            ch = unicodedata.normalize("NFKC", ch)
        if ch in "\u3099\u309a" and out:
            joined = unicodedata.normalize("NFC", out[-1] + ch)
            if len(joined) == 1:
                out[-1] = joined
                continue
        out.append(ch)
    return "".join(out)


def fold(text):
    return fold_width(text).replace("\u0130", "I").lower()


def number_of(link):
    """The post number and its occurrence of "012/12345.html#p12345-2"."""
    number, occurrence = re.fullmatch(r"(-?\d+)(?:-(\d+))?", link.split("#p", 1)[1]).groups()
    return int(number), int(occurrence or 1)


def expected(posts, query):
    wanted = fold(query.strip())
    found = [link for link, text in posts if wanted in fold(text)]
    if not re.fullmatch(r"[0-9]+", wanted):
        return found
    numbered = sorted((link for link, _ in posts if number_of(link)[0] == int(wanted)),
                      key=lambda link: number_of(link)[1])
    return numbered + [link for link in found if link not in numbered]


LINKS = "const done = arguments[arguments.length - 1];" \
        "quorvelSearch.links(arguments[0]).then(done, e => done('failed: ' + e));"


def check_queries(driver, site, posts, queries, shown_queries):
    expect(posts, f"no post read off {site}")
    driver.get((site / "search.html").as_uri())
    search_ready(driver)
    for query in queries:
        found = driver.execute_async_script(LINKS, query)
        want = expected(posts, query)
        expect(found == want, f"{site.name}: {query!r} found {len(found)} posts, the scan "
                              f"{len(want)}; first differences: "
                              f"{[(a, b) for a, b in zip(found, want) if a != b][:3]}")
    for query in shown_queries:
        check_shown(driver, posts, query)


def check_shown(driver, posts, query):
    """What the page shows: the first hundred posts found, marked, then the next hundred."""
    want = expected(posts, query)
    box = driver.find_element(By.ID, "query")
    search_for(driver, box, query)
    status = driver.find_element(By.ID, "status").text
    expect(status == f"{len(want)} 件", f"{query!r}: status {status!r}")
    links = [a.get_attribute("href").split("/threads/", 1)[1]
             for a in driver.find_elements(By.CSS_SELECTOR, "#results li > a")]
    expect(links == want[:100], f"{query!r}: the first page shows {links[:3]}..., not {want[:3]}")
    marks = [m.text for m in driver.find_elements(By.CSS_SELECTOR, "#results mark")]
    texts = dict(posts)
    # A post found by its number alone has no mark.
    hits = sum(fold(query) in fold(texts[link]) for link in links)
    expect(len(marks) == hits and all(fold(m) == fold(query) for m in marks),
           f"{query!r}: {len(marks)} marks for {hits} hits: {marks[:5]}")
    if len(want) > 100:
        driver.find_element(By.CSS_SELECTOR, "button.more").click()
        WebDriverWait(driver, PATIENCE).until(
            lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results li")) > 100)
        links = [a.get_attribute("href").split("/threads/", 1)[1]
                 for a in driver.find_elements(By.CSS_SELECTOR, "#results li > a")]
        expect(links == want[:200], f"{query!r}: after more, {len(links)} shown")


def rare_word(posts):
    """Four characters of a body that only one post holds."""
    texts = [fold(text) for _, text in posts]
    for text in texts[len(texts) // 2:]:
        for run in re.findall(r"[\u4e00-\u9fff]{6,}", text):
            word = run[1:5]
            if sum(word in other for other in texts) == 1:
                return word
    fail("no word of a single post in the generated log")


CASES = [
    ("ΟΔΟΣ", "Γιάννης", "ΣΟΦΙΑ και ΟΔΟΣ."),
    ("Kelvin", "lab", "273 \u212a is cold; k and K"),
    ("\u0130stanbul", "Ayşe", "İİ and ii"),
    ("ＡＢＣ", "全角", "ａｂｃ と ABC"),
    ("Привет", "Иван", "ПРИВЕТ мир"),
    ("ÉCOLE", "Zoë", "école"),
    ("Ⅻ章", "ⓐ", "Ⅻ ⅻ Ⓐ"),
    ("σοφία", "sigma", "ς σ Σ"),
    ("ＯＢ会", "ﾃｽﾄ係", "ＯＢ と ob、ﾃｽﾄ と テスト、ｶﾞｲﾄﾞ と ガイド、ﾊﾟｽ と パス、１２３ と 123"),
    ("ｳﾞｧｲｵﾘﾝ", "か\u3099ら", "ヴァイオリン ｶﾟ ﾞ ｱﾞ ｶﾞﾞ　全角の空白 ＡＢＣ"),
    # Every character that folds, then every half-width kana with each voiced mark.
    ("wide", "".join(map(chr, sorted(WIDE))),
     " ".join(chr(c) + mark for c in range(0xFF61, 0xFF9E) for mark in "\uff9e\uff9f")),
]
# Each case in enough posts that a query counts them from the lists' places, not their texts.
COPIES = 120
# Then posts of one time, in threads of two and rings of two replying to each other: the order
# of threads of one time (by their first posts, rings last) decides which posts come first.
SAME_TIME = 5000


# And last, at the latest time, 60 rings of two in one text shard, and 30 threads that are none
# in a later shard: those come first, though their shard is read after the rings'.
RINGS, LATER = 60, 30


# Before all, a few posts found by "few", put in order by their threads: a thread of four whose
# tree order is not that of its numbers, rings of two at the time of a thread that is none; and
# "mix", found in 10 posts there and in 40 of the front, the latest.
FEW_POSTS = [(0, "few root"), (1, "few reply"), (1, "few second reply"), (2, "few reply's reply"),
             (0, "few alone"), (7, "few ring"), (6, "few ring"), (0, "few at the rings' time")]


def cases_log():
    lines = []
    number = 0
    for parent, body in FEW_POSTS:
        number += 1
        time = 900000000 + number if number < 6 else 900001000
        lines.append((number, parent, "few", "few", body, time))
    for k in range(10):
        number += 1
        lines.append((number, 0, "mix", "old", "mix", 900002000 + number))
    for copy in range(COPIES):
        for subject, name, body in CASES:
            number += 1
            lines.append((number, 0, subject, name, body, 1000000000 + 60 * number))
    first = number + 1
    for k in range(SAME_TIME):
        number = first + k
        parent = number - 1 if k % 10 == 1 else number + 1 if k % 50 == 20 else \
            number - 1 if k % 50 == 21 else 0
        lines.append((number, parent, "same", "time", f"same {k}", 1100000000))
    # A post's id is its place among the posts: other posts fill the shards up between them.
    def fill(count):
        nonlocal number
        for k in range(count):
            number += 1
            lines.append((number, 0, "other", "filler", "other", 1000000000 + number))

    fill(256 - number % 256)
    for k in range(RINGS):
        lines.append((number + 1, number + 2, "tie", "ring", "tie", 1200000000))
        lines.append((number + 2, number + 1, "tie", "ring", "tie", 1200000000))
        number += 2
    fill(512)
    for k in range(LATER):
        number += 1
        lines.append((number, 0, "tie", "thread", "tie", 1200000000))
    for k in range(40):
        number += 1
        lines.append((number, 0, "mix", "new", "mix", 1200000000 + k))
    return "".join(f"{n}<>{parent}<><>{subject}<><><>{name}<><>{body}<>{time}<><><><><><><>\r\n"
                   for n, parent, subject, name, body, time in lines)


CASE_QUERIES = ["οδος", "οδοσ", "σοφ", "ΣΟΦ", "Σ", "ς", "σ", "k", "K", "\u212a", "i", "İ", "ii",
                "ａｂｃ", "ＡＢＣ", "abc", "привет", "école", "ÉCOLE", "ⅻ", "ⓐ", "Ⓐ", "ζ", "same",
                "same 4", "tie", "few", "mix",
                "ob", "ＯＢ", "Ob会", "ﾃｽﾄ", "テスト", "ｶﾞｲﾄﾞ", "ガイド", "ｶﾞ", "ガ", "ｶ", "カ", "ﾊﾟ",
                "パス", "１２３", "123", "ヴァ", "ｳﾞ", "ｶﾟ", "ﾞ", "\u3099", "が", "ら", "ｱ\u3099",
                "ガ\u3099", "ﾞ　全", "\u3099 全", "ｶﾞ ｶﾟ", "ﾎﾟ ﾏﾞ", "~", "～",
                "9", "00009", "０９", "123", "4000", "99999999999"]


def check_caseless(driver, site):
    """Every character the index files as it is folds to itself here, alone and in a word."""
    toc = (site / "search" / "index.js").read_text(encoding="utf-8")
    ranges = json.loads(re.search(r'"caseless":(\[\[.*?\]\])', toc).group(1))
    changed = driver.execute_script(
        "const changed = [];"
        "for (const [low, high] of arguments[0]) for (let c = low; c <= high; c += 1) {"
        "  if (c >= 0xD800 && c <= 0xDFFF) continue;"
        "  const s = String.fromCodePoint(c);"
        "  if (s.toLowerCase() !== s || ('A' + s + ' ').toLowerCase() !== 'a' + s + ' ')"
        "    changed.push(c.toString(16));"
        "}"
        "return changed.slice(0, 10);", ranges)
    expect(changed == [], f"characters filed as caseless change with toLowerCase: {changed}")


def main():
    program, genlog = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        subprocess.run([genlog, "-o", str(work / "board.log"), str(GENERATED_POSTS), "1"],
                       check=True)
        convert(program, work / "board.log", work / "board")
        (work / "cases.log").write_text(cases_log(), encoding="utf-8")
        convert(program, work / "cases.log", work / "cases", "--encoding", "utf-8")
        for kind in ["k[0-9]*", "c*-*-*", "f[0-9]*", "o[0-9]*", "m[0-9]*", "[0-9][0-9][0-9][0-9]"]:
            expect(len(list((work / "board" / "search").glob(kind + ".js"))) > 1,
                   f"the generated log's index has one {kind}.js file only")
        driver = start_browser(str(work / "profile"))
        driver.set_script_timeout(PATIENCE * 4)
        try:
            board = work / "board"
            posts = scan(board)
            queries = ["はじめまして", "オフ会", "管理人", "http", "re:", "Re: はじめまして",
                       "HELLO", "Windows & DOS", "a", "会", "。", "管理", "&", rare_word(posts),
                       "存在しない語", "まして、よろしく", "ｵﾌ会", "ＨＥＬＬＯ", "274", "00274",
                       "２７４", "65990", "1", "0"]
            check_queries(driver, board, posts, queries, ["オフ会", "ｵﾌ会", "274", "1"])
            check_queries(driver, work / "cases", scan(work / "cases"), CASE_QUERIES,
                          ["same", "tie", "few", "mix", "ｶﾞ", "ob", "123"])
            check_caseless(driver, board)
        finally:
            driver.quit()
    print("search check passed")


if __name__ == "__main__":
    main()
