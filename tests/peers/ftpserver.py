# A local FTP server for the online tests: one user whose home is the given
# root, on 127.0.0.1 only. Port 0 takes a free port; the port bound is
# written to PORTFILE once the server listens. Silent.
#
#   ftpserver.py ROOT PORT PORTFILE USER PASSWORD [stall|nolist|reversed|dropfirst]
#                [nostor] [nodele] [nornto] [noreplace] [tls=CERT,KEY] [log=LOG]
#
# A refused log-in is answered at once. With "stall" the server takes in
# an upload at 100 bytes a second, so a transfer of more than a few
# megabytes stalls once the connection's buffers are full. With "nolist"
# every folder listing fails. With "reversed" every listing comes in
# reverse order of the names (so the last listed is the first by name).
# With "dropfirst" the server drops the connection, unanswered, at the
# first download it is asked for (a transfer that breaks once).
# With "nostor" every upload is refused (552), with "nodele" every delete
# (550), with "nornto" every rename at its second step (553): the server
# answers and the connection stays. With "noreplace" a rename onto a name
# the server holds is refused (553), as some servers do; others go through.
# With "tls=CERT,KEY" the server offers TLS
# (AUTH TLS) with that certificate; a client may also stay plain. With
# "log=LOG" each log-in is appended to LOG as "LOGIN USER tls" or
# "LOGIN USER plain".
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, port, portfile, user, password = sys.argv[1:6]
modes = sys.argv[6:]
tls = [m[4:].split(",") for m in modes if m.startswith("tls=")]
logs = [m[4:] for m in modes if m.startswith("log=")]
logging.basicConfig(level=logging.CRITICAL)
logging.getLogger("pyftpdlib").setLevel(logging.CRITICAL)

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
if tls:
    from pyftpdlib.handlers import TLS_FTPHandler

    class TlsHandler(TLS_FTPHandler):
        pass

    TlsHandler.certfile = tls[0][0]
    TlsHandler.keyfile = tls[0][1]
    FTPHandler = TlsHandler
if logs:
    class LoggingHandler(FTPHandler):
        def on_login(self, username):
            secure = getattr(self, "_ssl_established", False)
            with open(logs[0], "a") as f:
                f.write("LOGIN %s %s\n" % (username, "tls" if secure else "plain"))

    FTPHandler = LoggingHandler
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = None
handler.auth_failed_timeout = 0
if "nolist" in modes:
    class NoListHandler(FTPHandler):
        def ftp_LIST(self, path):
            self.respond("550 Listing failed.")

        def ftp_MLSD(self, path):
            self.respond("550 Listing failed.")

        def ftp_NLST(self, path):
            self.respond("550 Listing failed.")

    NoListHandler.authorizer = authorizer
    NoListHandler.passive_ports = None
    NoListHandler.auth_failed_timeout = 0
    handler = NoListHandler
if "reversed" in modes:
    class ReversedFS(AbstractedFS):
        def listdir(self, path):
            return sorted(AbstractedFS.listdir(self, path), reverse=True)

    handler.abstracted_fs = ReversedFS
if "dropfirst" in modes:
    dropped = []

    class DropFirstHandler(handler):
        def ftp_RETR(self, file):
            if not dropped:
                dropped.append(file)
                self.close()
                return
            return super().ftp_RETR(file)

    handler = DropFirstHandler
refusals = {
    "nostor": ("ftp_STOR", "552 Upload refused."),
    "nodele": ("ftp_DELE", "550 Delete refused."),
    "nornto": ("ftp_RNTO", "553 Rename refused."),
}
for mode, (command, answer) in refusals.items():
    if mode in modes:
        def refuse(self, *args, answer=answer):
            self.respond(answer)
        handler = type("Refusing" + command[4:], (handler,), {command: refuse})
if "noreplace" in modes:
    class NoReplaceHandler(handler):
        def ftp_RNTO(self, path):
            if os.path.lexists(path):
                self.respond("553 File exists.")
                return
            return super().ftp_RNTO(path)

    handler = NoReplaceHandler
if "stall" in modes:
    ThrottledDTPHandler.read_limit = 100
    handler.dtp_handler = ThrottledDTPHandler
server = FTPServer(("127.0.0.1", int(port)), handler)
bound = server.socket.getsockname()[1]
with open(portfile + ".new", "w") as f:
    f.write(str(bound))
os.rename(portfile + ".new", portfile)
server.serve_forever(handle_exit=True)
