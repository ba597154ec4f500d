"""An HTTPS file server on 127.0.0.1 for the update check: serves the files
of a folder, plus a few paths that misbehave on purpose.

Usage: https_server.py --cert C --key K --root DIR
  /redirect-http/NAME  302 to the plain http address of NAME
  /redirect/NAME       302 to the https address of NAME
  /cut/NAME            announces NAME's size, sends half of it, hangs up
Prints "PORT <n>" when it listens.
"""
import argparse
import http.server
import os
import ssl


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--root", required=True)
    a = p.parse_args()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kw):
            super().__init__(*args, directory=a.root, **kw)

        def log_message(self, fmt, *args):
            pass

        def redirect(self, url):
            self.send_response(302)
            self.send_header("Location", url)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_GET(self):
            port = self.server.server_address[1]
            if self.path.startswith("/redirect-http/"):
                return self.redirect("http://127.0.0.1:%d/%s" % (port, self.path[len("/redirect-http/"):]))
            if self.path.startswith("/redirect/"):
                return self.redirect("https://127.0.0.1:%d/%s" % (port, self.path[len("/redirect/"):]))
            if self.path.startswith("/cut/"):
                with open(os.path.join(a.root, self.path[len("/cut/"):]), "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(2)
                return
            return super().do_GET()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    print("PORT %d" % srv.server_address[1], flush=True)
    srv.serve_forever()


if __name__ == "__main__":
    main()
