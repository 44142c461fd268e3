#!/usr/bin/python3
"""A fast submission sink for the TLS benchmarks: EHLO with STARTTLS, AUTH PLAIN and LOGIN
(any password), PIPELINING when asked for; swallows the data. One thread per connection, each
until the client quits. Prints its port on the first line.

For each session it appends one JSON line to STATS: how many reads carried envelope commands
(MAIL, RCPT, DATA up to the go-ahead: the envelope's round trips, since replies go out once per
read), the recipients and the message bytes.

usage: tls_sink.py CERT KEY STATS [--pipelining]
"""
import json
import select
import socket
import ssl
import sys
import threading

cert, key, stats_path = sys.argv[1:4]
pipelining = "--pipelining" in sys.argv[4:]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
stats_lock = threading.Lock()


def tls_pending(conn):
    return isinstance(conn, ssl.SSLSocket) and conn.pending() > 0


def serve(conn):
    tls = False
    buffer = b""
    stats = {"envelope_reads": 0, "recipients": 0, "bytes": 0}
    conn.sendall(b"220 sink ESMTP\r\n")
    while True:
        chunk = conn.recv(1 << 20)
        if not chunk:
            break
        buffer += chunk
        # Commands a client sent without waiting for replies count as one round trip: take
        # what follows within a millisecond before answering.
        while not tls_pending(conn) and select.select([conn], [], [], 0.001)[0]:
            more = conn.recv(1 << 20)
            if not more:
                break
            buffer += more
        replies = []
        envelope = False
        upgrade = False
        quit_now = False
        while b"\r\n" in buffer:
            line, buffer = buffer.split(b"\r\n", 1)
            verb = line[:4].upper()
            if verb == b"EHLO":
                offer = [b"250-sink"]
                if not tls:
                    offer.append(b"250-STARTTLS")
                offer += [b"250-AUTH PLAIN LOGIN", b"250-8BITMIME"]
                if pipelining:
                    offer.append(b"250-PIPELINING")
                replies.append(b"\r\n".join(offer) + b"\r\n250 SMTPUTF8\r\n")
            elif verb == b"HELO":
                replies.append(b"250 sink\r\n")
            elif verb == b"STAR":
                replies.append(b"220 go ahead\r\n")
                upgrade = True
                break
            elif verb == b"AUTH":
                words = line.split()
                prompts = []
                if words[1].upper() == b"LOGIN":
                    prompts = [b"UGFzc3dvcmQ6"] if len(words) > 2 else [b"VXNlcm5hbWU6", b"UGFzc3dvcmQ6"]
                elif len(words) < 3:
                    prompts = [b""]
                for prompt in prompts:
                    conn.sendall(b"".join(replies) + b"334 " + prompt + b"\r\n")
                    replies = []
                    while b"\r\n" not in buffer:
                        buffer += conn.recv(4096)
                    _, buffer = buffer.split(b"\r\n", 1)
                replies.append(b"235 2.7.0 ok\r\n")
            elif verb in (b"MAIL", b"RCPT"):
                envelope = True
                stats["recipients"] += verb == b"RCPT"
                replies.append(b"250 2.1.0 ok\r\n")
            elif verb == b"DATA":
                envelope = True
                conn.sendall(b"".join(replies) + b"354 go on\r\n")
                replies = []
                tail = b""
                while True:
                    end = (tail + buffer).find(b"\r\n.\r\n")
                    if end >= 0:
                        buffer = (tail + buffer)[end + 5:]
                        break
                    stats["bytes"] += len(buffer)
                    tail = (tail + buffer)[-4:]
                    buffer = conn.recv(1 << 20)
                    if not buffer:
                        return
                replies.append(b"250 2.0.0 queued\r\n")
            elif verb == b"QUIT":
                replies.append(b"221 bye\r\n")
                quit_now = True
                break
            else:
                replies.append(b"250 ok\r\n")
        stats["envelope_reads"] += envelope
        if replies:
            conn.sendall(b"".join(replies))
        if quit_now:
            break
        if upgrade:
            conn = context.wrap_socket(conn, server_side=True)
            tls = True
            buffer = b""
    with stats_lock, open(stats_path, "a") as out:
        out.write(json.dumps(stats) + "\n")
    conn.close()


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
