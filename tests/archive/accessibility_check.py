#!/usr/bin/python3
"""The web archive as every reader uses it, in headless Chromium through WebDriver:

- axe-core finds nothing on any kind of page (index, thread, month, months, search with its
  results shown), light and dark;
- no page scrolls sideways on a phone of 320 or 375 px, nor at 641 px;
- each post is an article named by its heading, which names its number, subject and poster;
  every navigation landmark has a name of its own; the pager marks its current page;
- a post longer than a page starts printing on the first page;
- every link of a thread page to a post leads to a post of that page, a ring's first post
  notes that its parent comes later.

Every finding is printed; the check fails if there is one.

Usage: accessibility_check.py QUORVEL_CONVERT FIXTURE_LOG AXE_MIN_JS
"""
import base64
import pathlib
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By

from browser_check import convert, search_for, search_ready, start_browser

RING_NOTE = "返信が輪になっているため、この後にあります"
# Phones, and the narrowest window that shows the tables as tables.
WIDTHS = [320, 375, 641]
LONG_POST_LINES = 150


def busy_log():
    """220 threads of five posts in one month (three index pages, two month pages), the first
    post 150 lines long, and a ring of two replies with a reply hanging from it."""
    lines = []
    for n in range(1, 1101):
        parent = 0 if n % 5 == 1 else n - 1
        body = (("<br>".join(f"長い発言の {k} 行目" for k in range(1, LONG_POST_LINES + 1)))
                if n == 1 else f"本文 {n}")
        lines.append(f"{n}<>{parent}<><>話題 {(n - 1) // 5 + 1}<><><>投稿者 {n}<><>{body}"
                     f"<>{1004600000 + 60 * n}<><><><><><><>")
    # 2001 and 2002 reply to each other; 2000, the first of the three, to 2002.
    for n, parent in [(2000, 2002), (2001, 2002), (2002, 2001)]:
        lines.append(f"{n}<>{parent}<><>輪 {n}<><><>輪の人<><>輪の本文 {n}"
                     f"<>{1004800000 + 60 * n}<><><><><><><>")
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


class Findings:
    def __init__(self):
        self.items = []

    def expect(self, condition, message):
        if not condition:
            self.items.append(message)


def axe_violations(driver, axe_source):
    driver.execute_script(axe_source)
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document).then(r => done(r.violations.map(v => ({"
        "  id: v.id, impact: v.impact, help: v.help,"
        "  nodes: v.nodes.map(n => n.target.join(' ') + ': ' + n.failureSummary)}))),"
        "  e => done([{id: 'axe failed', impact: '', help: String(e), nodes: []}]));")


def scheme(driver, value):
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": value}]})


def phone(driver, width):
    """A phone's screen: the page's viewport meta applies, scroll bars take no room."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": 740, "deviceScaleFactor": 1, "mobile": True})


def desktop(driver):
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def open_page(driver, site, page):
    """Opens a page; "search.html?QUERY" types the query and waits for its results."""
    path, _, query = page.partition("?")
    driver.get((site / path).as_uri())
    if query:
        search_ready(driver)
        search_for(driver, driver.find_element(By.ID, "query"), query)


def check_axe(driver, pages, axe_source, found):
    for site, page in pages:
        for colors in ("light", "dark"):
            scheme(driver, colors)
            open_page(driver, site, page)
            if page.startswith("search.html?"):
                found.expect(driver.find_elements(By.CSS_SELECTOR, "#results li"),
                             f"{page}: no results to check")
            for v in axe_violations(driver, axe_source):
                found.expect(False, f"axe {site.name}/{page} ({colors}): {v['id']} "
                                    f"[{v['impact']}] {v['help']}\n      " + "\n      ".join(v["nodes"]))
    scheme(driver, "light")


def check_width(driver, pages, found):
    for width in WIDTHS:
        phone(driver, width)
        for site, page in pages:
            open_page(driver, site, page)
            scrolled, inner = driver.execute_script(
                "return [document.scrollingElement.scrollWidth, innerWidth]")
            # A phone widens its viewport to a page that is too wide for it.
            found.expect(scrolled <= inner == width,
                         f"{site.name}/{page} at {width} px: {scrolled} px wide, viewport {inner} px")
    desktop(driver)


POST_HEADINGS = """
return Array.from(document.querySelectorAll('article'), a => {
  const heading = document.getElementById(a.getAttribute('aria-labelledby'));
  return {id: a.id, tag: heading ? heading.localName : '', text: heading ? heading.textContent : '',
          number: a.querySelector('.number').textContent,
          subject: a.querySelector('.subject').textContent,
          name: a.querySelector('.name').textContent,
          heading: heading ? a.contains(heading) : false};
});"""

BROKEN_POST_LINKS = """
return Array.from(document.querySelectorAll('a[href^="#"]'), a => a.getAttribute('href'))
  .filter(href => !document.getElementById(href.slice(1)));"""


def check_posts(driver, site, page, found):
    driver.get((site / page).as_uri())
    posts = driver.execute_script(POST_HEADINGS)
    found.expect(posts, f"{page}: no post")
    for post in posts:
        found.expect(post["tag"] == "h2" and post["heading"] and
                     all(post[part] in post["text"] for part in ("number", "subject", "name")),
                     f"{page}#{post['id']}: not named by a heading of its own naming its number, "
                     f"subject and poster: {post}")
    broken = driver.execute_script(BROKEN_POST_LINKS)
    found.expect(broken == [], f"{page}: links to posts not on the page: {broken}")


def check_landmarks(driver, pages, found):
    for site, page in pages:
        open_page(driver, site, page)
        names = driver.execute_script(
            "return Array.from(document.querySelectorAll('nav, [role=search]'),"
            "                  e => e.getAttribute('aria-label') || '')")
        found.expect(all(names) and len(set(names)) == len(names),
                     f"{site.name}/{page}: landmarks named {names}")


def check_pager(driver, site, page, current, found):
    driver.get((site / page).as_uri())
    marked = driver.execute_script(
        "return Array.from(document.querySelectorAll('nav'), n => Array.from("
        "  n.querySelectorAll('[aria-current]'), e => [e.getAttribute('aria-current'), e.textContent]))"
        "  .filter(m => m.length)")
    found.expect(marked == [[["page", current]]] * 2,
                 f"{page}: pagers' current pages {marked}, not page {current} in both")


def check_ring(driver, site, found):
    driver.get((site / "threads/000/00010.html").as_uri())
    notes = driver.execute_script(
        "return Array.from(document.querySelectorAll('article'), a => a.querySelector('.links').textContent)")
    found.expect(len(notes) == 2 and RING_NOTE in notes[0] and RING_NOTE not in notes[1],
                 f"the ring's links read {notes}")


def check_print(driver, site, page, lines, work, found):
    """The page printed to PDF: its first page holds the first lines of the post, the PDF every
    line."""
    driver.get((site / page).as_uri())
    pdf = work / "printed.pdf"
    pdf.write_bytes(base64.b64decode(driver.print_page()))

    def text(*pages):
        return subprocess.run(["pdftotext", "-layout", *pages, str(pdf), "-"], check=True,
                              capture_output=True, text=True).stdout

    first = text("-f", "1", "-l", "1")
    found.expect(lines[0] in first and lines[1] in first,
                 f"{page} printed: the first page holds {first.split()[:40]}")
    whole = text()
    missing = [line for line in lines if line not in whole]
    found.expect(missing == [], f"{page} printed without {missing[:3]}")


def main():
    program, fixture, axe_path = sys.argv[1], sys.argv[2], sys.argv[3]
    axe_source = pathlib.Path(axe_path).read_text(encoding="utf-8")
    found = Findings()
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        board, busy = work / "board", work / "busy"
        convert(program, fixture, board)
        (work / "busy.log").write_bytes(busy_log())
        convert(program, work / "busy.log", busy)
        pages = [(board, "index.html"), (busy, "index-2.html"),
                 (board, "threads/000/00001.html"), (board, "threads/000/00004.html"),
                 (board, "threads/000/00008.html"), (board, "threads/000/00010.html"),
                 (busy, "threads/000/00001.html"), (board, "months.html"),
                 (board, "months/2001-09.html"), (busy, "months/2001-11-2.html"),
                 (board, "search.html?はじめまして"), (busy, "search.html?長い発言の 1 行目"),
                 # More results than a page lists: the button that shows the next ones.
                 (busy, "search.html?本文")]
        driver = start_browser(str(work / "profile"))
        try:
            check_axe(driver, pages, axe_source, found)
            check_width(driver, pages, found)
            check_landmarks(driver, pages, found)
            threads = [(board, "threads/000/00001.html"), (board, "threads/000/00004.html"),
                       (board, "threads/000/00010.html"), (busy, "threads/000/00001.html")]
            # The ring's, with the reply that hangs from it.
            ring = [(busy, str(page.relative_to(busy)))
                    for page in sorted((busy / "threads/002").glob("*.html"))]
            found.expect(ring, "no page of the ring 2000-2002")
            threads += ring
            for site, page in threads:
                check_posts(driver, site, page, found)
            check_pager(driver, busy, "index-2.html", "2", found)
            check_pager(driver, busy, "months/2001-11-2.html", "2", found)
            check_ring(driver, board, found)
            check_print(driver, busy, "threads/000/00001.html",
                        [f"長い発言の {k} 行目" for k in range(1, LONG_POST_LINES + 1)], work, found)
        finally:
            driver.quit()
    for item in found.items:
        print("accessibility check: " + item)
    if found.items:
        sys.exit(f"accessibility check: {len(found.items)} finding(s)")
    print("accessibility check passed")


if __name__ == "__main__":
    main()
