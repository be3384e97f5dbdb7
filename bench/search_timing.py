#!/usr/bin/python3
"""Times the search page of a web archive in headless Chromium with the Performance API:
how long after navigation the page is ready to answer, then each query (the search and the
first results put into the page, with a forced layout, the files it loads waited for), as the
page itself measures it.

Usage: search_timing.py [--http] [--bytes] [--fresh] ARCHIVE_FOLDER [QUERY...]
  --http    serve the folder with python3 -m http.server on 127.0.0.1 rather than file://
  --bytes   also print what was loaded: "loaded ready BYTES FILES HEAP" after the page is ready
            and "loaded query BYTES FILES HEAP TEXT" after each query (the files' sizes on disk,
            the JS heap in use afterwards)
  --fresh   each query on a page loaded anew, so that every query is a first one
Prints one line per figure: "ready MS" and "query MS HITS TEXT".
"""
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

QUERIES = ["はじめまして", "管理人", "オフ会", "http", "re:", "存在しない語"]

# The query, awaited whether run() answers at once (a number) or later (a promise).
RUN_QUERY = """
const done = arguments[arguments.length - 1];
const start = performance.now();
Promise.resolve(window.quorvelSearch.run(arguments[0])).then(hits => {
  document.body.offsetHeight;
  done([performance.now() - start, hits]);
}, error => done([-1, String(error)]));
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def serve(folder):
    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1",
                               "--directory", str(folder), str(port)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    root = f"http://127.0.0.1:{port}/"
    for _ in range(100):
        try:
            urllib.request.urlopen(root + "search.html").close()
            return server, root
        except OSError:
            time.sleep(0.05)
    server.kill()
    raise SystemExit("search_timing: the web server did not start")


class Loads:
    """The files the page has loaded so far, from its resource timing entries."""

    def __init__(self, driver, archive, root):
        self.driver, self.archive, self.root, self.seen = driver, archive, root, set()

    def since_last(self):
        # A page opened from file:// records no resource timing in Chromium: its script and
        # style files are read off the document instead.
        names = self.driver.execute_script(
            "const names = performance.getEntriesByType('resource').map(e => e.name);"
            "for (const s of document.scripts) if (s.src) names.push(s.src);"
            "for (const l of document.querySelectorAll('link[href]')) names.push(l.href);"
            "return Array.from(new Set(names))")
        new = [name for name in names if name not in self.seen]
        self.seen.update(new)
        size = 0
        for name in new:
            path = urllib.parse.unquote(urllib.parse.urlsplit(name).path)
            if self.root.startswith("http"):
                path = str(self.archive) + path
            if os.path.isfile(path):
                size += os.path.getsize(path)
        heap = self.driver.execute_script(
            "if (window.gc) gc(); return performance.memory ? performance.memory.usedJSHeapSize : 0")
        return size, len(new), heap


def main():
    arguments = sys.argv[1:]
    flags = {flag for flag in ("--http", "--bytes", "--fresh") if flag in arguments}
    arguments = [a for a in arguments if a not in flags]
    archive = pathlib.Path(arguments[0]).resolve()
    queries = arguments[1:] or QUERIES
    server = None
    if "--http" in flags:
        server, root = serve(archive)
    else:
        root = archive.as_uri() + "/"
    try:
        with tempfile.TemporaryDirectory() as profile:
            options = webdriver.ChromeOptions()
            options.binary_location = shutil.which("chromium")
            for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                             "--disable-background-networking", "--disable-component-update",
                             "--disable-sync", "--enable-precise-memory-info", "--js-flags=--expose-gc",
                             "--user-data-dir=" + profile]:
                options.add_argument(argument)
            if os.geteuid() == 0:
                options.add_argument("--no-sandbox")
            driver = webdriver.Chrome(service=Service(shutil.which("chromedriver"), port=0),
                                      options=options)
            # Room for every file a page loads: the buffer holds 250 entries by default.
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
                "source": "performance.setResourceTimingBufferSize(1000000)"})
            try:
                driver.set_script_timeout(120)
                loads = None

                def open_page():
                    nonlocal loads
                    driver.get(root + "search.html")
                    WebDriverWait(driver, 120).until(lambda d: d.execute_script(
                        "return document.documentElement.dataset.searchReady === '1'"))
                    ready = driver.execute_script(
                        "return performance.getEntriesByName('quorvel-search-ready')[0].startTime")
                    print(f"ready {ready:.0f}", flush=True)
                    loads = Loads(driver, archive, root)
                    if "--bytes" in flags:
                        size, files, heap = loads.since_last()
                        print(f"loaded ready {size} {files} {heap}", flush=True)

                open_page()
                for number, query in enumerate(queries):
                    if "--fresh" in flags and number > 0:
                        open_page()
                    elapsed, hits = driver.execute_async_script(RUN_QUERY, query)
                    print(f"query {elapsed:.1f} {hits} {query}", flush=True)
                    if "--bytes" in flags:
                        size, files, heap = loads.since_last()
                        print(f"loaded query {size} {files} {heap} {query}", flush=True)
            finally:
                driver.quit()
    finally:
        if server:
            server.kill()
            server.wait()


if __name__ == "__main__":
    main()
