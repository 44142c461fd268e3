#!/usr/bin/python3
"""Delivers messages with `scoffle send` to a real SMTP server (aiosmtpd on 127.0.0.1) and
checks what arrived with Python's own MIME parser."""

import email
import email.policy
import os
import socket
import subprocess
import sys
import tempfile
import unittest

from aiosmtpd.controller import Controller

SCOFFLE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "scoffle"


class Inbox:
    def __init__(self):
        self.messages = []

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refuse@"):
            return "550 5.1.1 No such user"
        if address.startswith("later@"):
            return "452 4.5.3 Too many recipients"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope)
        return "250 Message accepted for delivery"


class PortZeroController(Controller):
    """aiosmtpd on a port the system picks: bound to port 0, the port read back before anyone connects."""

    def __init__(self, handler):
        super().__init__(handler, hostname="127.0.0.1", port=0)

    def _trigger_server(self):
        self.port = self.server.sockets[0].getsockname()[1]
        super()._trigger_server()


def refusing_socket():
    """A loopback port that refuses every connection while the socket lives: bound, never listening."""
    refusing = socket.socket()
    refusing.bind(("127.0.0.1", 0))
    return refusing


class RealPeer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.inbox = Inbox()
        cls.controller = PortZeroController(cls.inbox)
        cls.controller.start()

    @classmethod
    def tearDownClass(cls):
        cls.controller.stop()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.inbox.messages.clear()

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name, content):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as file:
            file.write(content)
        return path

    def send(self, text, *options, expect=0):
        env = dict(os.environ, XDG_CONFIG_HOME=self.folder.name)
        result = subprocess.run(
            [SCOFFLE, "send", "--server", "127.0.0.1", "--port", str(self.controller.port),
             "--from", "me@here.test", "--timeout", "20", *options],
            input=text, capture_output=True, env=env, timeout=60, cwd=self.folder.name)
        self.assertEqual(result.returncode, expect, result.stderr.decode(errors="replace"))
        self.assertEqual(len(self.inbox.messages), 1)
        envelope = self.inbox.messages[0]
        return envelope, email.message_from_bytes(envelope.content, policy=email.policy.default), result

    @staticmethod
    def lines(text):
        return text.replace("\r\n", "\n").rstrip("\n")

    def test_plain_text(self):
        envelope, message, _ = self.send(
            b"Hello, you fine fellow.\n.\nA line with a dot above.\n",
            "--to", "you@there.test", "--to", "two@there.test", "--cc", "copy@there.test",
            "--bcc", "hidden@there.test", "--subject", "Greetings", "--from-name", "Me Myself")
        self.assertEqual(envelope.mail_from, "me@here.test")
        self.assertEqual(envelope.rcpt_tos,
                         ["you@there.test", "two@there.test", "copy@there.test", "hidden@there.test"])
        self.assertEqual(len(message.get_all("To")), 1)
        self.assertEqual({a.addr_spec for a in message["To"].addresses}, {"you@there.test", "two@there.test"})
        self.assertEqual([a.addr_spec for a in message["Cc"].addresses], ["copy@there.test"])
        self.assertIsNone(message["Bcc"])
        self.assertEqual(message["Subject"], "Greetings")
        self.assertEqual(message["From"].addresses[0].display_name, "Me Myself")
        self.assertIsNotNone(message["Date"])
        self.assertIsNotNone(message["Message-ID"])
        self.assertEqual(message.get_content_type(), "text/plain")
        self.assertEqual(self.lines(message.get_content()),
                         "Hello, you fine fellow.\n.\nA line with a dot above.")

    def test_eight_bit_text_in_utf8_and_latin1(self):
        for raw, charset in ((("Grüße, du Schlingel. " * 20 + "\n").encode() * 3, "utf-8"),
                             ("Caf\xe9 au lait, s'il vous pla\xeet.\n".encode("latin-1"), "iso-8859-1")):
            with self.subTest(charset=charset):
                self.inbox.messages.clear()
                _, message, _ = self.send(raw, "--to", "you@there.test", "--subject", "Gr\u00fc\u00dfe")
                self.assertEqual(message.get_content_charset(), charset)
                self.assertEqual(message["Content-Transfer-Encoding"], "quoted-printable")
                self.assertEqual(self.lines(message.get_content()), self.lines(raw.decode(charset)))
                self.assertEqual(message["Subject"], "Gr\u00fc\u00dfe")

    def test_attachments_of_every_edge_size(self):
        sizes = [0, 1, 2, 3, 4, 5, 57, 2280, 2281]
        contents = {size: bytes((i * 7 + size) % 256 for i in range(size)) for size in sizes}
        paths = [self.path(f"file{size}.bin", contents[size]) for size in sizes]
        options = ["--to", "you@there.test", "--subject", "Files"]
        for path in paths:
            options += ["--attach", path]
        _, message, _ = self.send(b"See the files.\n", *options)
        self.assertEqual(message.get_content_type(), "multipart/mixed")
        parts = list(message.iter_attachments())
        self.assertEqual([part.get_filename() for part in parts], [f"file{size}.bin" for size in sizes])
        for size, part in zip(sizes, parts):
            with self.subTest(size=size):
                self.assertEqual(part["Content-Transfer-Encoding"], "base64")
                self.assertEqual(part.get_content(), contents[size])
        body = message.get_body(preferencelist=("plain",))
        self.assertEqual(self.lines(body.get_content()), "See the files.")

    def test_a_text_file_is_sent_as_it_stands(self):
        text = "".join("Line %d of a text file, read in blocks.\n" % i for i in range(20000)).encode()
        path = self.path("text.txt", text)
        envelope, message, _ = self.send(b"", "--to", "you@there.test", "--subject", "File", path)
        self.assertEqual(self.lines(message.get_content()), self.lines(text.decode()))

    def test_refused_recipients_are_named_and_exit_3(self):
        envelope, _, result = self.send(b"Some of you.\n", "--to", "you@there.test", "--cc", "refuse@there.test",
                                        "--bcc", "later@there.test", expect=3)
        self.assertEqual(envelope.rcpt_tos, ["you@there.test"])
        self.assertEqual(result.stderr,
                         b"scoffle send: refused: refuse@there.test: 550 5.1.1 No such user\n"
                         b"scoffle send: refused: later@there.test: 452 4.5.3 Too many recipients (temporary)\n")

    def test_a_missing_attachment_stops_the_send_before_connecting(self):
        present = self.path("here.txt", b"present\n")
        missing = os.path.join(self.folder.name, "not-there.bin")
        result = subprocess.run(
            [SCOFFLE, "send", "--server", "127.0.0.1", "--port", str(self.controller.port), "--from", "me@here.test",
             "--to", "you@there.test", "--attach", missing, "--attach", present],
            input=b"One of two.\n", capture_output=True, timeout=60, cwd=self.folder.name,
            env=dict(os.environ, XDG_CONFIG_HOME=self.folder.name))
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(result.stderr, b"scoffle send: Cannot attach " + missing.encode() +
                         b": No such file or directory\n")
        self.assertEqual(self.inbox.messages, [])


class CommandLine(unittest.TestCase):
    """What `scoffle send` says and returns when no message gets through."""

    def run_send(self, *options, text=b"Hello\n"):
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ, XDG_CONFIG_HOME=folder)
            return subprocess.run([SCOFFLE, "send", *options], input=text, capture_output=True, env=env,
                                  timeout=60, cwd=folder)

    def test_failures(self):
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        refusing = refusing_socket()
        closed = refusing.getsockname()[1]
        try:
            me = ("--from", "me@here.test")
            cases = [
                ((), 2, b"--server is required"),
                (("--server", "127.0.0.1", "--to", "a@b.test"), 2, b"--from is required"),
                (("--server", "127.0.0.1", *me, "--port", "0"), 2, b"'0' is not a port number"),
                (("--server", "127.0.0.1", *me, "--bogus", "x"), 2, b"unknown option --bogus"),
                (("--server", "127.0.0.1", *me, "--port", str(closed), "--to", "a@b.test"), 1, b"Connection Refused"),
                (("--server", "127.0.0.1", *me, "--port", str(closed)), 2, b"no recipient: give --to, --cc or --bcc"),
                (("--server", "127.0.0.1", *me, "--port", str(silent.getsockname()[1]), "--to", "a@b.test",
                  "--timeout", "1"), 1, b"no progress for 1 seconds"),
                (("--server", "127.0.0.1", *me, "--to", "a@b.test", "/nonexistent/file"), 2, b"cannot read"),
                (("--server", "127.0.0.1", *me, "--to", "a@b.test", "--attach", "/"), 2,
                 b"Cannot attach /: Is a directory"),
                (("--server", "127.0.0.1", *me, "--port", str(closed), "--to", "a@b.test> NOTIFY=SUCCESS"), 2,
                 b"Blank, angle bracket or control character in address: a@b.test> NOTIFY=SUCCESS"),
                # UTF-8 waits for the server's SMTPUTF8; other 8-bit bytes never go out.
                (("--server", "127.0.0.1", "--port", str(closed), "--from", b"me@b\xfccher.test", "--to", "a@b.test"),
                 2, b"not UTF-8"),
            ]
            for options, status, message in cases:
                with self.subTest(options=options):
                    result = self.run_send(*options)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(message, result.stderr)
        finally:
            silent.close()
            refusing.close()


if __name__ == "__main__":
    unittest.main()
