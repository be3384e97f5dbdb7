#!/usr/bin/python3
"""Times the search page of a web archive in headless Chromium with the Performance API:
how long after navigation the index is loaded and the page ready, then each query (the search
and the first results put into the page, with a forced layout), as the page itself measures it.

Usage: search_timing.py ARCHIVE_FOLDER [QUERY...]
Prints one line per figure: "ready MS" and "query MS HITS TEXT".
"""
import os
import pathlib
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

QUERIES = ["はじめまして", "管理人", "オフ会", "http", "re:", "存在しない語"]


def main():
    archive = pathlib.Path(sys.argv[1]).resolve()
    queries = sys.argv[2:] or QUERIES
    with tempfile.TemporaryDirectory() as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for argument in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync", "--user-data-dir=" + profile]:
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service(shutil.which("chromedriver"), port=0),
                                  options=options)
        try:
            driver.set_script_timeout(60)
            driver.get((archive / "search.html").as_uri())
            WebDriverWait(driver, 60).until(lambda d: d.execute_script(
                "return document.documentElement.dataset.searchReady === '1'"))
            ready = driver.execute_script(
                "return performance.getEntriesByName('quorvel-search-ready')[0].startTime")
            print(f"ready {ready:.0f}")
            for query in queries:
                elapsed, hits = driver.execute_script(
                    "const start = performance.now();"
                    "const hits = window.quorvelSearch.run(arguments[0]);"
                    "document.body.offsetHeight;"
                    "return [performance.now() - start, hits];", query)
                print(f"query {elapsed:.1f} {hits} {query}")
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
