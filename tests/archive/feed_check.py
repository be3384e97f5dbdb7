#!/usr/bin/python3
"""The feed and the sitemap of an archive served at a known address, read by real parsers:
feed.xml by feedparser (Debian python3-feedparser) as Atom 1.0 without a fault, its entries the
latest 50 posts, the latest first, each with an absolute link to a post that its page holds and
an id of its own that a grown log keeps; sitemap.xml by an XML parser, every page of the
archive once, by its absolute address.

Usage: feed_check.py QUORVEL_CONVERT FIXTURE_LOG
"""
import calendar
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import feedparser

BASE = "https://example.jp/board/"
SITEMAP = "{http://www.sitemaps.org/schemas/sitemap/0.9}"


def fail(message):
    raise SystemExit("feed check: " + message)


def expect(condition, message):
    if not condition:
        fail(message)


def convert(program, log, site, *options):
    run = subprocess.run([program, "-q", "-t", "html", "--base-url", BASE, *options, str(log),
                          str(site)], env=dict(os.environ, TZ="JST-9", LC_ALL="C"),
                         capture_output=True)
    if run.returncode != 0:
        fail("quorvel-convert: " + run.stderr.decode(errors="replace"))


def posts_log(count):
    """Posts 1..count, a reply to the one before now and then, their times not in number order,
    and subjects with references that the feed shows decoded."""
    lines = []
    for n in range(1, count + 1):
        parent = n - 1 if n % 3 == 0 else 0
        time = 1000000000 + (n * 7919) % 1000 * 60
        lines.append(f"{n}<>{parent}<><>件名 {n} &quot;q&quot;<><><>名前{n}<><>本文 {n}"
                     f"<br>&#60;b&#62;<>{time}<><><><><><><>\r\n")
    return "".join(lines), {n: 1000000000 + (n * 7919) % 1000 * 60 for n in range(1, count + 1)}


def check_feed(site, times):
    feed = feedparser.parse((site / "feed.xml").read_bytes())
    expect(not feed.bozo, f"feedparser: {feed.get('bozo_exception')}")
    expect(feed.version == "atom10", "not Atom 1.0: " + feed.version)
    expect(feed.feed.title == "テスト掲示板", "feed title " + feed.feed.title)
    expect(any(link.rel == "self" and link.href == BASE + "feed.xml" for link in feed.feed.links),
           "no self link")
    entries = feed.entries
    expect(len(entries) == min(50, len(times)), f"{len(entries)} entries")
    latest = sorted(times, key=lambda n: (times[n], n), reverse=True)[:50]
    numbers = []
    for entry in entries:
        expect(entry.link.startswith(BASE + "threads/"), "entry link " + entry.link)
        expect(entry.id == entry.link, f"entry id {entry.id} is not its link")
        path, anchor = entry.link[len(BASE):].split("#")
        page = (site / path).read_text(encoding="utf-8")
        expect(f'id="{anchor}"' in page, f"{path} holds no {anchor}")
        number = int(anchor[1:])
        numbers.append(number)
        expect(calendar.timegm(entry.updated_parsed) == times[number],
               f"post {number}: updated {entry.updated}")
        expect(entry.title == f'件名 {number} "q"', "entry title " + entry.title)
        expect(entry.author == f"名前{number}", "entry author " + entry.get("author", ""))
        expect(entry.content[0].value == f"本文 {number}\n<b>", f"content {entry.content[0].value!r}")
    expect(numbers == latest, f"entries {numbers}, not the latest {latest}")
    expect(len(set(entry.id for entry in entries)) == len(entries), "entry ids repeat")
    return {entry.id for entry in entries}


def check_sitemap(site):
    root = ElementTree.parse(site / "sitemap.xml").getroot()
    expect(root.tag == SITEMAP + "urlset", "sitemap root " + root.tag)
    listed = [url.find(SITEMAP + "loc").text for url in root.iter(SITEMAP + "url")]
    pages = sorted(BASE + str(path.relative_to(site)) for path in site.rglob("*.html"))
    expect(sorted(listed) == pages, f"sitemap lists {sorted(set(listed) ^ set(pages))} wrongly")
    for url in root.iter(SITEMAP + "url"):
        lastmod = url.find(SITEMAP + "lastmod")
        if lastmod is not None:
            expect(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", lastmod.text), lastmod.text)


def main():
    program, fixture = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        log = work / "board.log"
        text, times = posts_log(60)
        log.write_bytes(text.encode("cp932"))
        site = work / "site"
        convert(program, log, site, "--title", "テスト掲示板")
        ids = check_feed(site, times)
        check_sitemap(site)
        # Ten posts more: the entries that stay in the feed keep their ids.
        text, times = posts_log(70)
        log.write_bytes(text.encode("cp932"))
        convert(program, log, site, "--title", "テスト掲示板")
        grown = check_feed(site, times)
        expect(len(ids & grown) >= 40, f"only {len(ids & grown)} entries kept their ids")
        check_sitemap(site)
        # The handmade log: a reply ring, a repeated number, hostile texts.
        convert(program, fixture, work / "fixture", "--title", "テスト掲示板")
        feed = feedparser.parse((work / "fixture" / "feed.xml").read_bytes())
        expect(not feed.bozo, f"feedparser on the handmade log: {feed.get('bozo_exception')}")
        check_sitemap(work / "fixture")
    print("feed check passed")


if __name__ == "__main__":
    main()
