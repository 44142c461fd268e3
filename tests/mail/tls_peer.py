#!/usr/bin/env python3
"""A loopback TLS peer for the socket tests, on Python's ssl module (OpenSSL underneath).

  tls_peer.py certs DIR         makes a test CA, server certificates and two self-signed ones
                                (self, renewed) in DIR with openssl
  tls_peer.py serve CERT KEY MODE [HOST]
                                listens on HOST (127.0.0.1) at a free port, prints the port,
                                serves one connection by MODE and exits:
    implicit       TLS from the first byte, then "hello over tls", then echoes what it reads
    starttls       "220 plain", waits for "STARTTLS", "220 go ahead", TLS, then as implicit
    inject         as starttls, but sends "250 injected" in plain text shortly after the go-ahead
    goodbye        TLS, "hello over tls" and "bye", then closes at once
    close          reads the client's first handshake bytes and closes
    silent         accepts and never answers
  tls_peer.py smtp CERT KEY DIR   aiosmtpd with TLS from the first byte on 127.0.0.1, prints the
                                port, writes each message it takes to DIR/N.eml (renamed into
                                place when whole); runs until its standard input closes
"""
import os
import socket
import ssl
import subprocess
import sys
import time


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certs(folder):
    def key(name):
        run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-out", os.path.join(folder, name + ".key"))

    def path(name):
        return os.path.join(folder, name)

    key("ca")
    run("openssl", "req", "-x509", "-new", "-key", path("ca.key"), "-out", path("ca.pem"), "-days", "2",
        "-subj", "/CN=Scoffler Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for name, alt in (("server", "DNS:localhost,IP:127.0.0.1,IP:::1"), ("other", "DNS:other.test")):
        key(name)
        run("openssl", "req", "-new", "-key", path(name + ".key"), "-out", path(name + ".csr"),
            "-subj", "/CN=" + alt.split(",")[0][4:])
        with open(path(name + ".ext"), "w") as ext:
            ext.write("subjectAltName=%s\nextendedKeyUsage=serverAuth\n" % alt)
        run("openssl", "x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
            "-CAcreateserial", "-out", path(name + ".pem"), "-days", "2", "-extfile", path(name + ".ext"))
    # Two self-signed certificates for the same server: the second stands for one renewed or
    # swapped since the user trusted the first.
    for name in ("self", "renewed"):
        key(name)
        run("openssl", "req", "-x509", "-new", "-key", path(name + ".key"), "-out", path(name + ".pem"),
            "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")


def read_line(conn):
    data = b""
    while not data.endswith(b"\r\n"):
        chunk = conn.recv(1)
        if not chunk:
            break
        data += chunk
    return data


def serve(cert, key, mode, host):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.bind((host, 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(30)
    conn, _ = listener.accept()
    conn.settimeout(30)
    if mode == "silent":
        time.sleep(30)
        return
    if mode == "close":
        conn.recv(65536)
        conn.close()
        return
    if mode in ("starttls", "inject"):
        conn.sendall(b"220 plain\r\n")
        if read_line(conn) != b"STARTTLS\r\n":
            return
        conn.sendall(b"220 go ahead\r\n")
        if mode == "inject":
            # After the client read the go-ahead: these bytes wait in its socket for the handshake.
            time.sleep(0.2)
            conn.sendall(b"250 injected\r\n")
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError):
        return
    tls.sendall(b"hello over tls\r\n")
    if mode == "goodbye":
        tls.sendall(b"bye\r\n")
        tls.close()
        return
    try:
        while True:
            data = tls.recv(65536)
            if not data:
                break
            tls.sendall(data)
    except (ssl.SSLError, OSError):
        pass


def smtp(cert, key, folder):
    import asyncio
    from aiosmtpd.smtp import SMTP

    class Keep:
        count = 0

        async def handle_DATA(self, server, session, envelope):
            name = os.path.join(folder, "%d.eml" % Keep.count)
            Keep.count += 1
            with open(name + ".part", "wb") as out:
                out.write(b"MAIL FROM " + envelope.mail_from.encode() + b"\r\n")
                out.write(envelope.original_content or envelope.content)
            os.rename(name + ".part", name)
            return "250 OK"

    async def main():
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        loop = asyncio.get_running_loop()
        server = await loop.create_server(lambda: SMTP(Keep()), "127.0.0.1", 0, ssl=context)
        print(server.sockets[0].getsockname()[1], flush=True)
        await loop.run_in_executor(None, sys.stdin.read)

    asyncio.run(main())


if __name__ == "__main__":
    if sys.argv[1] == "certs":
        make_certs(sys.argv[2])
    elif sys.argv[1] == "smtp":
        smtp(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        serve(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] if len(sys.argv) > 5 else "127.0.0.1")
