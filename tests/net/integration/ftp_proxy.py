"""A loopback FTP proxy for the network tests. With --method site or open
the client logs in at the proxy with USER and PASS and names the server with
SITE or OPEN (the server's greeting answers it); with userpass it sends
"USER user@proxyuser@host" and "PASS password@proxypassword" and the proxy
logs in at the server. From then on every byte is relayed to the server.

Prints "PORT <n>" when it listens on 127.0.0.1. Every line the proxy itself
reads (before the relay starts) is appended to --record.

  --method site|open|userpass
  --user NAME --password PW    the proxy's own login
  --record FILE                lines read by the proxy
  --pwd-reply TEXT             answer to PWD before a server is named
                               (a folder the server does not have)
  --cut FILE                   when FILE appears, every relayed connection
                               is cut (both sides) and FILE removed
"""
import argparse
import socket
import sys
import os
import threading
import time

A = None
RELAYED = []
LOCK = threading.Lock()


def record(line):
    if A.record:
        with open(A.record, "a", encoding="utf-8", errors="surrogateescape") as f:
            f.write(line + "\n")


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def read_reply(f):
    """One whole reply of the server (multi-line replies too)."""
    lines = [f.readline()]
    first = lines[0]
    if len(first) > 3 and first[3:4] == b"-":
        while True:
            line = f.readline()
            if not line:
                break
            lines.append(line)
            if line[:3] == first[:3] and line[3:4] == b" ":
                break
    return b"".join(lines)


class Lines:
    """Lines read from a socket; what came after the last line stays."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def readline(self):
        while b"\n" not in self.buf:
            data = self.sock.recv(4096)
            if not data:
                line, self.buf = self.buf, b""
                return line
            self.buf += data
        line, _, self.buf = self.buf.partition(b"\n")
        return line + b"\n"


def open_server(target):
    """Connects to "host[:port]"; the socket and a reader past its greeting."""
    host, _, port = target.rpartition(":")
    if not host:
        host, port = target, "21"
    server = socket.create_connection((host.strip("[]"), int(port)), timeout=30)
    server.settimeout(None)
    reader = Lines(server)
    return server, reader, read_reply(reader)


def ask(server, reader, line):
    server.sendall((line + "\r\n").encode("utf-8", "surrogateescape"))
    return read_reply(reader)


def relay(conn, f, server, reader, last_reply):
    """Sends the client last_reply, then every byte both ways."""
    with LOCK:
        RELAYED.extend([conn, server])
    conn.sendall(last_reply + reader.buf)
    threading.Thread(target=pump, args=(server, conn), daemon=True).start()
    if f.buf:
        server.sendall(f.buf)
    pump(conn, server)


def serve(conn):
    f = Lines(conn)

    def say(text):
        conn.sendall((text + "\r\n").encode())

    say("220 Voskara test FTP proxy ready.")
    user = None
    logged_in = False
    verb = A.method.upper()
    while True:
        raw = f.readline()
        if not raw:
            conn.close()
            return
        line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
        record(line)
        cmd, _, arg = line.partition(" ")
        cmd = cmd.upper()
        try:
            if cmd == "QUIT":
                say("221 Goodbye.")
                conn.close()
                return
            if A.method == "userpass" and cmd == "USER":
                # real@firewalluser@host
                user = arg
                say("331 Send password@proxy-password.")
            elif A.method == "userpass" and cmd == "PASS" and user:
                real_user, _, rest = user.partition("@")
                fw_user, _, target = rest.rpartition("@")
                real_pw, _, fw_pw = arg.rpartition("@")
                if (fw_user, fw_pw) != (A.user, A.password):
                    say("530 Proxy login incorrect.")
                    continue
                server, reader, _ = open_server(target)
                reply = ask(server, reader, "USER " + real_user)
                if reply.startswith(b"3"):
                    reply = ask(server, reader, "PASS " + real_pw)
                if not reply.startswith(b"230"):
                    conn.sendall(reply)
                    server.close()
                    continue
                relay(conn, f, server, reader, reply)
                return
            elif cmd == "USER":
                user = arg
                logged_in = False
                say("331 Proxy password required.")
            elif cmd == "PASS":
                if user == A.user and arg == A.password:
                    logged_in = True
                    say("230 Logged in at the proxy.")
                else:
                    say("530 Proxy login incorrect.")
            elif cmd == "PWD" and logged_in:
                say(A.pwd_reply)
            elif cmd == verb and logged_in:
                server, reader, greeting = open_server(arg)
                relay(conn, f, server, reader, greeting)
                return
            elif not logged_in:
                say("530 Log in at the proxy first.")
            else:
                say("500 Name the server with %s first." % verb)
        except (OSError, ValueError) as e:
            say("421 Cannot reach the server (%s)." % e)


def cutter():
    while True:
        time.sleep(0.05)
        if not os.path.exists(A.cut):
            continue
        with LOCK:
            for s in RELAYED:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            RELAYED.clear()
        os.remove(A.cut)


def main():
    global A
    p = argparse.ArgumentParser()
    p.add_argument("--method", choices=["site", "open", "userpass"], required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--record")
    p.add_argument("--pwd-reply", default='257 "/proxy-home" is the proxy\'s folder.')
    p.add_argument("--cut")
    A = p.parse_args()
    if A.cut:
        threading.Thread(target=cutter, daemon=True).start()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
