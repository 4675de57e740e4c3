#!/usr/bin/env python3
"""HTTPS test server on 127.0.0.1 for the update tests.

Usage: https_server.py CERT KEY ROOT LOG. Prints the port, then serves:
  /feed.json         ROOT/feed.json
  /status/N          status N
  /html              an HTML page with status 200
  /stall             reads the request and never answers
  /stall-body        sends the head, then nothing
  /hop/N/PATH        N redirects, the last to PATH
  /to-http           a redirect to plain http
  /gzip/PATH         PATH gzip-encoded
  /big               11 MiB of JSON white space
  /file/NAME         ROOT/NAME
Every request path is appended to LOG, one a line.
"""
import gzip
import http.server
import os
import ssl
import sys
import threading
import time

CERT, KEY, ROOT, LOG = sys.argv[1:5]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def read(self, name):
        with open(os.path.join(ROOT, name), "rb") as f:
            return f.read()

    def do_GET(self):
        with open(LOG, "a") as log:
            log.write(self.path + "\n")
        p = self.path.split("?", 1)[0]
        if p.startswith("/hop/"):
            _, _, n, rest = p.split("/", 3)
            n = int(n)
            self.redirect("/" + rest if n <= 1 else "/hop/%d/%s" % (n - 1, rest))
            return
        if p.startswith("/gzip/"):
            body = gzip.compress(self.read(p[len("/gzip/"):]))
            self.send(200, body, headers=[("Content-Encoding", "gzip")])
            return
        if p.startswith("/file/"):
            self.send(200, self.read(p[len("/file/"):]), "application/octet-stream")
            return
        if p.startswith("/status/"):
            self.send(int(p[len("/status/"):]), b"no")
            return
        if p == "/feed.json":
            self.send(200, self.read("feed.json"))
        elif p == "/html":
            self.send(200, b"<html><body>Wartung</body></html>", "text/html")
        elif p == "/stall":
            time.sleep(30)
        elif p == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"{")
            self.wfile.flush()
            time.sleep(30)
        elif p == "/to-http":
            self.redirect("http://127.0.0.1:%d/feed.json" % self.server.server_address[1])
        elif p == "/big":
            self.send(200, b" " * (11 * 1024 * 1024) + b"{}")
        else:
            self.send(404, b"")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(CERT, KEY)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
# Ends with its parent: the test closes our standard input.
sys.stdin.read()
