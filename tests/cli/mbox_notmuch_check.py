#!/usr/bin/env python3
"""Reads the names of an mbox file that `quorvel-convert -t mbox` writes with notmuch, beside
Python's email, the way a notmuch user would after importing the file into a Maildir.

    mbox_notmuch_check.py QUORVEL_CONVERT

Converts a log of the names in mbox_check.READER_NAMES, puts each message into a file of its own
in cur/ of a Maildir in a temporary folder, runs `notmuch new` with a configuration there (HOME
points there too, so nothing outside the folder is read or written), and checks for each post
the author of `notmuch search`, the sender of `notmuch address` and the From field of
`notmuch show` (parsed as an address) against the whole name, and the name Python's email reads
of the same message's bytes. Prints a line per name: what notmuch and Python show. Exits 77,
skipped, when notmuch is not installed.
"""

import email
import email.policy
import json
import mailbox
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mbox_check  # noqa: E402  (the names, and how Python's email reads them)
from mbox_check import fail, failures  # noqa: E402


def write_maildir(mbox, folder):
    """The messages of the mbox as files of a Maildir, in the order of the file."""
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(folder, sub))
    box = mailbox.mbox(mbox, create=False)
    raws = [box.get_bytes(key) for key in box.iterkeys()]
    for k, raw in enumerate(raws):
        with open(os.path.join(folder, "cur", "%05d.quorvel:2,S" % k), "wb") as f:
            f.write(raw)
    return raws


class Notmuch:
    """notmuch with its configuration, database and home in `folder`."""

    def __init__(self, binary, folder, maildir):
        self.binary = binary
        config = os.path.join(folder, "notmuch-config")
        with open(config, "w") as f:
            f.write("[database]\npath=%s\n[user]\nname=Reader\nprimary_email=reader@example.invalid\n"
                    "[new]\ntags=unread\n[search]\nexclude_tags=\n" % maildir)
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("NOTMUCH_", "XDG_"))}
        self.env.update(NOTMUCH_CONFIG=config, HOME=folder, LC_ALL="C.UTF-8")

    def run(self, *args):
        result = subprocess.run([self.binary, *args], env=self.env, capture_output=True)
        if result.returncode != 0:
            fail("notmuch %s: status %d: %s" % (" ".join(args), result.returncode,
                                                result.stderr.decode(errors="replace")))
            return None
        return result.stdout

    def json(self, *args):
        out = self.run(*args)
        return None if out is None else json.loads(out)


def shown_views(notmuch):
    """subject -> notmuch's author, and address -> the names `notmuch address` gives it, and
    Message-ID -> the From field of `notmuch show`."""
    authors = {thread["subject"]: thread["authors"]
               for thread in notmuch.json("search", "--format=json", "--output=summary", "*") or []}
    senders = {}
    for entry in notmuch.json("address", "--format=json", "--output=sender",
                              "--deduplicate=no", "*") or []:
        senders.setdefault(entry["address"], []).append(entry.get("name", ""))
    fields = {}

    def walk(node):
        if isinstance(node, dict):
            fields["<%s>" % node["id"]] = node["headers"].get("From", "")
        else:
            for item in node:
                walk(item)
    walk(notmuch.json("show", "--format=json", "--body=false", "--entire-thread=false", "*") or [])
    return authors, senders, fields


def addresses_of(field):
    """The addresses of a From field as notmuch gives it, by Python's parser (which some fields
    that notmuch takes apart make fail)."""
    try:
        header = email.policy.default.header_factory("from", field)
        return [(a.display_name, a.addr_spec) for a in header.addresses]
    except Exception as error:  # noqa: BLE001
        return "unreadable: %s" % error


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    binary = shutil.which("notmuch")
    if binary is None:
        print("skipped: notmuch is not installed (Debian package notmuch)")
        return 77
    posts = mbox_check.reader_name_posts()
    with tempfile.TemporaryDirectory(prefix="quorvel-notmuch-") as folder:
        log = os.path.join(folder, "names.log")
        with open(log, "wb") as f:
            for post in posts:
                f.write(post.line("cp932"))
        mbox = os.path.join(folder, "names.mbox")
        mbox_check.convert(sys.argv[1], log, mbox)
        maildir = os.path.join(folder, "mail")
        raws = write_maildir(mbox, maildir)
        if len(raws) != len(posts):
            fail("%d messages for %d posts" % (len(raws), len(posts)))
            return 1
        notmuch = Notmuch(binary, folder, maildir)
        if notmuch.run("new", "--quiet") is None:
            return 1
        authors, senders, fields = shown_views(notmuch)
        for post, raw in zip(posts, raws):
            name = mbox_check.expected_texts(post)[0]
            message = email.message_from_bytes(raw, policy=email.policy.default)
            python = [a.display_name for a in message["From"].addresses]
            expected_python = mbox_check.python_name(post, mbox_check.raw_fields(raw)["From"])
            shown = {"search": authors.get(post.subject),
                     "address": senders.get(post.email),
                     "show": addresses_of(fields.get(message["Message-ID"], ""))}
            expected = {"search": name or post.email, "address": [name],
                        "show": [(name, post.email)]}
            print("%-28s search %r, address %r, show %r; Python %r" % (
                repr(name[:24]), shown["search"], shown["address"],
                fields.get(message["Message-ID"]), python))
            for view in shown:
                if shown[view] != expected[view]:
                    fail("post %d: notmuch %s shows %r, expected %r" %
                         (post.number, view, shown[view], expected[view]))
            if python != [expected_python]:
                fail("post %d: Python's email reads %r, expected %r" %
                     (post.number, python, expected_python))
        # No false sender: every address notmuch names is a poster's.
        strays = set(senders) - {post.email for post in posts}
        if strays:
            fail("notmuch address names addresses of no poster: %s" % sorted(strays))
    print("%s: names read by notmuch (%d posts)" % ("FAILED" if failures else "ok", len(posts)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
