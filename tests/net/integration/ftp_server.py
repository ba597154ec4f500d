"""A loopback FTP server for the network tests (pyftpdlib).

Prints "PORT <n>" when it listens on 127.0.0.1. Every command line it
receives is appended to --record, so a test can tell what reached it (and
what did not: no USER after a refused certificate).

  --root DIR --user NAME --password PW   served folder and the one login
                                         (--user may be given several times)
  --record FILE                          received command lines
  --tls none|explicit|implicit           explicit: AUTH TLS offered
  --cert C --key K                       server certificate
  --other-cert C --other-key K --switch FILE
                                         the other certificate is presented
                                         while FILE exists
  --drop RETR,STOR,APPE --drop-count N --drop-after BYTES
                                         the first N (-1: every) transfers
                                         of each command lose their data
                                         connection after BYTES
  --close-on-cwd NAME                    the first CWD to a path ending in
                                         NAME ends the connection unanswered
  --close-on CMD,CMD                     the first of each of these commands
                                         ends the connection unanswered
  --latin1                               names in Latin-1, no UTF8 in FEAT
  --raw-names                            name bytes that are no UTF-8 pass
                                         through unchanged
  --send-limit BYTES                     data sent at most this fast per
                                         second (plain connections only)
  --no-mlst                              no MLST/MLSD: listings use LIST
  --no-site-chmod                        SITE CHMOD unknown (500)
  --no-mfmt                              MFMT and SITE CHMOD answered with 502
  --shape full|list|nostamp              the server kinds met in the field:
                                         full: MLSD, MFMT and SITE CHMOD;
                                         list: LIST only (MDTM offered);
                                         nostamp: MFMT and SITE CHMOD get 502
  --anonymous                            anonymous logins too (any password)
  --refuse STOR,RETR                     these commands are answered with 550
  --refuse-name TEXT                     --refuse only for arguments that
                                         hold TEXT
  --refuse-reply TEXT                    the reply of --refuse (a 550)
  --refuse-cwd NAME                      a CWD to a path ending in NAME is
                                         answered with 550
  --refuse-while F                       --refuse and --refuse-cwd only
                                         while F exists
  --dele-delay SECONDS                   each DELE waits this long first
  --stor-delay SECONDS                   the first STOR waits this long first
  --drop-name TEXT                       --drop only for paths that hold TEXT
  --rnto-no-replace                      RNTO onto an existing name gets 550
  --hold CMD --held FILE [--hold-name T] the first CMD (with T in its
                                         argument) is never answered; FILE
                                         is written when it arrives
  --hold-skip N                          the first N such commands pass
  --hold-while F                         only while the file F exists
  --hold-every                           every such command after those is
                                         held, not only the first
  --line-limit BYTES                     a longer command line (CR LF
                                         counted) is not carried out and
                                         gets two replies, as pyftpdlib
                                         gives past 2048 bytes: "500 Command
                                         too long." and '500 Command "" not
                                         understood.'; recorded as TOO-LONG
  --sorted                               listings in the order of the names
  --hold-name-ends                       T must end the argument
  --mlsd-file F / --list-file F          answer MLSD / LIST of the folder
  --canned-dir D                         D ("/" by default) with F as is;
                                         "*": every folder
  --reply-delay MS                       every reply leaves MS milliseconds
                                         late, as over a network: the
                                         commands behind it are read and
                                         carried out meanwhile, the replies
                                         keep their order

Hostile data (a server that lies about what it moved):
  --retr-mode half|half-drop|endless     every RETR sends the first half of
                                         the file and 226; the first half,
                                         then both connections close without
                                         a reply; bytes without end
  --retr-name TEXT                       --retr-mode only for paths that
                                         hold TEXT
  --long-line BYTES                      every MLSD and LIST begins with a
                                         line of BYTES bytes before its
                                         first line end
  --short-stor N                         every STOR keeps only the first N
                                         bytes of its data and still ends
                                         with 226 (a server that cuts an
                                         upload short and says nothing)
  --short-stor-drop                      with --short-stor: both connections
                                         close instead of the 226
  --listing-omits TEXT                   MLSD and LIST leave out the names
                                         that hold TEXT (MLST and SIZE still
                                         tell them)
  --listing-unsized TEXT                 MLSD gives no size for the names
                                         that hold TEXT (MLST still does)

Command streams (a server that cannot keep up with commands sent together):
  --one-command-per-packet               each read of the control connection
                                         takes its first command line and
                                         drops the rest of what came
  --extra-reply-after N                  after the Nth reply to RNTO, one
                                         reply more ("250") nobody asked for

A hung server (the guard table of held commands):
  --journal FILE                         "<epoch seconds> OPEN|CMD <line>"
                                         for every connection accepted and
                                         every command line received
  --hang                                 after a held command the connection
                                         answers nothing more (what follows
                                         is journalled, never carried out)
"""
import argparse
import collections
import logging
import os
import socket
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler
from pyftpdlib.servers import FTPServer

import asynchat  # after pyftpdlib, which imports it first (no warning)

A = None
POLL_SECONDS = 0.05
DROPS = {}
CLOSED = []
CLOSED_CMDS = []
STOR_DELAYED = []
HELD = []
SKIPPED = []
RNTO_REPLIES = []  # command streams


def should_drop(cmd, path=""):
    if not A.drop or cmd not in A.drop.split(","):
        return False
    if A.drop_name and A.drop_name not in path:
        return False
    done = DROPS.get(cmd, 0)
    if A.drop_count >= 0 and done >= A.drop_count:
        return False
    DROPS[cmd] = done + 1
    return True


class LimitedReader:
    """A file that fails after a number of bytes (a broken download)."""

    def __init__(self, f, limit):
        self.f = f
        self.left = limit
        self.name = f.name
        self.closed = False

    def read(self, n):
        if self.left <= 0:
            raise OSError(104, "connection dropped by the test server")
        data = self.f.read(min(n, self.left))
        self.left -= len(data)
        return data

    def close(self):
        self.closed = True
        self.f.close()


def skip_hold():
    if len(SKIPPED) >= A.hold_skip:
        return False
    SKIPPED.append(1)
    return True


def record(line):
    if A.record:
        with open(A.record, "a", encoding="utf-8", errors="surrogateescape") as f:
            f.write(line + "\n")


# --- short STOR ---------------------------------------------------------------
class ShortFile:
    """The file of a STOR that keeps only its first bytes; the rest is read
    from the data connection and thrown away."""

    def __init__(self, f, keep):
        self.f = f
        self.left = keep

    def write(self, data):
        kept = data[:max(self.left, 0)]
        if kept:
            self.f.write(kept)
            self.left -= len(kept)
        return len(data)

    def __getattr__(self, name):
        return getattr(self.f, name)


def cut_short(dtp, cmd):
    if A.short_stor is not None and cmd == "STOR":
        dtp.file_obj = ShortFile(dtp.file_obj, A.short_stor)
# --- end of short STOR ---------------------------------------------------------


def make_dtp(base):
    class DTP(base):
        drop_after = None

        def enable_receiving(self, type, cmd):
            cut_short(self, cmd)
            return super().enable_receiving(type, cmd)

        def readable(self):
            # pyftpdlib drops curl's TLS data connections without this
            return getattr(self, "_ssl_accepting", False) or super().readable()

        def recv(self, size):
            # the read after the limit fails: 426 and the data connection closed
            if self.drop_after is not None and self.tot_bytes_received >= self.drop_after:
                raise socket.error(104, "connection dropped by the test server")
            return super().recv(size)

    return DTP


def make_handler(base, dtp_base):
    dropped = (("MLST", "MLSD") if A.no_mlst else ()) + (("SITE CHMOD",) if A.no_site_chmod else ())

    class Handler(base):
        dtp_handler = make_dtp(dtp_base)
        if A.raw_names:
            unicode_errors = "surrogateescape"
        if dropped:
            proto_cmds = {k: v for k, v in base.proto_cmds.items() if k not in dropped}

        def decode(self, data):
            return data.decode("latin-1" if A.latin1 else "utf8", self.unicode_errors)

        def on_connect(self):  # hung server
            journal("OPEN %s" % self.remote_port)
            return super().on_connect()

        def pre_process_command(self, line, cmd, arg):
            record(line)
            if hung(self, line):  # hung server
                return None
            if cmd == "CWD" and A.close_on_cwd and arg and arg.endswith(A.close_on_cwd) and not CLOSED:
                CLOSED.append(arg)
                self.close()
                return None
            if A.close_on and cmd in A.close_on.split(",") and cmd not in CLOSED_CMDS:
                CLOSED_CMDS.append(cmd)
                self.close()
                return None
            if (cmd == "CWD" and A.refuse_cwd and arg and arg.rstrip("/").endswith(A.refuse_cwd)
                    and (not A.refuse_while or os.path.exists(A.refuse_while))):
                self.respond("550 Refused by the test server.")
                return
            if (A.hold and cmd == A.hold and (A.hold_every or not HELD)
                    and (not A.hold_while or os.path.exists(A.hold_while))
                    and (not A.hold_name or (arg and (arg.endswith(A.hold_name) if A.hold_name_ends
                                                      else A.hold_name in arg)))
                    and not skip_hold()):
                # held: the client waits for a reply until the test acts
                HELD.append(arg)
                self.hung = A.hang  # hung server
                with open(A.held, "w", encoding="utf-8", errors="surrogateescape") as f:
                    f.write(line + "\n")
                return None
            site = cmd == "SITE" and arg and arg.split(" ")[0].upper() == "CHMOD"
            if A.no_mfmt and (cmd == "MFMT" or site):
                self.respond("502 Command not implemented (test server).")
                return
            if cmd == "DELE" and A.dele_delay:
                time.sleep(A.dele_delay)
            if cmd == "STOR" and A.stor_delay and not STOR_DELAYED:
                STOR_DELAYED.append(arg)
                time.sleep(A.stor_delay)
            if (A.refuse and cmd in A.refuse.split(",")
                    and (not A.refuse_name or (arg and A.refuse_name in arg))
                    and (not A.refuse_while or os.path.exists(A.refuse_while))):
                self.respond(A.refuse_reply)
                return
            if cmd == "RNTO" and A.rnto_no_replace and arg and os.path.lexists(self.fs.ftp2fs(arg)):
                self.respond("550 Name exists (test server).")
                return
            return super().pre_process_command(line, cmd, arg)

        def found_terminator(self):
            if A.line_limit and self._in_buffer_len + 2 > A.line_limit:
                self._in_buffer = []
                self._in_buffer_len = 0
                record("TOO-LONG")
                self.respond("500 Command too long.")
                self.respond('500 Command "" not understood.')
                return
            return super().found_terminator()

        def push(self, data):
            # no UTF8 feature: the client must fall back to 8-bit names
            if A.latin1 and isinstance(data, str):
                data = "".join(l for l in data.splitlines(True) if l.strip() != "UTF8")
            if A.reply_delay:
                return self.send_late(data)
            return self.push_raw(data)

        def push_raw(self, data):
            # a reply that names a path of raw bytes carries those bytes
            if A.raw_names and isinstance(data, str):
                return asynchat.async_chat.push(self, data.encode("utf8", "surrogateescape"))
            return super().push(data)

        def close_when_done(self):
            # after the replies still on their way
            if A.reply_delay and getattr(self, "late", None):
                return self.send_late(None)
            return super().close_when_done()

        def send_late(self, data):
            """Data (None: the close) leaves --reply-delay after now, after
            everything queued before it."""
            if not hasattr(self, "late"):
                self.late = collections.deque()
                self.late_call = None
            self.late.append((time.monotonic() + A.reply_delay / 1000.0, data))
            if self.late_call is None:
                self.late_call = self.ioloop.call_later(A.reply_delay / 1000.0, self.send_due)

        def send_due(self):
            self.late_call = None
            if self._closed:
                self.late.clear()
                return
            now = time.monotonic()
            while self.late and self.late[0][0] <= now:
                data = self.late.popleft()[1]
                if data is None:
                    super().close_when_done()
                    self.late.clear()
                    return
                self.push_raw(data)
            if self.late:
                self.late_call = self.ioloop.call_later(self.late[0][0] - now, self.send_due)

        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            if A.latin1 and isproducer and cmd in ("LIST", "MLSD", "NLST"):
                chunks = []
                while True:
                    chunk = data.more()
                    if not chunk:
                        break
                    chunks.append(chunk)
                data = b"".join(chunks).decode("utf8", "surrogateescape").encode("latin-1", "replace")
                isproducer = False
            if cmd == "RETR" and isproducer and should_drop("RETR"):
                data.file = LimitedReader(data.file, A.drop_after)
            if cmd == "RETR" and isproducer:  # hostile data modes
                file = hostile_retr(self, data, file)
            if cmd in ("LIST", "MLSD") and A.long_line:  # hostile data modes
                data, isproducer = LongLineProducer(A.long_line, data), True
            return super().push_dtp_data(data, isproducer, file, cmd)

        def respond(self, resp, logfun=logging.debug):  # hostile data modes
            if hostile_reply(self, resp):
                return
            return super().respond(resp, logfun)

        def ftp_APPE(self, file):
            self.dtp_handler.drop_after = A.drop_after if should_drop("APPE") else None
            return super().ftp_APPE(file)

        def ftp_STOR(self, file, mode="w"):
            if mode == "w":
                self.dtp_handler.drop_after = A.drop_after if should_drop("STOR", file) else None
            # hostile data modes: the end of the transfer closes both connections unanswered
            self.stor_drop = A.short_stor is not None and A.short_stor_drop
            return super().ftp_STOR(file, mode)

        def _canned(self, name, path, cmd):
            if not name:
                return False
            want = os.path.realpath(os.path.join(A.root, A.canned_dir.lstrip("/")))
            if A.canned_dir != "*" and os.path.realpath(path) != want:
                return False
            with open(name, "rb") as f:
                self.push_dtp_data(f.read(), cmd=cmd)
            return True

        def ftp_MLSD(self, path):
            if self._canned(A.mlsd_file, path, "MLSD"):
                return path
            return super().ftp_MLSD(path)

        def ftp_LIST(self, path):
            if self._canned(A.list_file, path, "LIST"):
                return path
            return super().ftp_LIST(path)

        # ---- command streams ----
        def recv(self, buffer_size):
            data = super().recv(buffer_size)
            if A.one_command_per_packet and data and b"\n" in data:
                data = data[:data.index(b"\n") + 1]
            return data

        def ftp_RNTO(self, path):
            result = super().ftp_RNTO(path)
            if A.extra_reply_after:
                RNTO_REPLIES.append(path)
                if len(RNTO_REPLIES) == A.extra_reply_after:
                    self.respond("250 A reply nobody asked for (test server).")
            return result
        # ---- end of command streams ----

    return Handler


# ---- hostile data modes ---------------------------------------------------


class HalfReader:
    """The first half of a file, then its end (or a dropped connection)."""

    def __init__(self, f):
        self.f = f
        self.name = f.name
        self.closed = False
        self.left = os.fstat(f.fileno()).st_size // 2

    def read(self, n):
        data = self.f.read(min(n, self.left))
        self.left -= len(data)
        return data

    def close(self):
        self.closed = True
        self.f.close()


class EndlessReader:
    """Bytes without end, whatever the file holds."""

    def __init__(self, f):
        self.f = f
        self.name = f.name
        self.closed = False

    def read(self, n):
        return b"x" * min(n, 65536)

    def close(self):
        self.closed = True
        self.f.close()


class LongLineProducer:
    """A listing whose first line runs BYTES bytes before its end."""

    def __init__(self, size, rest):
        self.left = size
        self.rest = rest

    def more(self):
        if self.left > 0:
            n = min(self.left, 65536)
            self.left -= n
            return b"y" * n
        if self.rest is None:
            return b""
        rest, self.rest = self.rest, None
        if not hasattr(rest, "more"):
            return b"\r\n" + (rest if isinstance(rest, bytes) else rest.encode())
        chunks = [b"\r\n"]
        for chunk in iter(rest.more, b""):
            chunks.append(chunk if isinstance(chunk, bytes) else chunk.encode())
        return b"".join(chunks)


def hostile_retr(handler, data, file):
    """The RETR producer and file of a hostile mode (no sendfile: the
    reader decides what is sent), or those given."""
    if not A.retr_mode or (A.retr_name and A.retr_name not in data.file.name):
        return file
    if A.retr_mode == "endless":
        data.file = EndlessReader(data.file)
    else:
        data.file = HalfReader(data.file)
        # the end of the transfer closes both connections unanswered
        handler.hostile_drop = A.retr_mode == "half-drop"
    return data.file


def hostile_reply(handler, resp):
    """True when the reply is not to be sent (the connections closed)."""
    if not resp.startswith("226"):
        return False
    if getattr(handler, "hostile_drop", False):
        handler.hostile_drop = False
        handler.close()
        return True
    if getattr(handler, "stor_drop", False):
        handler.stor_drop = False
        # after the data channel's close: closed from within it, the
        # control connection would stay open
        handler.ioloop.call_later(0, handler.close, _errback=handler.handle_error)
        return True
    return False


def unsized(line):
    """An MLSD line without its size fact where its name holds the text."""
    facts, _, name = line.partition(b" ")
    if A.listing_unsized.encode("utf8", "surrogateescape") not in name:
        return line
    kept = [f for f in facts.split(b";") if f and not f.lower().startswith(b"size=")]
    return b";".join(kept) + b"; " + name


def make_listing_fs():
    """The listings the options ask for: sorted, names left out, sizes
    left out."""
    from pyftpdlib.filesystems import AbstractedFS

    class ListingFS(AbstractedFS):
        def listdir(self, path):
            names = super().listdir(path)
            if A.listing_omits:
                names = [n for n in names if A.listing_omits not in n]
            return sorted(names) if A.sorted else names

        def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
            lines = super().format_mlsx(basedir, listing, perms, facts, ignore_err)
            # MLST asks with ignore_err=False: its answer keeps the size
            if not A.listing_unsized or not ignore_err:
                return lines
            return (unsized(line) for line in lines)

    return ListingFS


# ---- hung server ------------------------------------------------------------


def journal(event):
    if A.journal:
        with open(A.journal, "a", encoding="utf-8", errors="surrogateescape") as f:
            f.write("%.3f %s\n" % (time.time(), event))


def hung(handler, line):
    """Journals the command line; True when the connection answers no more."""
    journal("CMD " + line)
    return getattr(handler, "hung", False)


def add_hung_args(p):
    p.add_argument("--journal")
    p.add_argument("--hang", action="store_true")

# ---- end of the hung server -------------------------------------------------


def add_hostile_args(p):
    p.add_argument("--retr-mode", choices=["half", "half-drop", "endless"])
    p.add_argument("--retr-name", default="")
    p.add_argument("--long-line", type=int, default=0)
    p.add_argument("--listing-omits", default="")
    p.add_argument("--listing-unsized", default="")

# ---- end of the hostile data modes ----------------------------------------


def main():
    global A
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", action="append", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--record")
    p.add_argument("--tls", default="none", choices=["none", "explicit", "implicit"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--other-cert")
    p.add_argument("--other-key")
    p.add_argument("--switch")
    p.add_argument("--drop", default="")
    p.add_argument("--drop-count", type=int, default=1)
    p.add_argument("--drop-after", type=int, default=1 << 20)
    p.add_argument("--no-mlst", action="store_true")
    p.add_argument("--no-site-chmod", action="store_true")
    p.add_argument("--no-mfmt", action="store_true")
    p.add_argument("--shape", default="full", choices=["full", "list", "nostamp"])
    p.add_argument("--close-on-cwd")
    p.add_argument("--close-on", default="")
    p.add_argument("--latin1", action="store_true")
    p.add_argument("--raw-names", action="store_true")
    p.add_argument("--send-limit", type=int, default=0)
    p.add_argument("--anonymous", action="store_true")
    p.add_argument("--refuse", default="")
    p.add_argument("--refuse-name", default="")
    p.add_argument("--refuse-reply", default="550 Refused by the test server.")
    p.add_argument("--refuse-cwd")
    p.add_argument("--refuse-while")
    p.add_argument("--dele-delay", type=float, default=0)
    p.add_argument("--stor-delay", type=float, default=0)
    p.add_argument("--drop-name", default="")
    p.add_argument("--rnto-no-replace", action="store_true")
    p.add_argument("--hold")
    p.add_argument("--held")
    p.add_argument("--hold-name", default="")
    p.add_argument("--hold-skip", type=int, default=0)
    p.add_argument("--hold-while")
    p.add_argument("--hold-name-ends", action="store_true")
    p.add_argument("--hold-every", action="store_true")
    p.add_argument("--line-limit", type=int, default=0)
    p.add_argument("--sorted", action="store_true")
    p.add_argument("--mlsd-file")
    p.add_argument("--list-file")
    p.add_argument("--canned-dir", default="/")
    p.add_argument("--reply-delay", type=float, default=0)
    add_hostile_args(p)
    # command streams
    p.add_argument("--one-command-per-packet", action="store_true")
    p.add_argument("--extra-reply-after", type=int, default=0)
    add_hung_args(p)
    p.add_argument("--short-stor", type=int)
    p.add_argument("--short-stor-drop", action="store_true")
    A = p.parse_args()
    if A.shape == "list":
        A.no_mlst = True
    elif A.shape == "nostamp":
        A.no_mfmt = True
    logging.basicConfig(level=logging.WARNING)

    auth = DummyAuthorizer()
    for user in A.user:
        auth.add_user(user, A.password, A.root, perm="elradfmwMT")
    if A.anonymous:
        auth.add_anonymous(A.root, perm="elradfmwMT")

    if A.tls == "none" and A.send_limit:
        from pyftpdlib.handlers import ThrottledDTPHandler

        class Slow(ThrottledDTPHandler):
            write_limit = A.send_limit

        handler = make_handler(FTPHandler, Slow)
    elif A.tls == "none":
        handler = make_handler(FTPHandler, DTPHandler)
    else:
        from pyftpdlib.handlers import TLS_FTPHandler, TLS_DTPHandler

        base = make_handler(TLS_FTPHandler, TLS_DTPHandler)

        class Other(base):
            ssl_context = None
            certfile = A.other_cert
            keyfile = A.other_key

        def pick(ctx):
            if A.switch and os.path.exists(A.switch):
                return Other.get_ssl_context()
            return ctx

        class Handler(base):
            certfile = A.cert
            keyfile = A.key
            ssl_context = None
            tls_control_required = A.tls == "implicit"
            tls_data_required = A.tls == "implicit"

            def secure_connection(self, ssl_context):
                super().secure_connection(pick(ssl_context))

            if A.tls == "implicit":
                def handle(self):
                    self.secure_connection(self.ssl_context)

                def handle_ssl_established(self):
                    base.handle(self)

                def ftp_AUTH(self, arg):
                    self.respond("534 Already secure.")

        class DTP(Handler.dtp_handler):
            def secure_connection(self, ssl_context):
                super().secure_connection(pick(ssl_context))

        Handler.dtp_handler = DTP
        handler = Handler

    handler.authorizer = auth
    if A.sorted or A.listing_omits or A.listing_unsized:
        handler.abstracted_fs = make_listing_fs()
    handler.banner = "Voskara test FTP server ready."
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    if A.reply_delay:
        serve_late(server)
    else:
        # a short poll: a new passive listener is served without a second of delay
        server.serve_forever(timeout=POLL_SECONDS, handle_exit=True)


def serve_late(server):
    """serve_forever's loop, waiting no longer than the next late reply."""
    ioloop = server.ioloop
    soonest = None
    try:
        while ioloop.socket_map:
            # never 0: the poller takes that as no time-out at all
            ioloop.poll(POLL_SECONDS if soonest is None else min(POLL_SECONDS, max(soonest, 0.0005)))
            soonest = ioloop.sched.poll()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
