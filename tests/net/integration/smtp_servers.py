"""Loopback SMTP servers for the mail tests.

Usage: smtp_servers.py STATE_DIR [TRUSTED_CERT TRUSTED_KEY UNTRUSTED_CERT UNTRUSTED_KEY]

Starts one aiosmtpd server per kind on 127.0.0.1 (free ports), each delivering
into STATE_DIR/<kind>/ (a Maildir), and writes STATE_DIR/servers.json with
their ports once all listen. Every login attempt and every MAIL FROM is
appended to STATE_DIR/events.jsonl with the server, whether TLS was on, and
the login name or sender. Runs until SIGTERM.

Kinds: plain (no AUTH), auth (AUTH offered without TLS), refuse (refuses
every recipient whose address begins with "refused"); with certificates also
starttls (trusted, STARTTLS and AUTH required), untrusted (STARTTLS with the
other certificate) and smtps (implicit TLS, AUTH).
"""
import json
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword

PASSWORD = b"Pa55-w0rd!"

state_dir = sys.argv[1]
lock = threading.Lock()


def record(**event):
    with lock, open(os.path.join(state_dir, "events.jsonl"), "a") as f:
        f.write(json.dumps(event) + "\n")


def tls_on(server, session):
    return session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Handler(Mailbox):
    def __init__(self, kind, refuse):
        self.kind = kind
        self.refuse = refuse
        super().__init__(os.path.join(state_dir, kind))

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        record(server=self.kind, event="mail", sender=address, tls=tls_on(server, session))
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse and address.startswith("refused"):
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"


def authenticator(kind):
    def check(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.password == PASSWORD
        login = auth_data.login.decode("utf-8", "replace") if isinstance(auth_data, LoginPassword) else ""
        record(server=kind, event="auth", mechanism=mechanism, login=login, tls=tls_on(server, session),
               success=ok)
        return AuthResult(success=ok, handled=False)
    return check


def context(cert, key):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)
    return ctx


def main():
    for kind in ("plain", "auth", "refuse", "starttls", "untrusted", "smtps"):
        for sub in ("tmp", "new", "cur"):
            os.makedirs(os.path.join(state_dir, kind, sub), exist_ok=True)
    kinds = {
        "plain": {},
        "auth": dict(authenticator=authenticator("auth"), auth_require_tls=False),
        "refuse": {},
    }
    if len(sys.argv) >= 6:
        trusted = context(sys.argv[2], sys.argv[3])
        untrusted = context(sys.argv[4], sys.argv[5])
        kinds["starttls"] = dict(tls_context=trusted, require_starttls=True,
                                 authenticator=authenticator("starttls"), auth_required=True)
        kinds["untrusted"] = dict(tls_context=untrusted, require_starttls=True,
                                  authenticator=authenticator("untrusted"))
        # Implicit TLS: aiosmtpd counts only STARTTLS as TLS for AUTH.
        kinds["smtps"] = dict(ssl_context=trusted, authenticator=authenticator("smtps"), auth_require_tls=False)
    ports = {}
    controllers = []
    for kind, options in kinds.items():
        port = free_port()
        c = Controller(Handler(kind, kind == "refuse"), hostname="127.0.0.1", port=port, **options)
        c.start()
        controllers.append(c)
        ports[kind] = port
    tmp = os.path.join(state_dir, "servers.json.tmp")
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.replace(tmp, os.path.join(state_dir, "servers.json"))
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    for c in controllers:
        c.stop()


main()
