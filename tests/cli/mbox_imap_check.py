#!/usr/bin/env python3
"""Serves the mbox files of `quorvel-convert -t mbox` with Dovecot's IMAP server and reads them
through IMAP, as a mail program on another machine would.

    mbox_imap_check.py QUORVEL_CONVERT GENLOG [POSTS]

Converts a generated log of POSTS posts (default 3000), the handmade posts of mbox_check.py (the
cases readers trip over among them), the same posts as another board's log of the same name, a
log whose run fails over an earlier mailbox, the handmade posts with some hidden by --hide
(replies still threaded under them, none of their texts in any header or body), the names of
mbox_check.READER_NAMES (each name and address checked
exactly, but for the space Dovecot puts where a quoted name opens again), and an EUC-JP log
with bytes that begin no character; starts Dovecot on 127.0.0.1 on a free port with its
configuration, mail and state in a temporary folder; and checks through `imaplib` the message
count, the sender's name and the subject of ENVELOPE, the body as Dovecot decodes it
(BINARY), INTERNALDATE (the time of the "From " line) and THREAD REFERENCES against the log's
parents. Dovecot is stopped before the script ends. As root, Dovecot runs the mail processes as
"nobody", who then owns the mail folder; as anyone else, as that user.
"""

import calendar
import datetime
import email.header
import email.policy
import email.utils
import imaplib
import mailbox
import os
import grp
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mbox_check  # noqa: E402  (the posts and the decoding rules of the Python reader)
from mbox_check import Post, fail, failures, five, header_text, html_decoded  # noqa: E402

T = 1000000000


# ---- the posts ---------------------------------------------------------------------------------

class Expected:
    """What a reader must find of one post."""

    def __init__(self, number, parent, name, subject, body, time_, url="", email_=None):
        self.number, self.parent, self.time = number, parent, time_
        self.email = email_  # checked when given
        self.url = mbox_check.expected_url(url) if url else None
        self.name, self.subject, self.body = mbox_check.shown_texts(name, subject, body)


def expected_of_posts(posts, with_address=False):
    return [Expected(five(p.number), p.parent, html_decoded(p.name), html_decoded(p.subject),
                     html_decoded(p.body), p.time, p.url, p.email if with_address else None)
            for p in posts]


def as_dovecot_shows(expected, mbox):
    """The names as Dovecot's ENVELOPE gives them: a space where a quoted string of encoded
    words opens again (mbox_check.phrase_words_name)."""
    box = mailbox.mbox(mbox, create=False)
    for post, key in zip(expected, box.iterkeys()):
        field = mbox_check.raw_fields(box.get_bytes(key))["From"]
        post.name = mbox_check.phrase_words_name(post.name, field)
    return expected


def expected_of_log(path, codec="cp932"):
    expected = []
    for number, parent, fields in mbox_check.log_posts(path):
        text = [f.decode(codec, "replace") for f in fields]
        expected.append(Expected(five(number), parent, html_decoded(text[6]),
                                 html_decoded(text[3]), html_decoded(text[8]), int(fields[9]),
                                 text[5]))
    return expected


def write_log(path, posts, codec="cp932"):
    with open(path, "wb") as f:
        for post in posts:
            f.write(post.line(codec))


def euc_jp_posts():
    """EUC-JP posts with bytes that begin no character: U+FFFD, never a C1 control."""
    return [Post(1, 0, "x", "", "", "n", "x", T, raw={3: b"bad\x85subject", 6: b"na\x90me",
                                                       8: b"body \x80\x9f\xa0\xff here"}),
            Post(2, 1, "\u65e5\u672c", "", "", "\u540d\u524d", "ok", T + 60)]


def convert(exe, log, mbox, must_fail=False, options=()):
    env = dict(os.environ, TZ="JST-9", LC_ALL="C")
    result = subprocess.run([exe, "-q", "-t", "mbox", *options, log, mbox], env=env,
                            capture_output=True)
    if (result.returncode != 0) != must_fail:
        fail("%s: status %d: %s" % (log, result.returncode, result.stderr.decode(errors="replace")))


DELETED = "この発言は削除されました"


def expected_with_hidden(posts, hidden):
    """A hidden post's message: from no address, the deleted text as its subject and body."""
    return [Expected(five(p.number), p.parent, "", DELETED, DELETED, p.time)
            if p.number in hidden else shown
            for p, shown in zip(posts, expected_of_posts(posts))]


def check_hidden_texts(mbox, posts, hidden):
    """No header and no body of the mailbox holds a text of a hidden post that no shown post
    holds (lines of four characters and more, as the raw bytes and as a reader decodes them)."""
    def pieces(post):
        return [piece.strip() for text in (post.name, post.subject, post.body, post.email, post.url)
                for piece in re.split(r"\r?\n", html_decoded(text)) if len(piece.strip()) >= 4]
    shown = [piece for p in posts if p.number not in hidden for piece in pieces(p)]
    secret = {piece for p in posts if p.number in hidden for piece in pieces(p)
              if not any(piece in other for other in shown)}
    if not secret:
        fail("hidden posts: no text of their own to look for")
    box = mailbox.mbox(mbox, create=False)
    for key in box.iterkeys():
        raw = box.get_bytes(key)
        message = email.message_from_bytes(raw, policy=email.policy.default)
        read = "\n".join([raw.decode("utf-8", "replace"), str(message["From"]),
                          str(message["Subject"]), message.get_content()])
        for piece in secret:
            if piece in read:
                fail("hidden posts: message %s holds %r" % (message["Message-ID"], piece))


# ---- Dovecot -----------------------------------------------------------------------------------

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find_dovecot():
    for folder in os.environ.get("PATH", "").split(os.pathsep) + ["/usr/sbin", "/usr/local/sbin"]:
        candidate = os.path.join(folder, "dovecot")
        if os.access(candidate, os.X_OK):
            return candidate
    return None


class Dovecot:
    """Dovecot on 127.0.0.1 with everything it keeps in `folder`; one user, "reader"."""

    def __init__(self, binary, folder):
        self.binary, self.folder = binary, folder
        self.home = os.path.join(folder, "home")
        self.mail = os.path.join(self.home, "mail")
        os.makedirs(self.mail)
        open(os.path.join(self.mail, "inbox"), "wb").close()
        if os.geteuid() == 0:
            # Dovecot gives no mail process root's rights: they run as nobody, who owns the mail.
            self.user = "nobody"
            self.group = grp.getgrgid(pwd.getpwnam("nobody").pw_gid).gr_name
        else:
            self.user = pwd.getpwuid(os.geteuid()).pw_name
            self.group = grp.getgrgid(os.getegid()).gr_name
        self.process = None
        self.port = None

    def add_mailbox(self, name, path):
        shutil.copyfile(path, os.path.join(self.mail, name))

    def config(self, port):
        entry = pwd.getpwnam(self.user)
        return "\n".join([
            "protocols = imap",
            "listen = 127.0.0.1",
            "base_dir = %s/run" % self.folder,
            "state_dir = %s/state" % self.folder,
            "log_path = %s/dovecot.log" % self.folder,
            "ssl = no",
            "disable_plaintext_auth = no",
            "auth_mechanisms = plain",
            "default_internal_user = %s" % self.user,
            "default_internal_group = %s" % self.group,
            "default_login_user = %s" % self.user,
            "first_valid_uid = %d" % entry.pw_uid,
            "last_valid_uid = %d" % entry.pw_uid,
            "first_valid_gid = 0",
            "passdb {\n  driver = static\n  args = password=secret\n}",
            "userdb {\n  driver = static\n  args = uid=%d gid=%d home=%s\n}"
            % (entry.pw_uid, entry.pw_gid, self.home),
            # Messages are only read: the indexes live in memory, nothing is written to the files.
            "mail_location = mbox:~/mail:INBOX=~/mail/inbox:INDEX=MEMORY",
            "mbox_lazy_writes = yes",
            "service imap-login {\n  inet_listener imap {\n    address = 127.0.0.1\n"
            "    port = %d\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}" % port,
            "service anvil {\n  chroot =\n}",
            "service imap-login {\n  chroot =\n}",
            "service auth-worker {\n  user = $default_internal_user\n}",
            "",
        ])

    def start(self):
        if os.geteuid() == 0:
            for root, folders, files in os.walk(self.home):
                for name in [root] + [os.path.join(root, f) for f in files]:
                    shutil.chown(name, self.user, self.group)
            # nobody must reach the home through the folders above it.
            os.chmod(self.folder, 0o711)
            os.chmod(os.path.dirname(self.folder), 0o711)
        for attempt in range(5):
            port = free_port()
            conf = os.path.join(self.folder, "dovecot.conf")
            with open(conf, "w") as f:
                f.write(self.config(port))
            self.process = subprocess.Popen([self.binary, "-F", "-c", conf],
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and self.process.poll() is None:
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                        if s.recv(100).startswith(b"* OK"):
                            self.port = port
                            return True
                except OSError:
                    time.sleep(0.05)
            self.stop()  # the port was taken meanwhile, or Dovecot would not start
        log = os.path.join(self.folder, "dovecot.log")
        fail("Dovecot did not start: %s" % (open(log).read()[-2000:] if os.path.exists(log) else
                                             "no log"))
        return False

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        output = self.process.stdout.read().decode(errors="replace")
        self.process.stdout.close()
        self.process = None
        if output.strip():
            print("dovecot: " + output.strip())


# ---- IMAP responses ----------------------------------------------------------------------------

def parse(data, at=0):
    """One value of an IMAP response at `at`: (value, next position). Lists become lists,
    strings and literals bytes, NIL None, atoms str."""
    while data[at:at + 1] == b" ":
        at += 1
    c = data[at:at + 1]
    if c == b"(":
        items, at = [], at + 1
        while True:
            while data[at:at + 1] == b" ":
                at += 1
            if data[at:at + 1] == b")":
                return items, at + 1
            item, at = parse(data, at)
            items.append(item)
    if c == b'"':
        out, at = bytearray(), at + 1
        while data[at:at + 1] != b'"':
            if data[at:at + 1] == b"\\":
                at += 1
            out += data[at:at + 1]
            at += 1
        return bytes(out), at + 1
    if c == b"~" and data[at + 1:at + 2] == b"{":  # a literal of 8-bit data (BINARY)
        at, c = at + 1, b"{"
    if c == b"{":
        close = data.index(b"}", at)
        length = int(data[at + 1:close])
        start = close + 3  # past "}\r\n"
        return data[start:start + length], start + length
    end, depth = at, 0
    while end < len(data):
        ch = data[end:end + 1]
        if ch == b"[":
            depth += 1
        elif ch == b"]":
            depth -= 1
        elif depth == 0 and ch in (b" ", b"(", b")"):
            break
        end += 1
    atom = data[at:end].decode()
    return (None if atom == "NIL" else atom), end


def fetch_responses(data):
    """imaplib's FETCH data as one bytes object per response, literals back in place."""
    responses, current = [], b""
    for item in data:
        if isinstance(item, tuple):
            current += item[0] + b"\r\n" + item[1]
        else:
            responses.append(current + item)
            current = b""
    return responses


def text_of(value):
    return "" if value is None else value.decode("utf-8", "replace")


def decoded_header(value):
    return str(email.header.make_header(email.header.decode_header(text_of(value))))


def rfc2047_text(value):
    """A text of ENVELOPE decoded as RFC 2047 reads it: the white space between two encoded
    words goes, any other stays (make_header puts a space between an encoded word and a quote
    that follows it)."""
    return str(email.policy.default.header_factory("subject", text_of(value)))


ENCODED_WORD = re.compile(r"=\?UTF-8\?B\?([^?]*)\?=", re.I)


def squeezed(text):
    return " ".join(text.split())


# ---- the checks --------------------------------------------------------------------------------

def read_mailbox(imap, name):
    """Every message of the mailbox: a dict per message, in order, keyed by what was fetched."""
    status, data = imap.select(name, readonly=True)
    if status != "OK":
        fail("%s: SELECT %s" % (name, data))
        return []
    count = int(data[0])
    if count == 0:
        return []
    status, data = imap.fetch(
        "1:*", "(ENVELOPE INTERNALDATE BINARY.PEEK[1] BODY.PEEK[HEADER.FIELDS (X-POSTER-URL)])")
    if status != "OK":
        fail("%s: FETCH %s" % (name, data))
        return []
    messages = []
    for response in fetch_responses(data):
        sequence, at = parse(response)
        items, _ = parse(response, at)
        fields = {items[k].split("[")[0] if items[k].startswith("BODY[") else items[k]:
                  items[k + 1] for k in range(0, len(items), 2)}
        fields["seq"] = int(sequence)
        messages.append(fields)
    if len(messages) != count:
        fail("%s: FETCH gave %d messages of %d" % (name, len(messages), count))
    return messages


def thread_parents(imap):
    """Sequence number -> the sequence number THREAD REFERENCES puts it under (None at the top
    or under a message the mailbox lacks)."""
    status, data = imap.thread("REFERENCES", "UTF-8", "ALL")
    if status != "OK":
        fail("THREAD %s" % data)
        return {}
    tree, _ = parse(b"(" + b"".join(d for d in data if d) + b")")
    parents = {}

    def walk(items, parent):
        for item in items:
            if isinstance(item, list):
                walk(item, parent)
                continue
            parents[int(item)] = parent
            parent = int(item)
    # A thread is a chain of numbers, its branches lists behind them.
    for thread in tree:
        walk(thread, None)
    return parents


def base_subject(text):
    text = text.strip()
    while text.lower().startswith("re:"):
        text = text[3:].strip()
    return text


def check_mailbox(imap, label, expected, exact_names=False):
    messages = read_mailbox(imap, label)
    if imap.state != "SELECTED":
        return messages
    if len(messages) != len(expected):
        fail("%s: %d messages for %d posts" % (label, len(messages), len(expected)))
    by_key = {}
    for post in expected:
        by_key.setdefault((post.number, post.time), post)
    first_of_number = {}
    seen = {}
    problems = {}  # what differs -> the messages where it does

    def differs(what, where, detail):
        problems.setdefault(what, []).append("%s: %s" % (where, detail))
    for m in messages:
        envelope = m["ENVELOPE"]
        message_id = text_of(envelope[9])
        number = message_id[1:].split("@")[0].split(".")[0]
        date = email.utils.parsedate_to_datetime(text_of(envelope[0]))
        post = by_key.get((number, int(date.timestamp())))
        where = "%s: message %d %s" % (label, m["seq"], message_id)
        if post is None:
            differs("no such post in the log", where, number)
            continue
        seen[(number, post.time)] = True
        if "." not in message_id.split("@")[0]:
            first_of_number[number] = m["seq"]
        m["post"] = post
        sender = envelope[2][0]
        name = rfc2047_text(sender[0]) if exact_names else decoded_header(sender[0])
        subject = decoded_header(envelope[1])
        if exact_names and name != post.name:
            differs("ENVELOPE name", where, "%r, expected %r" % (name, post.name))
        elif squeezed(name) != squeezed(post.name) and "".join(name.split()) != "".join(
                post.name.split()):
            differs("ENVELOPE name", where, "%r, expected %r" % (name[:80], post.name[:80]))
        if post.email and text_of(sender[2]) + "@" + text_of(sender[3]) != post.email:
            differs("ENVELOPE address", where, "%s@%s, expected %s" % (
                text_of(sender[2]), text_of(sender[3]), post.email))
        for field, raw in (("name", text_of(sender[0])), ("subject", text_of(envelope[1]))):
            words = ENCODED_WORD.findall(raw)
            if any("=" in word for word in words[:-1]):
                differs("padded word before the last", where, "%s %r" % (field, raw[:160]))
        if squeezed(subject) != squeezed(post.subject):
            differs("ENVELOPE subject", where,
                    "%r, expected %r" % (subject[:80], post.subject[:80]))
        url = m.get("BODY", b"").decode("utf-8", "replace").strip()
        url = url[len("X-Poster-URL: "):] if url else None
        if url is not None and url.startswith("=?"):
            url = decoded_header(url.encode())
        if url != post.url:
            differs("X-Poster-URL", where, "%r, expected %r" % (url, post.url))
        if re.search("[\x80-\x9f]", name + subject):
            differs("C1 control", where, "%r %r" % (name[:40], subject[:40]))
        body = m.get("BINARY[1]", b"").replace(b"\r\n", b"\n").decode("utf-8", "replace")
        if body != post.body and body + "\n" != post.body:
            differs("body", where, "%r, expected %r" % (body[:120], post.body[:120]))
        arrived = email.utils.parsedate_to_datetime(
            text_of(m["INTERNALDATE"]).replace("-", " ", 2)).timestamp()
        if arrived != post.time:
            differs("INTERNALDATE", where, "%s, %+d s from the post time" %
                    (text_of(m["INTERNALDATE"]), arrived - post.time))
    missing = [key for key in by_key if key not in seen]
    if missing:
        fail("%s: %d posts have no message, first %s" % (label, len(missing), missing[:3]))

    parents = thread_parents(imap)
    wrong = []
    for m in messages:
        post = m.get("post")
        if post is None:
            continue
        got = parents.get(m["seq"], "absent")
        own = post.parent in (0, int(post.number))
        if not own and five(post.parent) in first_of_number:
            if got != first_of_number[five(post.parent)]:
                wrong.append((m["seq"], post.number, got))
        elif got is not None and got != "absent":
            # A post without a parent in the mailbox stands at the top, or under one of the
            # same subject, where REFERENCES gathers threads of one subject.
            other = messages[got - 1].get("post")
            if other is None or base_subject(other.subject) != base_subject(post.subject):
                wrong.append((m["seq"], post.number, got))
        elif got == "absent":
            wrong.append((m["seq"], post.number, got))
    if wrong:
        problems["THREAD REFERENCES"] = ["message %d (post %s) under %s" % w for w in wrong]
    for what, where in problems.items():
        fail("%s: %s differs in %d messages: %s" % (label, what, len(where), "; ".join(where[:3])))
    return messages


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    exe, genlog = sys.argv[1], sys.argv[2]
    posts = int(sys.argv[3]) if len(sys.argv) == 4 else 3000
    binary = find_dovecot()
    if binary is None:
        print("FAIL: dovecot is not installed (scripts/install-deps.sh installs dovecot-imapd)")
        return 1
    with tempfile.TemporaryDirectory(prefix="quorvel-imap-") as folder:
        work = os.path.join(folder, "work")
        os.makedirs(work)
        generated = os.path.join(work, "generated.log")
        subprocess.run([genlog, "-o", generated, str(posts), "11"], check=True)
        convert(exe, generated, os.path.join(work, "generated.mbox"))
        cases = mbox_check.handmade_posts()
        write_log(os.path.join(work, "cases.log"), cases)
        convert(exe, os.path.join(work, "cases.log"), os.path.join(work, "cases.mbox"))
        # A run that fails on its third post leaves the earlier mailbox, of the two before it.
        write_log(os.path.join(work, "failed.log"), cases[:2])
        convert(exe, os.path.join(work, "failed.log"), os.path.join(work, "failed.mbox"))
        earlier = open(os.path.join(work, "failed.mbox"), "rb").read()
        failing = cases[:2] + [Post(3, 1, "bad", "", "", "X", "x", "soon")] + cases[3:6]
        assert [p.number for p in failing] == [1, 2, 3, 4, 5, 6]
        write_log(os.path.join(work, "failed.log"), failing)
        convert(exe, os.path.join(work, "failed.log"), os.path.join(work, "failed.mbox"),
                must_fail=True)
        if open(os.path.join(work, "failed.mbox"), "rb").read() != earlier:
            fail("failed run: the earlier mailbox changed")

        # Another board whose log has the same file name.
        os.makedirs(os.path.join(work, "other"))
        other = [Post(p.number, p.parent, p.subject, p.email, p.url, p.name, p.body,
                      p.time + (7 if p.number == 1 else 0)) for p in cases]
        write_log(os.path.join(work, "other", "cases.log"), other)
        convert(exe, os.path.join(work, "other", "cases.log"), os.path.join(work, "other.mbox"))
        # Posts hidden on request: a root with replies, a reply, a repeated number.
        hidden = {1, 5, 12}
        with open(os.path.join(work, "hide.txt"), "w") as f:
            f.write("# requests\n00001\n  5\n12  # both\n")
        convert(exe, os.path.join(work, "cases.log"), os.path.join(work, "hidden.mbox"),
                options=("--hide", os.path.join(work, "hide.txt")))
        check_hidden_texts(os.path.join(work, "hidden.mbox"), cases, hidden)
        names = mbox_check.reader_name_posts()
        write_log(os.path.join(work, "names.log"), names)
        convert(exe, os.path.join(work, "names.log"), os.path.join(work, "names.mbox"))
        write_log(os.path.join(work, "euc.log"), euc_jp_posts(), "euc-jp")
        env = dict(os.environ, TZ="JST-9", LC_ALL="C")
        subprocess.run([exe, "-q", "-t", "mbox", "--encoding", "euc-jp",
                        os.path.join(work, "euc.log"), os.path.join(work, "euc.mbox")],
                       env=env, check=True)

        server = Dovecot(binary, os.path.join(folder, "dovecot"))
        for name in ("generated", "cases", "failed", "other", "hidden", "names", "euc"):
            server.add_mailbox(name, os.path.join(work, name + ".mbox"))
        if not server.start():
            return 1
        try:
            imap = imaplib.IMAP4("127.0.0.1", server.port, timeout=60)
            imap.login("reader", "secret")
            checks = [("generated log of %d posts" % posts, "generated", expected_of_log(generated)),
                      ("cases", "cases", expected_of_posts(cases)),
                      ("failed run", "failed", expected_of_posts(cases[:2])),
                      ("another board of the same log name", "other", expected_of_posts(other)),
                      ("posts hidden", "hidden", expected_with_hidden(cases, hidden)),
                      ("names readers split", "names", as_dovecot_shows(
                          expected_of_posts(names, True), os.path.join(work, "names.mbox"))),
                      ("EUC-JP bytes that begin no character", "euc", [
                          Expected("00001", 0, "na\ufffdme", "bad\ufffdsubject",
                                   "body \ufffd\ufffd\ufffd\ufffd here", T),
                          Expected("00002", 1, "\u540d\u524d", "\u65e5\u672c", "ok", T + 60)])]
            ids = {}
            for title, mailbox, expected in checks:
                before = len(failures)
                messages = check_mailbox(imap, mailbox, expected, exact_names=mailbox == "names")
                ids[mailbox] = {text_of(m["ENVELOPE"][9]) for m in messages}
                if mailbox == "other" and ids["other"] & ids["cases"]:
                    fail("two boards share %d Message-IDs" % len(ids["other"] & ids["cases"]))
                print("%s: %s (%d messages)" % ("ok" if len(failures) == before else "FAILED",
                                                 title, len(messages)))
            imap.logout()
        finally:
            server.stop()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
