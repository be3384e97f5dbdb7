#!/usr/bin/python3
"""Every page of web archives that quorvel-convert writes parses as HTML without a single
error (html5lib in strict mode): the handmade board log with and without -a, a log of
hostile and broken texts written here, a log of a month with pages of its own, a log
without posts, and the handmade log with a title, a feed and a request not to be indexed.

Usage: html_parse_check.py QUORVEL_CONVERT FIXTURE_LOG
"""
import os
import pathlib
import subprocess
import sys
import tempfile

import html5lib


def hostile_log():
    """Posts whose texts try to end elements, attributes and scripts, and bytes that HTML does
    not allow as text, in Shift-JIS."""
    texts = [
        "<script>alert(1)</script>",
        '"><img src=x onerror=alert(1)>',
        "</textarea></title></style><!--",
        "&lt;br&gt; &amp;amp; &#0; &#xD800;",
        "&#60;script&#62;&quot;&#x3E;&#39; &#128;&#x110000;&#x1F600; &copy=&nbsp;&notin",
        "\x01\x07\x0b\x0c\x1b\x7f",
        "javascript:alert(1) data:text/html,x",
        "http://example.jp/\"'<x>",
        "]]> <![CDATA[ x ]]>",
    ]
    lines = []
    for n, text in enumerate(texts, start=1):
        fields = [str(n), "0" if n % 2 else str(n - 1), "", text, "", "", text, "", text + "<br>" + text,
                  str(1000000000 + n), "pw", "192.0.2.1", "", "", "", ""]
        lines.append("<>".join(fields) + "<>")
    data = ("\r\n".join(lines) + "\r\n").encode("cp932")
    # Bytes that Shift-JIS reads as no character, or as a control character.
    return data + b"20<>0<><>\x80\xa0\xfd<><><>\xfe\xff<><>a\x80b<>1000000100<><><><><><><>\r\n"


def busy_month_log():
    """2,500 posts in one month, a minute apart, in threads of 50: the month's three pages."""
    lines = []
    for n in range(1, 2501):
        parent = 0 if n % 50 == 1 else n - 1
        lines.append(f"{n}<>{parent}<><>subject {n}<><><>name<><>body {n}<>{1000000000 + 60 * n}"
                     "<><><><><><><>")
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def convert(program, log, site, *options):
    run = subprocess.run([program, "-q", "-t", "html", *options, log, site],
                         env=dict(os.environ, TZ="JST-9", LC_ALL="C"), capture_output=True)
    if run.returncode != 0:
        sys.exit(f"quorvel-convert exited with {run.returncode}: {run.stderr.decode(errors='replace')}")


def main():
    program, fixture = sys.argv[1], sys.argv[2]
    parser = html5lib.HTMLParser(strict=True)
    pages = 0
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "hostile.log").write_bytes(hostile_log())
        (work / "empty.log").write_bytes(b"no post here\r\n")
        (work / "month.log").write_bytes(busy_month_log())
        runs = [(fixture, "board", ()), (fixture, "board-a", ("-a",)),
                (str(work / "hostile.log"), "hostile", ()), (str(work / "month.log"), "month", ()),
                # A title to escape, a feed link and the robots line in every page's head.
                (fixture, "board-served", ("--title", '掲示板 "<&>\'', "--base-url",
                                           "https://example.jp/a&b/", "--noindex")),
                (str(work / "empty.log"), "empty", ())]
        for log, name, options in runs:
            convert(program, log, str(work / name), *options)
            for page in sorted((work / name).rglob("*.html")):
                try:
                    parser.parse(page.read_bytes(), transport_encoding="utf-8")
                except html5lib.html5parser.ParseError as error:
                    sys.exit(f"{page.relative_to(work)}: {error}")
                pages += 1
            if name == "month" and not (work / name / "months/2001-09-3.html").is_file():
                sys.exit("the busy month has no third page")
    if pages < 20:
        sys.exit(f"only {pages} pages were parsed")
    print(f"{pages} pages parsed without an error")


if __name__ == "__main__":
    main()
