# A framed TCP peer for the maker-server exchange tests, on 127.0.0.1 only.
# Port 0 takes a free port, and the port bound is written to PORTFILE once
# the peer listens. Each frame that comes is appended to LOG as one line
# "TYPE LENGTH HEXBODY" ("close" for the close notice), flushed at once.
#
#   tcppeer.py PORT PORTFILE LOG MODE
#
# What it answers to the first frame of a connection, by MODE:
#   ok         a frame of type 0 with the body "OK"
#   text=TEXT  the body TEXT
#   empty      a frame with no body
#   nothing    no frame at all (the connection stays open, silent)
#   long=N     a body of N bytes ("0123456789" over and over)
#   cut=N,TEXT a header promising N bytes, then only TEXT, then it closes
#   stall=N,TEXT  the same, but the connection stays open, silent
#   full       accepts nothing: the listen queue is filled, so a connect
#              never completes
import socket
import sys
import threading
import time

port, portfile, log, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
loglock = threading.Lock()


def note(line):
    with loglock, open(log, "a") as f:
        f.write(line + "\n")


def recvexact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def frame(body, kind=0):
    return bytes([len(body) >> 8, len(body) & 255, kind]) + body


def serve(conn):
    conn.settimeout(30)
    answered = False
    try:
        while True:
            header = recvexact(conn, 3)
            if header is None:
                return
            length = (header[0] << 8) | header[1]
            if length >= 0x8000:
                length = 0
            body = recvexact(conn, length) if length else b""
            if body is None:
                return
            if length == 0 and header[2] == 0:
                note("close")
                return
            note("%d %d %s" % (header[2], length, body.hex()))
            if answered:
                continue
            answered = True
            if mode == "ok":
                conn.sendall(frame(b"OK"))
            elif mode.startswith("text="):
                conn.sendall(frame(mode[5:].encode()))
            elif mode == "empty":
                conn.sendall(frame(b""))
            elif mode.startswith("long="):
                n = int(mode[5:])
                conn.sendall(frame((b"0123456789" * (n // 10 + 1))[:n]))
            elif mode.startswith("cut=") or mode.startswith("stall="):
                n, text = mode.split("=", 1)[1].split(",", 1)
                conn.sendall(bytes([int(n) >> 8, int(n) & 255, 0]) + text.encode())
                if mode.startswith("cut="):
                    return
            elif mode == "nothing":
                pass
    except OSError:
        pass
    finally:
        conn.close()


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
if mode == "full":
    listener.listen(0)
    fillers = []
    for _ in range(4):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.connect(listener.getsockname())
        except OSError:
            pass
        fillers.append(s)
    time.sleep(0.2)
else:
    listener.listen(8)
with open(portfile + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
import os
os.rename(portfile + ".tmp", portfile)
if mode == "full":
    time.sleep(300)
    sys.exit(0)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
