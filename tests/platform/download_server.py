#!/usr/bin/env python3
"""Loopback servers for the download tests: HTTP, HTTPS and a small FTP server.

Usage: download_server.py CERT.pem KEY.pem
Prints "PORTS http https ftp" once listening, and exits when standard input
closes (so it never outlives the test that started it).

HTTP paths (the same on HTTPS; as a proxy, the absolute form is accepted):
  /body/NAME?size=N&type=T  N pattern bytes with Content-Length and Content-Type T
  /nolength?size=N          N pattern bytes, no Content-Length, connection closed
  /short?size=N             announces N bytes, sends N/2 and closes
  /redirect?to=URL          302 to URL
  /status?code=N            status N with a short page and no Location
  /missing                  404 with an HTML page
  /headers                  the request line and headers as text/plain
  /file?path=P              the bytes of the file P (404 when it cannot be read)
FTP: user "user", password "secret"; RETR of any name sends 3000 pattern
bytes, except names containing "missing" (550).
"""
import os
import socket
import socketserver
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

FTP_SIZE = 3000


PERIOD = 251 * 256  # (i * 7 + i // 251) mod 256 repeats after this many bytes
ONE_PERIOD = bytes((i * 7 + i // 251) & 0xFF for i in range(PERIOD))


def pattern(n):
    return (ONE_PERIOD * (n // PERIOD + 1))[:n]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, ctype, body, length=True):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urlsplit(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query).items()}
        size = int(q.get("size", "0"))
        if url.path.startswith("/body/"):
            self.send_body(200, q.get("type", "image/jpeg"), pattern(size))
        elif url.path == "/nolength":
            self.send_body(200, "image/png", pattern(size), length=False)
        elif url.path == "/short":
            self.send_response(200)
            self.send_header("Content-Type", "image/gif")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.write(pattern(size // 2))
            self.close_connection = True
        elif url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", q["to"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/status":
            self.send_body(int(q["code"]), "text/html", b"<html><body>page</body></html>")
        elif url.path == "/file":
            try:
                with open(q["path"], "rb") as f:
                    body = f.read()
            except (KeyError, OSError):
                self.send_body(404, "text/html", b"<html><body>Not found</body></html>")
            else:
                self.send_body(200, "application/octet-stream", body)
        elif url.path == "/headers":
            text = self.requestline + "\r\n" + str(self.headers)
            self.send_body(200, "text/plain", text.encode())
        else:
            self.send_body(404, "text/html", b"<html><body>Not found</body></html>")


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


class FtpHandler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write((text + "\r\n").encode())

    def handle(self):
        self.reply("220 ready")
        user, logged_in, passive = None, False, None
        for line in self.rfile:
            cmd, _, arg = line.decode(errors="replace").strip().partition(" ")
            cmd = cmd.upper()
            if cmd == "USER":
                user = arg
                self.reply("331 password please")
            elif cmd == "PASS":
                logged_in = user == "user" and arg == "secret"
                self.reply("230 logged in" if logged_in else "530 login incorrect")
            elif cmd == "QUIT":
                self.reply("221 bye")
                return
            elif not logged_in:
                self.reply("530 not logged in")
            elif cmd == "PWD":
                self.reply('257 "/"')
            elif cmd in ("TYPE", "CWD"):
                self.reply("200 ok")
            elif cmd in ("EPSV", "PASV"):
                passive = socket.socket()
                passive.bind(("127.0.0.1", 0))
                passive.listen(1)
                port = passive.getsockname()[1]
                if cmd == "EPSV":
                    self.reply("229 Entering Extended Passive Mode (|||%d|)" % port)
                else:
                    self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
            elif cmd == "SIZE":
                self.reply("550 no such file" if "missing" in arg else "213 %d" % FTP_SIZE)
            elif cmd == "RETR":
                if "missing" in arg or passive is None:
                    self.reply("550 no such file")
                    continue
                self.reply("150 sending")
                data, _ = passive.accept()
                data.sendall(pattern(FTP_SIZE))
                data.close()
                passive.close()
                passive = None
                self.reply("226 done")
            else:
                self.reply("502 not implemented")


class FtpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    cert, key = sys.argv[1], sys.argv[2]
    http = QuietServer(("127.0.0.1", 0), Handler)
    https = QuietServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    https.socket = context.wrap_socket(https.socket, server_side=True)
    ftp = FtpServer(("127.0.0.1", 0), FtpHandler)
    for server in (http, https, ftp):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORTS %d %d %d" % (http.server_address[1], https.server_address[1], ftp.server_address[1]),
          flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
