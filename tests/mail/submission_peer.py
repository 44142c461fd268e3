#!/usr/bin/python3
"""A submission server for the tests: aiosmtpd on loopback with STARTTLS, TLS from the first
byte, AUTH (PLAIN, LOGIN and a SCRAM-SHA-256 of our own, which aiosmtpd lacks), PIPELINING,
SIZE and SMTPUTF8, each as asked for.

  submission_peer.py DIR [options]

Prints the port on its first line, writes each message it accepts to DIR/<n>.json (renamed
into place when whole) and runs until its standard input closes.

  --host HOST            127.0.0.1, or ::1
  --security MODE        none, starttls (offered) or tls (from the first byte)
  --cert PEM --key PEM   the server's certificate and key (starttls, tls)
  --user USER:PASSWORD   the one account; AUTH is offered only with it
  --mechanisms LIST      the AUTH mechanisms offered (PLAIN,LOGIN,SCRAM-SHA-256)
  --refuse-ehlo          answers EHLO with 502, so clients fall back to HELO
  --pipelining           announces PIPELINING
  --size N               announces SIZE N and refuses larger messages
  --smtputf8             announces SMTPUTF8
  --refuse ADDR          refuses this recipient with 550 (repeatable)
  --handshake MODE       close: the server closes where the TLS handshake begins;
                         stall: it never answers the handshake
  --forge-scram          SCRAM's server signature is made without the password
"""
import argparse
import asyncio
import base64
import hashlib
import hmac
import json
import os
import secrets
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING

SCRAM_SALT = b"scoffler-test-salt"
SCRAM_ITERATIONS = 4096


def scram_keys(password):
    salted = hashlib.pbkdf2_hmac("sha256", password, SCRAM_SALT, SCRAM_ITERATIONS)
    client_key = hmac.digest(salted, b"Client Key", "sha256")
    return client_key, hashlib.sha256(client_key).digest(), hmac.digest(salted, b"Server Key", "sha256")


def scram_attributes(text):
    return dict(item.split(b"=", 1) for item in text.split(b",") if b"=" in item)


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.user, _, self.password = (args.user or ":").partition(":")

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        good = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == self.user
                and auth_data.password.decode() == self.password)
        return AuthResult(success=good, handled=False, auth_data=auth_data)

    async def auth_SCRAM__SHA__256(self, server, args):
        first = base64.b64decode(args[1]) if len(args) == 2 else await server.challenge_auth("")
        if first is MISSING or not first.startswith(b"n,,"):
            return AuthResult(success=False, handled=False)
        first_bare = first[3:]
        client = scram_attributes(first_bare)
        nonce = client[b"r"] + base64.b64encode(secrets.token_bytes(12))
        server_first = b"r=%s,s=%s,i=%d" % (nonce, base64.b64encode(SCRAM_SALT), SCRAM_ITERATIONS)
        final = await server.challenge_auth(server_first)
        if final is MISSING:
            return AuthResult(success=False, handled=False)
        without_proof, _, proof = final.rpartition(b",p=")
        if scram_attributes(without_proof).get(b"r") != nonce:
            return AuthResult(success=False, handled=False)
        client_key, stored_key, server_key = scram_keys(self.password.encode())
        auth_message = first_bare + b"," + server_first + b"," + without_proof
        signature = hmac.digest(stored_key, auth_message, "sha256")
        expected = bytes(a ^ b for a, b in zip(client_key, signature))
        if client.get(b"n", b"").decode() != self.user or base64.b64decode(proof) != expected:
            return AuthResult(success=False, handled=False)
        # The server's proof goes as one more challenge; the client answers with an empty line.
        if self.args.forge_scram:
            server_key = b"not the password"
        if await server.challenge_auth(b"v=" + base64.b64encode(hmac.digest(server_key, auth_message, "sha256"))) \
                is MISSING:
            return AuthResult(success=False, handled=False)
        return AuthResult(success=True, auth_data=LoginPassword(self.user.encode(), b""))

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if not self.args.user:
            responses = [line for line in responses if not line.startswith("250-AUTH")]
        if self.args.pipelining:
            responses.insert(-1, "250-PIPELINING")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.args.refuse:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        login = getattr(session.auth_data, "login", None)
        record = {
            "mail_from": envelope.mail_from,
            "mail_options": envelope.mail_options,
            "rcpt_tos": envelope.rcpt_tos,
            "login": login.decode() if isinstance(login, bytes) else None,
            "tls": session.ssl is not None or self.args.security == "tls",
            "content": raw.decode("utf-8", "surrogateescape") if isinstance(raw, bytes) else raw,
        }
        name = os.path.join(self.args.folder, "%d.json" % self.count)
        self.count += 1
        with open(name + ".tmp", "w", encoding="utf-8") as out:
            json.dump(record, out)
        os.replace(name + ".tmp", name)
        return "250 2.0.0 Message accepted for delivery"


class Server(SMTP):
    handshake = None

    async def smtp_EHLO(self, hostname):
        if self.refuse_ehlo:
            await self.push("502 5.5.1 EHLO not supported")
            return
        await super().smtp_EHLO(hostname)

    async def smtp_STARTTLS(self, arg):
        if self.handshake is None:
            return await super().smtp_STARTTLS(arg)
        await self.push("220 Ready to start TLS")
        if self.handshake == "close":
            self.transport.close()
        else:
            await asyncio.sleep(3600)


class Closing(asyncio.Protocol):
    """TLS from the first byte that ends where the handshake begins, or never answers it."""

    def __init__(self, mode):
        self.mode = mode

    def connection_made(self, transport):
        self.transport = transport

    def data_received(self, data):
        if self.mode == "close":
            self.transport.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--security", choices=("none", "starttls", "tls"), default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--mechanisms", default="PLAIN,LOGIN,SCRAM-SHA-256")
    parser.add_argument("--refuse-ehlo", action="store_true")
    parser.add_argument("--pipelining", action="store_true")
    parser.add_argument("--size", type=int, default=0)
    parser.add_argument("--smtputf8", action="store_true")
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--handshake", choices=("close", "stall"))
    parser.add_argument("--forge-scram", action="store_true")
    args = parser.parse_args()

    context = None
    if args.security != "none":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    handler = Handler(args)
    offered = set(args.mechanisms.split(",")) if args.user else set()
    excluded = [m for m in ("PLAIN", "LOGIN", "SCRAM-SHA-256") if m not in offered]

    def session():
        server = Server(handler, hostname="peer.test", decode_data=False,
                        tls_context=context if args.security == "starttls" else None,
                        authenticator=handler.authenticate, auth_require_tls=args.security == "starttls",
                        auth_exclude_mechanism=excluded, data_size_limit=args.size or None,
                        enable_SMTPUTF8=args.smtputf8)
        server.refuse_ehlo = args.refuse_ehlo
        server.handshake = args.handshake
        if not offered:
            server._auth_methods.clear()
        return server

    async def run():
        loop = asyncio.get_running_loop()
        if args.security == "tls" and args.handshake:
            server = await loop.create_server(lambda: Closing(args.handshake), args.host, 0)
        else:
            server = await loop.create_server(session, args.host, 0,
                                              ssl=context if args.security == "tls" else None)
        print(server.sockets[0].getsockname()[1], flush=True)
        await loop.run_in_executor(None, sys.stdin.read)
        server.close()

    asyncio.run(run())


if __name__ == "__main__":
    main()
