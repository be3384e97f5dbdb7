#!/usr/bin/python3
"""The web archive in a real browser: headless Chromium through WebDriver, started and
stopped here, pages opened from file:// and from a web server on 127.0.0.1.

- index.html leads to a thread, a reply's parent link to its parent;
- the search page is usable at once, the box has the focus, finds exactly the right posts for
  Japanese and ASCII words, case and width ignored, with the hit marked on the characters as
  the post has them, and a result leads to its post; a query of digits lists the posts of that
  number first; the address follows the query, and Back from a post found shows the query and
  its results again, from file:// and over http;
- width is folded as NFKC folds full-width ASCII and half-width katakana, for a table of pairs
  and for every such character;
- the number box of the index pages opens a post by its number, lists a repeated number's
  posts, and says so on the page when no post has the number;
- on the hostile posts no script of a post runs: no dialog, no element the page did not make,
  nothing in the console; and the Content-Security-Policy is in force;
- markup that the board wrote as character references shows as text and runs nothing, and a
  text's bidirectional controls turn the order of no other text;
- served over http, every kind of page loads with nothing in the console and the server is
  asked for nothing it does not have (no /favicon.ico: the archive brings its icon);
- posts hidden with --hide show the deleted text in their place, and neither the search nor
  any file of the archive holds their texts.

Usage: browser_check.py QUORVEL_CONVERT FIXTURE_LOG
"""
import functools
import http.server
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import unicodedata
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

# Query -> the posts found, as "thread file#anchor" below threads/.
SEARCHES = [
    ("掲示板", ["000/00001.html#p00001", "000/00001.html#p00002"]),
    ("welcome", ["000/00001.html#p00001", "000/00001.html#p00002"]),
    ("RING", ["000/00010.html#p00010", "000/00010.html#p00011"]),
    ("番号", ["000/00005.html#p00005", "000/00005.html#p00007"]),
    ("返信先 9", ["000/00005-2.html#p00005-2"]),
    ("よろしく!", ["000/00001.html#p00002"]),
    ("ＷＥＬＣＯＭＥ", ["000/00001.html#p00001", "000/00001.html#p00002"]),
    ("alert(", ["000/00004.html#p00004"]),
    ("<script>", ["000/00004.html#p00004"]),
    ("どこにもない言葉", []),
]
# How long a page may take to be ready; not a measurement, a bound for a stuck browser.
PATIENCE = 30


def fail(message):
    raise SystemExit("browser check: " + message)


def start_browser(profile):
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        fail("chromium and chromedriver are needed (Debian: chromium chromium-driver)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + profile, "--window-size=1000,900"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # Port 0: the service takes a free port of its own.
    return webdriver.Chrome(service=Service(driver_path, port=0), options=options)


def expect(condition, message):
    if not condition:
        fail(message)


def console(driver):
    return [entry["message"] for entry in driver.get_log("browser")]


def no_dialog(driver):
    try:
        text = driver.switch_to.alert.text
    except NoAlertPresentException:
        return
    fail("a dialog opened: " + text)


def search_ready(driver):
    WebDriverWait(driver, PATIENCE).until(
        lambda d: d.execute_script("return document.documentElement.dataset.searchReady === '1'"))


def search_for(driver, box, query):
    """Types the query and waits for its results: the search loads what it needs first."""
    box.clear()
    box.send_keys(query)
    WebDriverWait(driver, PATIENCE).until(lambda d: d.execute_script(
        "return document.documentElement.dataset.searchShown === arguments[0]", query))


def results(driver):
    return [link.get_attribute("href").split("/threads/", 1)[1]
            for link in driver.find_elements(By.CSS_SELECTOR, "#results li > a")]


def check_navigation(driver, site):
    driver.get((site / "index.html").as_uri())
    expect(driver.title == "board.log", "index title is " + driver.title)
    driver.find_element(By.LINK_TEXT, "はじめまして").click()
    expect(driver.current_url.endswith("/threads/000/00001.html"), "thread: " + driver.current_url)
    reply = driver.find_element(By.ID, "p00003")
    reply.find_element(By.CSS_SELECTOR, "a[rel=parent]").click()
    expect(driver.current_url.endswith("#p00002"), "parent link: " + driver.current_url)
    expect(driver.execute_script("return document.querySelector(':target').id") == "p00002",
           "the parent is not the target")
    # The style sheet is applied: a reply is indented.
    indent = driver.execute_script(
        "return getComputedStyle(document.getElementById('p00002')).marginLeft")
    expect(indent not in ("", "0px"), "replies are not indented: " + indent)


def fold(text):
    return unicodedata.normalize("NFKC", text).lower()


def has_focus(driver, element_id):
    return driver.execute_script(
        "return document.hasFocus() && document.activeElement.id === arguments[0]", element_id)


def check_search(driver, site):
    driver.get((site / "search.html").as_uri())
    box = driver.find_element(By.ID, "query")
    expect(box.is_enabled(), "the search box waits for the index")
    search_ready(driver)
    expect(has_focus(driver, "query"), "the search box has not the focus when the page is ready")
    for query, expected in SEARCHES:
        search_for(driver, box, query)
        found = results(driver)
        expect(found == expected, f"search {query!r} found {found}, not {expected}")
        marks = [mark.text for mark in driver.find_elements(By.CSS_SELECTOR, "#results mark")]
        expect(len(marks) == len(expected), f"search {query!r}: marks {marks}")
        expect(all(fold(mark) == fold(query) for mark in marks),
               f"search {query!r} marked {marks}")
    # The mark is on the post's own characters.
    search_for(driver, box, "よろしく!")
    expect(driver.find_element(By.CSS_SELECTOR, "#results mark").text == "よろしく！",
           "the full-width sign is not marked as the post has it")
    search_for(driver, box, "三段目")
    driver.find_element(By.CSS_SELECTOR, "#results li > a").click()
    expect(driver.current_url.endswith("/threads/000/00001.html#p00003"),
           "a result leads to " + driver.current_url)


# A query of digits: the posts of that number first, then those whose texts hold the digits.
NUMBER_SEARCHES = [
    ("5", ["000/00005.html#p00005", "000/00005-2.html#p00005-2", "000/00005.html#p00007",
           "000/00004.html#p00004"]),
    ("００００５", ["000/00005.html#p00005", "000/00005-2.html#p00005-2"]),
    ("11", ["000/00010.html#p00011", "000/00010.html#p00010"]),
    ("6", ["000/00004.html#p00004"]),
    ("12", []),
]


def check_numbers(driver, site):
    driver.get((site / "search.html").as_uri())
    search_ready(driver)
    box = driver.find_element(By.ID, "query")
    for query, expected in NUMBER_SEARCHES:
        search_for(driver, box, query)
        expect(results(driver) == expected, f"search {query!r} found {results(driver)}, not {expected}")
        status = driver.find_element(By.ID, "status").text
        expect(status == (f"{len(expected)} 件" if expected else "見つかりません"),
               f"search {query!r}: status {status!r}")
    # A post found by its number alone shows its body, unmarked.
    search_for(driver, box, "00011")
    entry = driver.find_element(By.CSS_SELECTOR, "#results li")
    expect(entry.find_elements(By.TAG_NAME, "mark") == [] and
           entry.find_element(By.CSS_SELECTOR, ".snippet").text == "11 は 10 への返信",
           "the post of a number is shown as " + entry.text)


# Number box input -> where it leads (below the archive) or what it says.
GOTO_CASES = [
    ("3", "threads/000/00001.html#p00003", None),
    ("０００１０", "threads/000/00010.html#p00010", None),
    ("5", "search.html?q=5", None),
    ("6", None, "番号 00006 の投稿はありません"),
    ("99999999999", None, "番号 99999999999 の投稿はありません"),
    ("3a", None, "番号を数字で入れてください"),
]


def check_number_box(driver, root):
    """`root` is the archive's address, ending in "/"."""
    for typed, leads_to, says in GOTO_CASES:
        driver.get(root + "index.html")
        WebDriverWait(driver, PATIENCE).until(
            lambda d: d.execute_script("return document.documentElement.dataset.gotoReady === '1'"))
        box = driver.find_element(By.ID, "goto-number")
        expect(box.is_displayed(), "the number box is hidden")
        box.send_keys(typed + Keys.ENTER)
        if leads_to:
            WebDriverWait(driver, PATIENCE).until(lambda d: d.current_url != root + "index.html")
            expect(driver.current_url == root + leads_to,
                   f"number {typed!r} leads to {driver.current_url}, not {leads_to}")
        else:
            WebDriverWait(driver, PATIENCE).until(
                lambda d: d.find_element(By.ID, "goto-status").text != "")
            said = driver.find_element(By.ID, "goto-status").text
            expect(said == says and driver.current_url == root + "index.html",
                   f"number {typed!r}: {said!r} at {driver.current_url}")
    # A repeated number's posts, listed first.
    driver.get(root + "search.html?q=5")
    search_ready(driver)
    WebDriverWait(driver, PATIENCE).until(lambda d: d.execute_script(
        "return document.documentElement.dataset.searchShown === '5'"))
    expect(results(driver)[:2] == ["000/00005.html#p00005", "000/00005-2.html#p00005-2"],
           f"?q=5 lists {results(driver)}")


def check_back(driver, root):
    """The address follows the query; Back from a post found shows the query and its results."""
    driver.get(root + "search.html")
    search_ready(driver)
    query, expected = "三段目", ["000/00001.html#p00003"]
    search_for(driver, driver.find_element(By.ID, "query"), query)
    address = driver.current_url
    expect(urllib.parse.parse_qs(urllib.parse.urlsplit(address).query) == {"q": [query]},
           "the address does not follow the query: " + address)
    driver.execute_script("window.beforeTheResult = 1")
    driver.find_element(By.CSS_SELECTOR, "#results li > a").click()
    expect(driver.current_url == root + "threads/" + expected[0], "the result led to " + driver.current_url)
    driver.back()
    WebDriverWait(driver, PATIENCE).until(lambda d: d.execute_script(
        "return document.documentElement.dataset.searchShown === arguments[0]", query))
    box = driver.find_element(By.ID, "query")
    expect(driver.current_url == address and box.get_attribute("value") == query and
           results(driver) == expected,
           f"Back shows {box.get_attribute('value')!r} and {results(driver)} at {driver.current_url}")
    # A page loaded again gives the box the focus; one the browser kept whole keeps it on the
    # result followed, where the reader goes on.
    if driver.execute_script("return window.beforeTheResult === 1"):
        expect(driver.execute_script("return document.activeElement.getAttribute('href')") ==
               "threads/" + expected[0], "after Back the result followed has not the focus")
    else:
        expect(has_focus(driver, "query"), "after Back the search box has not the focus")
    # An empty box leaves no query in the address.
    box.clear()
    box.send_keys(" ")
    box.send_keys(Keys.BACKSPACE)
    WebDriverWait(driver, PATIENCE).until(lambda d: d.current_url == root + "search.html")


# Pairs that fold to the same text, and what they fold to.
WIDTH_PAIRS = [
    ("ＯＢ", "ob", "ob"),
    ("ﾃｽﾄ", "テスト", "テスト"),
    ("ｶﾞ", "ガ", "ガ"),
    ("ﾊﾟ", "パ", "パ"),
    ("０１２３４５６７８９", "0123456789", "0123456789"),
    ("ｳﾞｧｲｵﾘﾝ", "ヴァイオリン", "ヴァイオリン"),
    ("か\u3099", "が", "が"),
    ("Ｒｅ：　ﾃﾞｰﾀ", "re: データ", "re: データ"),
]


def check_width_folding(driver, site):
    driver.get((site / "search.html").as_uri())
    search_ready(driver)
    for wide, narrow, folded in WIDTH_PAIRS:
        got = driver.execute_script("return [quorvelSearch.fold(arguments[0]), quorvelSearch.fold(arguments[1])]",
                                    wide, narrow)
        expect(got == [folded, folded], f"{wide!r} and {narrow!r} fold to {got}, not {folded!r}")
    # Every character the fold changes, alone and with each voiced mark after it, and every kana
    # with each mark: as NFKC (the browser's own), which the fold is on these characters.
    differ = driver.execute_script(
        "const texts = [];"
        "const wide = [0x3000];"
        "for (let c = 0xFF01; c <= 0xFF5E; c += 1) wide.push(c);"
        "for (let c = 0xFF61; c <= 0xFF9F; c += 1) wide.push(c);"
        "const kana = [0x309D, 0x309E];"
        "for (let c = 0x3041; c <= 0x3096; c += 1) kana.push(c);"
        "for (let c = 0x30A1; c <= 0x30FE; c += 1) kana.push(c);"
        "const marks = ['\\uFF9E', '\\uFF9F', '\\u3099', '\\u309A'];"
        "for (const c of wide) { texts.push(String.fromCharCode(c));"
        "  for (const m of marks) texts.push(String.fromCharCode(c) + m); }"
        "for (const c of kana) for (const m of marks) texts.push(String.fromCharCode(c) + m);"
        "return texts.filter(t => quorvelSearch.fold(t) !== t.normalize('NFKC').toLowerCase())"
        "  .slice(0, 10).map(t => Array.from(t, c => c.codePointAt(0).toString(16)).join(' '));")
    expect(differ == [], f"the fold is not NFKC on {differ}")


# Elements a thread or search page makes; anything else came from a post.
MADE_BY_THE_PAGE = ("html head meta title link body header a nav main h1 h2 p article span div br "
                    "form label input noscript ol li mark script button").split()


def check_hostile(driver, site):
    pages = [site / "threads/000/00004.html", site / "index.html", site / "months/2001-09.html"]
    for page in pages:
        driver.get(page.as_uri())
        no_dialog(driver)
        tags = set(driver.execute_script(
            "return Array.from(document.querySelectorAll('*'), e => e.localName)"))
        expect(tags <= set(MADE_BY_THE_PAGE) | {"table", "thead", "tbody", "tr", "th", "td", "ul"},
               f"{page.name}: elements {sorted(tags - set(MADE_BY_THE_PAGE))}")
        expect(not driver.find_elements(By.CSS_SELECTOR, "img, b, [onerror], [onmouseover]"),
               page.name + ": an element of a post")
        scripts = driver.execute_script("return Array.from(document.scripts, s => s.getAttribute('src'))")
        expect(scripts == (["search.js"] if page.name == "index.html" else []),
               f"{page.name}: scripts {scripts}")
    driver.get((site / "search.html").as_uri())
    search_ready(driver)
    box = driver.find_element(By.ID, "query")
    for query in ["alert", "script", "img", "onerror"]:
        search_for(driver, box, query)
        no_dialog(driver)
        expect(not driver.find_elements(By.CSS_SELECTOR, "#results img, #results b, #results script"),
               f"search {query!r} made an element of a post")
    scripts = driver.execute_script("return Array.from(document.scripts, s => s.src)")
    expect(all("/search" in src for src in scripts), f"scripts on the search page: {scripts}")


# Posts with characters outside the BMP (two UTF-16 units each) on both sides of a hit, at every
# offset, so that a snippet cut at a fixed distance from the hit would split one.
WIDE_LOG = "".join(
    f"{n}<>0<><>wide {n}<><><>w<><>{'😀' * 30}{'x' * n}needle{'x' * n}{'😀' * 60}<>{1000000000 + n}"
    "<><><><><><><>\r\n" for n in range(1, 5))


def check_wide_characters(driver, program, work):
    log = work / "wide.log"
    log.write_text(WIDE_LOG, encoding="utf-8")
    convert(program, log, work / "wide", "--encoding", "utf-8")
    driver.get((work / "wide" / "search.html").as_uri())
    search_ready(driver)
    halves = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "quorvelSearch.run('needle').then(() => {"
        "  const half = /[\\uD800-\\uDBFF](?![\\uDC00-\\uDFFF])|(?<![\\uD800-\\uDBFF])[\\uDC00-\\uDFFF]/;"
        "  done(Array.from(document.querySelectorAll('#results .snippet'),"
        "                  p => half.test(p.textContent)));"
        "});")
    expect(halves == [False] * 4, f"snippets holding half a character: {halves}")


# Markup the board escaped as named and as numeric references: read back, it must still show as
# text. Then texts whose bidirectional controls try to reverse what follows them: an override
# left open, and one behind a PDI that would close the page's own isolate.
REFERENCES_LOG = "".join(
    f"{n}<>0<><>{subject}<><><>{name}<><>{body}<>{1000000000 + n}<><><><><><><>\r\n"
    for n, (subject, name, body) in enumerate([
        ("&lt;script&gt;alert(1)&lt;/script&gt;", "&#60;script&#62;alert(2)&#60;/script&#62;",
         "&#x3C;img src=x onerror=alert(3)&#x3E; &quot;&gt;&lt;b onmouseover=alert(4)&gt;b"),
        ("RTL \u202eevil subj", "\u2069\u202ename", "\u202ebody<br>next line"),
    ], start=1))
SHOWN_AS_TEXT = ["<script>alert(1)</script>", "<script>alert(2)</script>",
                 '<img src=x onerror=alert(3)> "><b onmouseover=alert(4)>b']

# The left edges of the characters of the first text node under `element` that holds `text`.
CHARACTER_EDGES = """
const [element, text] = arguments;
const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
for (let node; (node = walker.nextNode());) {
  const at = node.data.indexOf(text);
  if (at < 0) continue;
  const range = document.createRange();
  return Array.from(text, (_, k) => {
    range.setStart(node, at + k);
    range.setEnd(node, at + k + 1);
    return range.getBoundingClientRect().left;
  });
}
return null;
"""


def expect_left_to_right(driver, element, text, where):
    edges = driver.execute_script(CHARACTER_EDGES, element, text)
    expect(edges is not None, f"{where}: no text {text!r}")
    expect(all(a < b for a, b in zip(edges, edges[1:])),
           f"{where}: {text!r} is not written left to right ({edges})")


def check_references(driver, program, work):
    log = work / "references.log"
    log.write_text(REFERENCES_LOG, encoding="utf-8")
    site = work / "references"
    convert(program, log, site, "--encoding", "utf-8")
    for page in ["threads/000/00001.html", "index.html", "months/2001-09.html"]:
        driver.get((site / page).as_uri())
        no_dialog(driver)
        # The archive's own scripts only: search.js, and the index's files it loads.
        foreign = driver.execute_script(
            "return Array.from(document.scripts, s => s.getAttribute('src') || '(inline)')"
            ".filter(src => !/^(\\.\\.\\/)*(search\\.js|search\\/[a-z0-9]+\\.js)$/.test(src))")
        expect(foreign == [], f"{page}: a script {foreign}")
        expect(not driver.find_elements(By.CSS_SELECTOR, "img, b, [onerror], [onmouseover]"),
               page + ": an element of a post")
        shown = driver.find_element(By.TAG_NAME, "main").text
        expected = SHOWN_AS_TEXT if page.startswith("threads") else SHOWN_AS_TEXT[:2]
        for text in expected:
            expect(text in shown, f"{page} does not show {text!r}: {shown}")
    # The overrides end with their texts (the body's with its line): what follows is as it was.
    driver.get((site / "threads/000/00002.html").as_uri())
    post = driver.find_element(By.ID, "p00002")
    for selector, text in [(".time", "2001/09/09"), (".number", "00002")]:
        expect_left_to_right(driver, post.find_element(By.CSS_SELECTOR, selector), text,
                             "thread page " + selector)
    expect_left_to_right(driver, post.find_element(By.CSS_SELECTOR, ".body"), "next line",
                         "the body's next line")
    expect(driver.title.endswith(" - references.log"), "title " + driver.title)
    driver.get((site / "search.html").as_uri())
    search_ready(driver)
    box = driver.find_element(By.ID, "query")
    search_for(driver, box, "<script>")
    no_dialog(driver)
    expect(results(driver) == ["000/00001.html#p00001"], f"<script> found {results(driver)}")
    expect(not driver.find_elements(By.CSS_SELECTOR, "#results script, #results img"),
           "a search result made an element of a post")
    # The index holds the texts as the pages show them.
    search_for(driver, box, '">')
    expect(results(driver) == ["000/00001.html#p00001"], f"'\">' found {results(driver)}")
    search_for(driver, box, "evil")
    meta = driver.find_element(By.CSS_SELECTOR, "#results .meta")
    expect_left_to_right(driver, meta, "2001/09/09", "the search result's time")


def check_back_from_files(driver, site):
    check_back(driver, site.as_uri() + "/")


def check_number_box_from_files(driver, site):
    check_number_box(driver, site.as_uri() + "/")


def check_policy(driver, site):
    driver.get((site / "threads/000/00001.html").as_uri())
    ran = driver.execute_script(
        "const s = document.createElement('script'); s.textContent = 'window.inlineRan = 1';"
        "document.body.appendChild(s);"
        "const d = document.createElement('div'); d.setAttribute('onclick', 'window.handlerRan = 1');"
        "document.body.appendChild(d); d.click();"
        "return [window.inlineRan || 0, window.handlerRan || 0]")
    expect(ran == [0, 0], f"an inline script ran despite the policy: {ran}")
    logged = console(driver)
    expect(logged and all("Content Security Policy" in line for line in logged),
           f"the policy did not report the blocked scripts: {logged}")


# One page of each kind, below the archive's folder.
SERVED_PAGES = ["index.html", "threads/000/00001.html", "months.html", "months/2001-09.html",
                "search.html"]


class RecordingHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the archive's folder and records every request's path and status."""

    def __init__(self, *args, answered, **kwargs):
        self.answered = answered
        super().__init__(*args, **kwargs)

    def log_request(self, code="-", size="-"):
        self.answered.append((self.path, int(code)))

    def log_message(self, format, *args):
        pass


def check_served(driver, site):
    answered = []
    handler = functools.partial(RecordingHandler, directory=str(site), answered=answered)
    # Port 0: the system gives a free one.
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        root = f"http://127.0.0.1:{server.server_address[1]}/"
        for page in SERVED_PAGES:
            driver.get(root + page)
            if page == "search.html":
                search_ready(driver)
                # The index's files come from the server as a query needs them.
                query, expected = SEARCHES[0]
                search_for(driver, driver.find_element(By.ID, "query"), query)
                expect(results(driver) == expected, f"over http, {query!r} found {results(driver)}")
                expect(has_focus(driver, "query"), "over http the search box has not the focus")
            # A browser asks for a page's icon once the page has loaded, and keeps it.
            WebDriverWait(driver, PATIENCE).until(
                lambda _: any(path in ("/icon.svg", "/favicon.ico") for path, _ in answered))
            logged = console(driver)
            expect(logged == [], f"{page} over http: the console holds {logged}")
        check_back(driver, root)
        check_number_box(driver, root)
        logged = console(driver)
        expect(logged == [], f"Back and the number box over http: the console holds {logged}")
    finally:
        server.shutdown()
        server.server_close()
        thread.join()
    missing = [(path, code) for path, code in answered if code >= 400]
    expect(missing == [], f"the server was asked for what it does not have: {missing}")


DELETED = "この発言は削除されました"
# Hidden posts -> their thread page and texts (found in no other post of the fixture).
HIDDEN = {
    "p00003": ("threads/000/00001.html", ["三段目の返信"]),
    "p00007": ("threads/000/00005.html", ["三郎", "5 への返信"]),
}


def check_hidden(driver, program, work, fixture, site):
    listed = work / "hide.txt"
    listed.write_text("# requests\n00003\n7  # by mail\n", encoding="utf-8")
    hidden = work / "hidden"
    convert(program, fixture, hidden, "--hide", str(listed))
    for anchor, (page, texts) in HIDDEN.items():
        driver.get((hidden / page).as_uri())
        shown = driver.execute_script(
            "const p = document.getElementById(arguments[0]);"
            "return p && [p.querySelector('.subject').textContent,"
            "             p.querySelector('.name').textContent,"
            "             p.querySelector('.body').textContent]", anchor)
        expect(shown == [DELETED, "", DELETED], f"hidden {anchor} shows {shown}")
        # Still under its parent: its parent link leads to a post of the page.
        parent = driver.find_element(By.ID, anchor).find_element(By.CSS_SELECTOR, "a[rel=parent]")
        target = parent.get_attribute("href").split("#", 1)[1]
        expect(driver.find_elements(By.ID, target), f"hidden {anchor}: its parent {target} is gone")
    words = [text for _, texts in HIDDEN.values() for text in texts]
    for name in sorted(hidden.rglob("*")):
        if name.is_file():
            data = name.read_bytes()
            for text in words:
                expect(text.encode() not in data, f"{name.relative_to(hidden)} holds {text!r}")
    # The same words are found where they are not hidden, and nowhere where they are.
    for folder, found in ((site, True), (hidden, False)):
        driver.get((folder / "search.html").as_uri())
        search_ready(driver)
        box = driver.find_element(By.ID, "query")
        for anchor, (page, texts) in HIDDEN.items():
            for text in texts:
                search_for(driver, box, text)
                expected = [page.split("/", 1)[1] + "#" + anchor] if found else []
                expect(results(driver) == expected,
                       f"{folder.name}: search {text!r} found {results(driver)}, not {expected}")
    search_for(driver, box, "削除されました")
    expect(sorted(results(driver)) == sorted(page.split("/", 1)[1] + "#" + anchor
                                             for anchor, (page, _) in HIDDEN.items()),
           f"the deleted text leads to {results(driver)}")


def convert(program, log, site, *options):
    run = subprocess.run([program, "-q", *options, "-t", "html", str(log), str(site)],
                         env=dict(os.environ, TZ="JST-9", LC_ALL="C"), capture_output=True)
    if run.returncode != 0:
        fail("quorvel-convert: " + run.stderr.decode(errors="replace"))


def main():
    program, fixture = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        convert(program, fixture, work / "site")
        driver = start_browser(str(work / "profile"))
        try:
            site = work / "site"
            for check in (check_navigation, check_search, check_numbers, check_width_folding,
                          check_hostile, check_back_from_files, check_number_box_from_files):
                check(driver, site)
                logged = console(driver)
                expect(logged == [], f"{check.__name__}: the console holds {logged}")
            check_served(driver, site)
            check_wide_characters(driver, program, work)
            check_references(driver, program, work)
            check_hidden(driver, program, work, fixture, site)
            logged = console(driver)
            expect(logged == [], f"check_hidden: the console holds {logged}")
            check_policy(driver, site)
        finally:
            driver.quit()
    print("browser check passed")


if __name__ == "__main__":
    main()
