# A local web server for the online tests, on 127.0.0.1 only. Serves the
# files of ROOT; port 0 takes a free port, and the port bound is written to
# PORTFILE once the server listens. Every request is appended to LOG as
# "METHOD /path User-Agent" (one line, flushed at once). Silent otherwise.
#
#   httppeer.py ROOT PORT PORTFILE LOG [tls=CERT,KEY]
#
# Paths that misbehave on purpose:
#   /stall/NAME      sends the headers and the first 10 bytes of NAME, then
#                    nothing more (for up to 120 seconds)
#   /drop/NAME       announces NAME's length, sends half of it and closes
#   /redirect/N?URL  answers 302 with Location URL (the query, undecoded)
#   /status/N        answers status N with a short page
#   /empty           200 with no body
# A file NAME with a file NAME.misbehave beside it is served as that file
# says: "cut" announces twice NAME's length, sends NAME and closes; "500"
# answers status 500; "loop" answers 302 back to the same path.
# With tls=CERT,KEY the server speaks https with that certificate.
import http.server
import os
import ssl
import sys
import threading
import time

root, port, portfile, log = sys.argv[1:5]
tls = None
for arg in sys.argv[5:]:
    if arg.startswith("tls="):
        tls = arg[4:].split(",")
loglock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def note(self):
        with loglock, open(log, "a") as f:
            f.write("%s %s %s\n" % (self.command, self.path, self.headers.get("User-Agent", "")))

    def body(self, name):
        path = os.path.realpath(os.path.join(root, name.lstrip("/")))
        if not path.startswith(os.path.realpath(root) + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def answer(self, status, data, length=None, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data) if length is None else length))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def do_GET(self):
        self.note()
        p = self.path
        if p.startswith("/stall/"):
            data = self.body(p[len("/stall"):]) or b""
            self.answer(200, data[:10], length=len(data) + 1000)
            time.sleep(120)
            self.close_connection = True
        elif p.startswith("/drop/"):
            data = self.body(p[len("/drop"):]) or b""
            self.answer(200, data[: len(data) // 2], length=len(data))
            self.close_connection = True
        elif p.startswith("/redirect/"):
            target = p.split("?", 1)[1] if "?" in p else "/"
            self.answer(302, b"", headers=[("Location", target)])
        elif p.startswith("/status/"):
            self.answer(int(p[len("/status/"):]), b"<html>error page</html>\n" * 60)
        elif p == "/empty":
            self.answer(200, b"")
        else:
            data = self.body(p.split("?", 1)[0])
            how = self.body(p.split("?", 1)[0] + ".misbehave")
            how = how.decode().strip() if how is not None else ""
            if how == "cut":
                self.answer(200, data or b"", length=2 * len(data or b""))
                self.close_connection = True
            elif how == "500":
                self.answer(500, b"<html>error page</html>\n" * 60)
            elif how == "loop":
                self.answer(302, b"", headers=[("Location", p)])
            elif data is None:
                self.answer(404, b"<html>not here</html>\n" * 60)
            else:
                self.answer(200, data)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", int(port)), Handler)
if tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(tls[0], tls[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
bound = server.socket.getsockname()[1]
with open(portfile + ".new", "w") as f:
    f.write(str(bound))
os.rename(portfile + ".new", portfile)
server.serve_forever()
