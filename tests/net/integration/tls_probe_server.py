"""A TLS server on 127.0.0.1 that answers every request with a tiny HTTP
reply and records the subject of the client certificate it was shown.

Usage: tls_probe_server.py --cert C --key K [--client-ca CA] [--record F]
                           [--max-tls1.1] [--hang]
--hang accepts connections and never answers.
Prints "PORT <n>" when it listens.
"""
import argparse
import socket
import ssl
import sys


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--client-ca")
    p.add_argument("--record")
    p.add_argument("--max-tls1.1", dest="old", action="store_true")
    p.add_argument("--hang", action="store_true")
    a = p.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    if a.client_ca:
        ctx.load_verify_locations(a.client_ca)
        ctx.verify_mode = ssl.CERT_REQUIRED
    if a.old:
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        ctx.minimum_version = ssl.TLSVersion.TLSv1
        ctx.maximum_version = ssl.TLSVersion.TLSv1_1

    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(5)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = srv.accept()
        if a.hang:
            held.append(conn)
            continue
        try:
            tls = ctx.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError) as e:
            print("handshake failed: %s" % e, file=sys.stderr, flush=True)
            conn.close()
            continue
        try:
            peer = tls.getpeercert()
            if a.record:
                subject = ""
                if peer:
                    subject = ",".join("%s=%s" % kv[0] for kv in peer.get("subject", ()))
                with open(a.record, "a") as f:
                    f.write("client:%s\n" % subject)
            tls.recv(65536)
            tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
        except (ssl.SSLError, OSError) as e:
            print("session failed: %s" % e, file=sys.stderr, flush=True)
        finally:
            tls.close()


if __name__ == "__main__":
    main()
