#!/usr/bin/python3
"""Screenshots of the web archive in headless Chromium: a thread page and the search page of
the sample log's archive, light, and the thread page dark (prefers-color-scheme); the search
page with a number and with half-width katakana; an index page's number box; and a thread
of texts written with character references and a right-to-left override, in an archive with a
title of its own (--title).

With --width N, the index and the thread page at N CSS pixels instead, the whole page, as a
phone shows it below 600: archive-index-N.png and archive-thread-N.png.

Usage: scripts/archive_screenshots.py [--width N] QUORVEL_CONVERT [FOLDER]   (default: docs)
Needs chromium, chromium-driver and python3-selenium (Debian).
"""
import base64
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

ROOT = pathlib.Path(__file__).resolve().parent.parent

# A thread whose texts the board escaped, and a reply whose subject holds an override (RLO ...
# PDF) and whose name has no PDF: the name and time beside them stay as they are.
TEXTS_LOG = "".join(
    f"{n}<>{parent}<><>{subject}<><><>{name}<><>{body}<>{time}<><><><><><><>\r\n"
    for n, parent, subject, name, body, time in [
        (1, 0, "&lt;b&gt;太字&lt;/b&gt; の書き方", "管理人 &#9733;",
         "タグは &#60;b&#62;…&#60;/b&#62; と書きます。<br>"
         "引用符: &quot;こんにちは&quot; &amp; &#39;さようなら&#39;<br>"
         "記号: &copy; 2001 &hellip; &#x2665; &eacute;t&eacute;", 1000000000),
        (2, 1, "Re: RTL \u202eevil\u202c subj", "\u202eemanNL",
         "&lt;a href=&quot;index.html&quot;&gt; と書くとリンクになります", 1000003600),
    ])


def browser(profile, width, height):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile,
                     f"--window-size={width},{height}", "--lang=ja"]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(shutil.which("chromedriver"), port=0), options=options)


def scheme(driver, value):
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": value}]})


def at_width(driver, site, folder, width):
    """The index and a thread page, whole, at `width`."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": 760, "deviceScaleFactor": 1,
                            "mobile": width < 600})
    names = []
    for page, name in [("index.html", "index"), ("threads/000/00003.html", "thread")]:
        driver.get((site / page).as_uri())
        shot = driver.execute_cdp_cmd("Page.captureScreenshot",
                                      {"format": "png", "captureBeyondViewport": True})
        names.append(f"archive-{name}-{width}.png")
        (folder / names[-1]).write_bytes(base64.b64decode(shot["data"]))
    return names


def main():
    arguments = sys.argv[1:]
    width = None
    if arguments[:1] == ["--width"]:
        width, arguments = int(arguments[1]), arguments[2:]
    program = arguments[0]
    folder = pathlib.Path(arguments[1] if len(arguments) > 1 else ROOT / "docs")
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        site = pathlib.Path(work) / "site"
        subprocess.run([program, "-q", "-t", "html", str(ROOT / "samples/board.log"), str(site)],
                       env=dict(os.environ, TZ="JST-9"), check=True)
        driver = browser(str(pathlib.Path(work) / "profile"), 900, 760)
        try:
            if width:
                for name in at_width(driver, site, folder, width):
                    print(folder / name)
                return
            scheme(driver, "light")
            driver.get((site / "threads/000/00003.html").as_uri())
            driver.save_screenshot(str(folder / "archive-thread.png"))
            scheme(driver, "dark")
            driver.save_screenshot(str(folder / "archive-thread-dark.png"))
            scheme(driver, "light")
            driver.get((site / "search.html").as_uri())
            WebDriverWait(driver, 30).until(lambda d: d.execute_script(
                "return document.documentElement.dataset.searchReady === '1'"))
            driver.find_element(By.ID, "query").send_keys("オフ会")
            # The results come once the index's files for the query have loaded.
            WebDriverWait(driver, 30).until(lambda d: d.execute_script(
                "return document.documentElement.dataset.searchShown === 'オフ会'"))
            driver.save_screenshot(str(folder / "archive-search.png"))
            # A number, its posts first; half-width katakana finding the full-width ones.
            for query, name in [("５", "archive-search-number.png"), ("ｵﾌ会", "archive-search-width.png")]:
                driver.get((site / "search.html").as_uri() + "?q=" + urllib.parse.quote(query))
                WebDriverWait(driver, 30).until(lambda d: d.execute_script(
                    "return document.documentElement.dataset.searchShown === arguments[0]", query))
                driver.save_screenshot(str(folder / name))
            # The index page's number box, given a number no post has.
            driver.get((site / "index.html").as_uri())
            WebDriverWait(driver, 30).until(lambda d: d.execute_script(
                "return document.documentElement.dataset.gotoReady === '1'"))
            driver.find_element(By.ID, "goto-number").send_keys("274" + Keys.ENTER)
            WebDriverWait(driver, 30).until(lambda d: d.find_element(By.ID, "goto-status").text)
            driver.save_screenshot(str(folder / "archive-index-number.png"))
            log = pathlib.Path(work) / "texts.log"
            log.write_text(TEXTS_LOG, encoding="utf-8")
            texts = pathlib.Path(work) / "texts"
            subprocess.run([program, "-q", "-t", "html", "--encoding", "utf-8", "--title",
                            "テスト掲示板", str(log), str(texts)],
                           env=dict(os.environ, TZ="JST-9"), check=True)
            driver.set_window_size(900, 700)
            driver.get((texts / "threads/000/00001.html").as_uri())
            driver.save_screenshot(str(folder / "archive-thread-texts.png"))
        finally:
            driver.quit()
    for name in ["archive-thread.png", "archive-thread-dark.png", "archive-search.png",
                 "archive-search-number.png", "archive-search-width.png", "archive-index-number.png",
                 "archive-thread-texts.png"]:
        print(folder / name)


if __name__ == "__main__":
    main()
