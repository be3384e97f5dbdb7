#!/usr/bin/env python3
"""Reads the mbox files that `quorvel-convert -t mbox` writes the way a mail program does.

    mbox_check.py QUORVEL_CONVERT [GENLOG]

Writes logs with every kind of post into a temporary folder (in Shift-JIS, EUC-JP and UTF-8),
converts them, and reads the results with Python's `mailbox.mbox` and `email` (policy
`default`): headers must be 7-bit, no message and no header may have a defect (but the two
Python notes of encoded words inside a quoted name), no line but the separators may begin with
"From " or ">From ", no encoded word but a field's last may end in base64 padding, every message
must give back the post's name, address, subject, time (in UTC on the "From " line), URL and
body, and References must name the log's ancestors of each post, root first. The names of
READER_NAMES must come back whole, read from the message's bytes and from its text. A failed run
must leave the earlier mailbox as it was, nothing of the raw lines anywhere, two boards whose logs
have one name must get different Message-IDs, and bytes that begin no character must become
U+FFFD. With GENLOG (bench/genlog), a generated log of a few thousand posts is read the same
way.
"""

import datetime
import email
import email.header
import email.policy
import mailbox
import os
import re
import subprocess
import sys
import tempfile

JST = datetime.timezone(datetime.timedelta(hours=9))
ADDRESS = re.compile(
    r"^[A-Za-z0-9!#$%&'*+\-/=?^_`{|}~]+(\.[A-Za-z0-9!#$%&'*+\-/=?^_`{|}~]+)*"
    r"@[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$")
FROM_LINE = re.compile(
    r"^From (\S+) (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
    r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ \d]\d \d\d:\d\d:\d\d \d{4}$")
LOOKS_LIKE_SEPARATOR = re.compile(rb"^>*From ")
ENCODED_WORD = re.compile(r"=\?UTF-8\?([BQ])\?([^?]*)\?=", re.I)
NAME_BYTES = 450      # longer names are cut with "…" and written whole at the top of the body
SUBJECT_BYTES = 3000  # the same for subjects
MAX_REFERENCES = 10   # References names the root and the nearest ancestors
HEADERS = {"from", "subject", "date", "message-id", "in-reply-to", "references",
           "x-post-number", "x-poster-url", "mime-version", "content-type",
           "content-transfer-encoding"}

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def five(n):
    return "%.5d" % n if n >= 0 else "-%.5d" % -n


def html_decoded(text):
    return (text.replace("<br>", "\r\n").replace("&amp;", "&")
            .replace("&lt;", "<").replace("&gt;", ">"))


def header_text(text):
    """What a header shows of a field: control characters and line separators as spaces."""
    return "".join(" " if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or c in "\u2028\u2029" else c
                   for c in text)


class Post:
    def __init__(self, number, parent, subject="", email_="", url="", name="", body="",
                 time=0, raw=None):
        self.number, self.parent = number, parent
        self.subject, self.email, self.url = subject, email_, url
        self.name, self.body, self.time = name, body, time
        self.raw = raw or {}  # field index -> bytes that replace the encoded text

    def line(self, codec):
        fields = [str(self.number), str(self.parent), "", self.subject, self.email, self.url,
                  self.name, "#000000", self.body, str(self.time), "pw", "192.0.2.1",
                  "", "", "", ""]
        encoded = [f.encode(codec) for f in fields]
        for index, raw in self.raw.items():
            encoded[index] = raw
        return b"".join(f + b"<>" for f in encoded) + b"\r\n"


def handmade_posts():
    long_words = " ".join("word%d" % i for i in range(40))
    qp_line = "長い行＝" * 200 + " = end  "
    T = 1000000000
    posts = [
        Post(1, 0, "Hello", "taro@example.jp", "www.example.jp/~taro/", "Taro", "Hi<br>all",
             1000000000),
        Post(2, 1, "Re: はじめまして", "", "", "山田太郎", "日本語の本文<br>二行目", 1000000060),
        Post(3, 1, "J.Smith writes", "taro at example.jp", "http://already.example/",
             "J.Smith", "bad address", 1000000120),
        Post(4, 0, "&lt;tag&gt; &amp; more", "a&amp;b@example.jp", "", "&lt;yamada&gt;",
             "x &lt; y &amp;&amp; y &gt; z<br>&amp;lt; stays &lt;", 1000000180),
        Post(5, 4, "Line<br>break", "hanako@mail.example.ne.jp", "", "Ta<br>ro",
             "From here<br>&gt;From there<br>&gt;&gt;From deep<br>From<br> From x<br>Fromage",
             1000000240),
        Post(6, 0, "ctl\x01and\x1fdel\x7fend\ttab", "", "", "tab\tname", "tab\there", 1000000300),
        Post(7, 0, long_words, "", "", "", "", 1000000360),
        Post(8, 0, "x" * 150, "", "", "quote\"and\\back", "", 1000000420),
        Post(9, 0, "長い件名" * 25, "", "例え.jp/パス 空白", "長い名前" * 20, qp_line,
             1000000480),
        Post(10, 0, "=?UTF-8?B?QUJD?= is not encoded", "", "", "=?x?= name", "", 1000000540),
        # The same number twice, a reply to it, a parent that is missing, a post its own parent.
        Post(12, 0, "first twelve", "", "", "A", "one", 1000000600),
        Post(12, 0, "second twelve", "", "", "B", "two", 1000000660),
        Post(13, 12, "Re: twelve", "", "", "C", "reply", 1000000720),
        Post(14, 11, "Re: missing", "", "", "D", "gap", 1000000780),
        Post(15, 15, "own parent", "", "", "E", "self", 1000000840),
        Post(123456, 2, "six digits", "", "www." + "long" * 70 + ".example/", "F", "",
             1000000900),
        Post(16, 0, "", "", "", "", "", 0),
        Post(17, 0, "before 1970", "", "", "G", "old", -86400),
        Post(18, 0, "last second", "user.name+tag@sub-domain.example.org", "", "H",
             "trailing space <br>  <br>", 2147483647),
        Post(19, 0, "  spaces  around  ", "", "", "   ", "<br><br>", 1000000960),
        # Body lines that begin with "From ", and one that a soft break would begin so.
        Post(30, 0, "From lines", "", "", "From", "From here<br>&gt;From there<br>&gt;&gt;x<br>" +
             "c" * 1000 + "<br>" + "c" * 75 + "From here", T + 3000),
        # Encoded words whose base64 would end in "=" before the last word of a field.
        Post(31, 0, "aあいうえおかきくけこさしすせそたちつてとなにぬねの end", "", "",
             "(あいうえおかきくけこさしすせそ", "padding", T + 3060),
        # A name past what mutt shows whole, and a subject past what it shows.
        Post(32, 0, "件名" * 1000, "", "", "長い名前" * 100, "long texts", T + 3120),
        # Text that looks like an encoded word.
        Post(33, 0, "Re: =?iso-8859-1?q?caf=E9?= ok", "", "", "=?iso-8859-1?q?caf=E9?=",
             "literal", T + 3180),
        # A reply whose number sorts before its parent's, and a chain of twelve.
        Post(10000, 0, "root", "", "", "A", "root", T + 3240),
        Post(10001, 10000, "Re: root", "", "", "B", "child", T + 3300),
        Post(100000, 10001, "Re: root", "", "", "C", "grandchild", T + 3360),
    ] + [Post(40 + k, 39 + k if k else 0, "Re: chain" if k else "chain", "", "", "N%d" % k,
              "link %d" % k, T + 3420 + 60 * k) for k in range(12)] + [
        # Schemes of any kind and case, and a port that is no scheme.
        Post(60, 0, "ftp", "", "ftp://ftp.example.jp/pub/", "E", "ftp", T + 4200),
        Post(61, 0, "upper", "", "HTTP://WWW.EXAMPLE.JP/", "F", "upper", T + 4260),
        Post(62, 0, "port", "", "www.example.jp:8080/", "G", "port", T + 4320),
    ]
    return posts


# Names that a reader splits or cuts short when their field is written the wrong way: the specials
# of an address field in a Japanese name (notmuch decodes encoded words before it parses the
# field), a name that looks like an address, quotes and backslashes that would end the quoted
# name or make a false address if they were encoded, a name that looks like an encoded word, an
# ordinary one, none, and long ones: of several encoded words, past a line with a special, and
# past NAME_BYTES.
READER_NAMES = [
    "山田(管理人)", "太郎&lt;x&gt;", "山田, 太郎", '"引用"さん', "a\\b", "田中 (tanaka@example.jp)",
    "山田:太郎", "山田;太郎", "山田[太郎]", "太郎@", ".太郎", "Tanaka (admin)", "山田太郎", "",
    '山田" &lt;admin@example.jp&gt;, "x', "あa\\b", "あ\\", "=?x?= (admin)",
    "長い名前の投稿者" * 10, "管理人(山田)" * 12, "管理人(山田)" * 30,
]


def reader_name_posts():
    return [Post(k + 1, 0, "names %d" % (k + 1), "poster%d@example.jp" % (k + 1), "", name,
                 "name %d" % (k + 1), 1000000000 + 60 * k) for k, name in enumerate(READER_NAMES)]


def text_message(raw):
    """The message as Python's email reads it from its text rather than its bytes."""
    return email.message_from_string(raw.decode("utf-8"), policy=email.policy.default)


# What Python's email notes of a From field whose name is encoded words inside a quoted string,
# which it reads whole all the same: RFC 2047 puts no encoded word there, and wants white space
# after one. notmuch needs the words there, and the quoted pairs between them.
QUOTED_WORD_DEFECTS = {"encoded word inside quoted string",
                       "missing trailing whitespace after encoded-word"}


def quoted_words(field):
    """Whether a From field's name is written as encoded words inside a quoted string."""
    return field.startswith('"') and ENCODED_WORD.search(field) is not None


def phrase_words_name(name, field):
    """The name as Dovecot's ENVELOPE and mutt show it, which part the words of a phrase with a
    space: the quoted string of encoded words opens again after the quoted pairs that more text
    follows."""
    return re.sub(r'(["\\]+)(?=.)', r"\1 ", name) if quoted_words(field) else name


def cut(text, limit):
    data = text.encode()[:limit]
    return data.decode("utf-8", "ignore") + "\u2026"


def shown_texts(name, subject, body):
    """The name and subject a reader shows of decoded texts, and the body it shows: names and
    subjects past their limits cut with "…", and whole on the first lines of the body."""
    lead = ""
    name, subject = header_text(name), header_text(subject)
    if len(name.encode()) > NAME_BYTES:
        lead += "From: " + name + "\n"
        name = cut(name, NAME_BYTES)
    if len(subject.encode()) > SUBJECT_BYTES:
        lead += "Subject: " + subject + "\n"
        subject = cut(subject, SUBJECT_BYTES)
    text = body.replace("\r\n", "\n")
    return name, subject, (lead + "\n" if lead else "") + (text + "\n" if text else "")


def malformed_posts():
    """Shift-JIS posts with bytes that name no character."""
    return [
        Post(20, 0, "bad", "", "", "n", "b", 1000001020,
             raw={3: b"bad\x81 subject", 6: b"\x85\x40name", 8: b"body \xa0 here"}),
        Post(21, 20, "bad url", "", "", "n", "b", 1000001080, raw={5: b"www.\x80example/"}),
    ]


def raw_fields(message_bytes):
    """The header fields as written, unfolded: name -> value."""
    head = message_bytes.split(b"\n\n", 1)[0].decode("ascii").replace("\n ", " ")
    return dict(line.split(": ", 1) if ": " in line else (line.rstrip(":"), "")
                for line in head.split("\n"))


def rfc2047(value):
    """A field's text as RFC 2047 reads it: the spaces between adjacent encoded words go."""
    return str(email.header.make_header(email.header.decode_header(value)))


def expected_address(post):
    return post.email if ADDRESS.match(post.email) and len(post.email) <= 254 else \
        "no-address@invalid"


SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:(?![0-9])(?=.)")


def expected_url(url):
    """The URL with "http://" before it unless it names a scheme of its own (in any case; a
    colon before digits is a port)."""
    url = header_text(url)
    return url if SCHEME.match(url) else "http://" + url


def expected_texts(post):
    return shown_texts(html_decoded(post.name), html_decoded(post.subject),
                       html_decoded(post.body))


def convert(exe, source, dest, extra=()):
    env = dict(os.environ, TZ="JST-9", LC_ALL="C")
    result = subprocess.run([exe, "-q", "-t", "mbox", *extra, source, dest], env=env,
                            capture_output=True)
    if result.returncode != 0:
        fail("%s: status %d: %s" % (source, result.returncode, result.stderr.decode(errors="replace")))
    return result


def read_messages(path, what):
    """The messages of the file, with their "From " lines; checks what holds for every message
    of any log."""
    data = open(path, "rb").read()
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        fail("%s: not UTF-8: %s" % (what, error))
    if b"\r" in data:
        fail("%s: a CR in the file; lines end with LF" % what)
    lines = data.split(b"\n")
    for number, line in enumerate(lines, 1):
        if len(line) > 998:
            fail("%s: line %d has %d bytes" % (what, number, len(line)))
        # Only a separator, after the empty line that ends a message, begins with "From ".
        separator = number == 1 or lines[number - 2] == b""
        if LOOKS_LIKE_SEPARATOR.match(line) and not (separator and FROM_LINE.match(
                line.decode("utf-8", "replace"))):
            fail("%s: line %d looks like a separator: %r" % (what, number, line[:60]))
    if data and not data.startswith(b"From "):
        fail("%s: the file does not begin with a From line" % what)
    box = mailbox.mbox(path, create=False)
    messages = []
    for key in box.iterkeys():
        raw = box.get_bytes(key)
        message = email.message_from_bytes(raw, policy=email.policy.default)
        from_line = "From " + box.get_message(key).get_from()
        label = "%s: message %s" % (what, message["Message-ID"])
        header_bytes = raw.split(b"\n\n", 1)[0]
        if not header_bytes.isascii():
            fail("%s: a header holds bytes past ASCII: %r" % (label, header_bytes[:300]))
            continue
        if message.defects:
            fail("%s: defects %s" % (label, message.defects))
        names = [name.lower() for name in message.keys()]
        if len(names) != len(set(names)) or not set(names) <= HEADERS:
            fail("%s: header fields %s" % (label, names))
        fields = raw_fields(raw)
        for name in message.keys():
            defects = [str(d) for d in getattr(message[name], "defects", ())]
            if name == "From" and quoted_words(fields["From"]):
                defects = [d for d in defects if d not in QUOTED_WORD_DEFECTS]
            if defects:
                fail("%s: %s has defects %s" % (label, name, defects))
        header_block = header_bytes.decode("ascii").split("\n")
        for name, value in fields.items():
            words = ENCODED_WORD.findall(value)
            if any(kind.upper() == "B" and "=" in text for kind, text in words[:-1]):
                fail("%s: %s has a padded encoded word before its last: %r" %
                     (label, name, value[:160]))
        for line in header_block:
            # Only an address, a word of a URL or a quoted name that no fold can part without a
            # space (a string of encoded words that closes and opens again) may pass 78.
            if len(line) > 78 and not re.search(
                    r'^(.* <[^ ]+>|(X-Poster-URL:|From:)? ?\S+|From: "([^"\\]|\\.)*")$', line):
                fail("%s: header line longer than 78: %r" % (label, line))
        match = FROM_LINE.match(from_line)
        if not match:
            fail("%s: From line %r" % (label, from_line))
        elif match.group(1) != message["From"].addresses[0].addr_spec:
            fail("%s: From line names %s" % (label, match.group(1)))
        if (message["MIME-Version"] != "1.0" or message.get_content_type() != "text/plain"
                or message.get_content_charset() != "utf-8"):
            fail("%s: MIME headers" % label)
        message.raw_fields = fields
        message.raw = raw
        message.from_line = from_line
        messages.append(message)
    ids = [m["Message-ID"] for m in messages]
    if len(ids) != len(set(ids)):
        fail("%s: Message-IDs repeat" % what)
    return messages


def separator_time(message):
    """The time of the "From " line, read as UTC."""
    stamp = " ".join(message.from_line.split()[2:])
    return datetime.datetime.strptime(stamp, "%a %b %d %H:%M:%S %Y").replace(
        tzinfo=datetime.timezone.utc)


def expected_ancestors(parents, number):
    """The numbers References must name for a post of the log: its ancestors, root first; past
    MAX_REFERENCES the root and the nearest. `parents`: number -> parent of its first post."""
    parent = parents.get(number, 0)
    if parent in (0, number):
        return []
    chain, at, ended = [parent], parent, True
    while parents.get(at, 0) not in (0, at):
        at = parents[at]
        if at == number or at in chain:
            break
        if len(chain) == MAX_REFERENCES - 1:
            ended = False
            break
        chain.append(at)
    if not ended:
        root, seen = chain[-1], set()
        while parents.get(root, 0) not in (0, root) and root not in seen:
            seen.add(root)
            root = parents[root]
        if root != number and root not in chain:
            chain.append(root)
    return [five(n) for n in reversed(chain)]


def check_references(messages, log_parents, what):
    """References of every message against the log. `log_parents`: (post number, date) -> the
    parent number the log gives that post."""
    first_parents = {}
    for m in messages:
        if "." not in m["Message-ID"].split("@")[0]:
            first_parents[int(m["X-Post-Number"])] = log_parents[
                (m["X-Post-Number"], m["Date"].datetime)]
    wrong = []
    for m in messages:
        number = int(m["X-Post-Number"])
        own = dict(first_parents)
        own[number] = log_parents[(m["X-Post-Number"], m["Date"].datetime)]
        named = [ref[1:].split("@")[0] for ref in str(m.get("References", "")).split()]
        expected = expected_ancestors(own, number)
        if named != expected:
            wrong.append((five(number), named, expected))
    if wrong:
        fail("%s: %d References differ from the log, first %s" % (what, len(wrong), wrong[:2]))


def parents_by_references(messages):
    """(post number, date) -> the number of the parent that References leads to."""
    first_by_id = {m["Message-ID"]: m["X-Post-Number"] for m in messages}
    parents = {}
    for m in messages:
        key = (m["X-Post-Number"], m["Date"].datetime)
        references = m.get("References")
        if references is None:
            if m.get("In-Reply-To") is not None:
                fail("In-Reply-To without References in %s" % m["Message-ID"])
            parents[key] = None
            continue
        last = str(references).split()[-1]
        if str(m["In-Reply-To"]) != last:
            fail("In-Reply-To and References differ in %s" % m["Message-ID"])
        # A parent that is not in the log is still named by its number.
        parents[key] = first_by_id.get(last, last[1:].split("@")[0])
    return parents


def expected_parent(number, parent):
    return None if parent == 0 or parent == number else five(parent)


def check_handmade(exe, folder):
    posts = handmade_posts()
    for codec, option in (("cp932", "cp932"), ("euc-jp", "euc-jp"), ("utf-8", "utf-8")):
        what = "handmade %s" % codec
        log = os.path.join(folder, "board-%s.log" % codec)
        with open(log, "wb") as f:
            f.write("掲示板ログ v1\r\n".encode(codec))
            for post in posts:
                f.write(post.line(codec))
        dest = os.path.join(folder, "board-%s.mbox" % codec)
        convert(exe, log, dest, ["--encoding", option])
        messages = read_messages(dest, what)
        if len(messages) != len(posts):
            fail("%s: %d messages for %d posts" % (what, len(messages), len(posts)))
        by_time = {m["Date"].datetime: m for m in messages}
        for post in posts:
            when = datetime.datetime.fromtimestamp(post.time, JST)
            m = by_time.get(when)
            label = "%s: post %d at %s" % (what, post.number, when)
            if m is None:
                fail(label + ": no message")
                continue
            sender = m["From"].addresses[0]
            name, subject, body = expected_texts(post)
            checks = [
                ("name", sender.display_name, name),
                ("address", sender.addr_spec, expected_address(post)),
                ("subject", str(m["Subject"]), subject),
                ("number", m["X-Post-Number"], five(post.number)),
                ("url", m.get("X-Poster-URL") and str(m["X-Poster-URL"]),
                 expected_url(post.url) if post.url else None),
                ("body", m.get_content(), body),
                ("encoding", m["Content-Transfer-Encoding"],
                 "quoted-printable" if any(len(l.encode()) > 998 or re.match(r">*From ", l)
                                           for l in body.split("\n")) else "8bit"),
                ("From line in UTC", separator_time(m),
                 datetime.datetime.fromtimestamp(post.time, datetime.timezone.utc)),
            ]
            # Read by RFC 2047 the subject and an encoded name come back exactly.
            name_field = m.raw_fields["From"]
            if name_field.startswith("=?"):
                checks.append(("encoded name", rfc2047(name_field),
                               name + " <%s>" % sender.addr_spec))
            checks.append(("subject as written", rfc2047(m.raw_fields["Subject"]), subject))
            for field, got, expected in checks:
                # Python drops the spaces around a display name and runs of them in a subject,
                # and puts one between the encoded words of a name.
                if field in ("name", "subject") and got is not None and expected is not None:
                    got, expected = " ".join(got.split()), " ".join(expected.split())
                    if field == "name" and name_field.startswith("=?"):
                        got, expected = "".join(got.split()), "".join(expected.split())
                if got != expected:
                    fail("%s: %s %r, expected %r" % (label, field, got, expected))
        parents = parents_by_references(messages)
        for post in posts:
            key = (five(post.number), datetime.datetime.fromtimestamp(post.time, JST))
            if parents.get(key, "none") != expected_parent(post.number, post.parent):
                fail("%s: post %d: parent %r" % (what, post.number, parents.get(key)))
        check_references(messages, {(five(p.number), datetime.datetime.fromtimestamp(
            p.time, JST)): p.parent for p in posts}, what)
        # A parent that appears twice is the first of them.
        twelve = [m for m in messages if m["X-Post-Number"] == "00012"]
        thirteen = [m for m in messages if m["X-Post-Number"] == "00013"]
        if len(twelve) != 2 or str(thirteen[0]["References"]) != twelve[0]["Message-ID"]:
            fail("%s: the reply to the repeated number" % what)


def check_reader_names(exe, folder):
    """Each name of READER_NAMES comes back whole, read from the message's bytes and from its
    text."""
    posts = reader_name_posts()
    log = os.path.join(folder, "names.log")
    with open(log, "wb") as f:
        for post in posts:
            f.write(post.line("cp932"))
    dest = os.path.join(folder, "names.mbox")
    convert(exe, log, dest)
    messages = read_messages(dest, "reader names")
    if len(messages) != len(posts):
        fail("reader names: %d messages for %d posts" % (len(messages), len(posts)))
    for post, m in zip(posts, messages):
        name = python_name(post, m.raw_fields["From"])
        for how, field in (("bytes", m["From"]), ("text", text_message(m.raw)["From"])):
            got = [(a.display_name, a.addr_spec) for a in field.addresses]
            if got != [(name, post.email)]:
                fail("reader names: post %d read from the %s: %r, expected %r" %
                     (post.number, how, got, [(name, post.email)]))


def python_name(post, field):
    """The name Python's email shows of a post's From field: the whole name, but with a space
    between the encoded words of a name of several outside quotes (Python's own fault), whose
    texts must still join into the whole name."""
    name = expected_texts(post)[0]
    words = ENCODED_WORD.findall(field)
    if len(words) < 2 or quoted_words(field):
        return name
    pieces = [rfc2047("=?UTF-8?%s?%s?=" % word) for word in words]
    if "".join(pieces) != name:
        fail("post %d: the encoded words of the name give %r" % (post.number, "".join(pieces)))
    return " ".join(pieces)


def check_malformed(exe, folder):
    log = os.path.join(folder, "malformed.log")
    with open(log, "wb") as f:
        for post in handmade_posts()[:2] + malformed_posts():
            f.write(post.line("cp932"))
    dest = os.path.join(folder, "malformed.mbox")
    convert(exe, log, dest)
    messages = read_messages(dest, "malformed")
    for m in messages:
        if m["X-Post-Number"] in ("00020", "00021"):
            shown = (str(m["Subject"]) + m["From"].addresses[0].display_name +
                     m.get_content() + str(m.get("X-Poster-URL", "")))
            if "\ufffd" not in shown:
                fail("malformed: no U+FFFD in post %s" % m["X-Post-Number"])
    # EUC-JP bytes that begin no character are U+FFFD too, never C1 controls.
    log = os.path.join(folder, "malformed-euc.log")
    with open(log, "wb") as f:
        f.write(Post(1, 0, "x", "", "", "n", "x", 1000000000,
                     raw={3: b"bad\x85subject", 6: b"na\x90me",
                          8: b"body \x80\x9f\xa0\xff here"}).line("euc-jp"))
    dest = os.path.join(folder, "malformed-euc.mbox")
    convert(exe, log, dest, ["--encoding", "euc-jp"])
    for m in read_messages(dest, "malformed euc-jp"):
        shown = (str(m["Subject"]), m["From"].addresses[0].display_name,
                 m.get_content())
        if shown != ("bad\ufffdsubject", "na\ufffdme", "body \ufffd\ufffd\ufffd\ufffd here\n"):
            fail("malformed euc-jp: %r" % (shown,))


def check_failed_run(exe, folder):
    """A run that fails on a post time leaves the earlier mailbox byte for byte, and writes no
    raw line anywhere."""
    posts = handmade_posts()[:4]
    env = dict(os.environ, TZ="JST-9", LC_ALL="C")
    for bad in range(len(posts)):
        what = "failed run at post %d" % (bad + 1)
        work = os.path.join(folder, "failed-%d" % bad)
        os.makedirs(work)
        log = os.path.join(work, "failed.log")
        dest = os.path.join(work, "failed.mbox")
        with open(log, "wb") as f:
            f.write(posts[0].line("cp932"))
        convert(exe, log, dest)
        earlier = open(dest, "rb").read()
        with open(log, "wb") as f:
            for k, post in enumerate(posts):
                if k == bad:
                    post = Post(post.number, post.parent, post.subject, time="soon")
                f.write(post.line("cp932"))
        result = subprocess.run([exe, "-q", "-t", "mbox", log, dest], env=env,
                                capture_output=True)
        if result.returncode != 1 or "'soon'" not in result.stderr.decode(errors="replace"):
            fail("%s: status %d" % (what, result.returncode))
        if open(dest, "rb").read() != earlier:
            fail("%s: the earlier mailbox changed" % what)
        if sorted(os.listdir(work)) != ["failed.log", "failed.mbox"]:
            fail("%s: files beside: %s" % (what, sorted(os.listdir(work))))
        messages = read_messages(dest, what)
        if [m["X-Post-Number"] for m in messages] != [five(posts[0].number)]:
            fail("%s: messages %s" % (what, [m["X-Post-Number"] for m in messages]))


def check_two_boards(exe, folder):
    """The same posts in the logs of two boards get different Message-IDs, and so do two boards
    whose logs have one name; the same log again, and a longer copy of it, the same IDs."""
    def ids_of(path, posts):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            for post in posts:
                f.write(post.line("cp932"))
        convert(exe, path, path + ".mbox")
        return {m["Message-ID"] for m in read_messages(path + ".mbox", path)}
    posts = handmade_posts()
    other_first = [Post(1, 0, "another board", "", "", "Z", "z", 999999999)] + posts[1:]
    pc = ids_of(os.path.join(folder, "pc.log"), posts)
    game = ids_of(os.path.join(folder, "game.log"), posts)
    a = ids_of(os.path.join(folder, "a", "board.log"), posts)
    b = ids_of(os.path.join(folder, "b", "board.log"), other_first)
    longer = ids_of(os.path.join(folder, "c", "board.log"),
                    posts + [Post(200, 1, "later", "", "", "L", "l", 1000009999)])
    for first, second, what in ((pc, game, "pc.log and game.log"),
                                (a, b, "a/board.log and b/board.log")):
        if first & second:
            fail("%s share Message-IDs: %s" % (what, sorted(first & second)[:3]))
    if not a < longer:
        fail("a longer copy of a log gives other Message-IDs")


def log_posts(path):
    """The posts of a raw log as the converter takes them: (number, parent, fields), fields as
    bytes."""
    for line in open(path, "rb").read().split(b"\r\n"):
        fields = line.split(b"<>")
        try:
            number = int(fields[0])
        except ValueError:
            continue
        if len(fields) < 16 or number == 0:
            continue
        yield number, int(fields[1]) if fields[1].strip().isdigit() else 0, fields


def check_generated(exe, genlog, folder):
    log = os.path.join(folder, "generated.log")
    subprocess.run([genlog, "-o", log, "3000", "7"], check=True)
    dest = os.path.join(folder, "generated.mbox")
    convert(exe, log, dest)
    messages = read_messages(dest, "generated")
    expected = {}
    log_parents = {}
    posts = 0
    for number, parent, fields in log_posts(log):
        posts += 1
        when = datetime.datetime.fromtimestamp(int(fields[9]), JST)
        expected[(five(number), when)] = expected_parent(number, parent)
        log_parents[(five(number), when)] = parent
    if len(messages) != posts:
        fail("generated: %d messages for %d posts" % (len(messages), posts))
    parents = parents_by_references(messages)
    wrong = [key for key, parent in expected.items() if parents.get(key, "none") != parent]
    if wrong:
        fail("generated: %d threads differ from the log, first %s" % (len(wrong), wrong[:3]))
    check_references(messages, log_parents, "generated")


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="quorvel-mbox-") as folder:
        checks = [("handmade posts", lambda: check_handmade(exe, folder)),
                  ("reader names", lambda: check_reader_names(exe, folder)),
                  ("malformed bytes", lambda: check_malformed(exe, folder)),
                  ("failed runs", lambda: check_failed_run(exe, folder)),
                  ("two boards", lambda: check_two_boards(exe, folder))]
        if len(sys.argv) == 3 and os.access(sys.argv[2], os.X_OK):
            checks.append(("generated log", lambda: check_generated(exe, sys.argv[2], folder)))
        elif len(sys.argv) == 3:
            print("skipped: generated log (%s is not built)" % sys.argv[2])
        for name, check in checks:
            before = len(failures)
            check()
            print("%s: %s" % ("ok" if len(failures) == before else "FAILED", name))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
