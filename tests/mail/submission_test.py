#!/usr/bin/python3
"""`scoffle send` against aiosmtpd as a provider's submission server: STARTTLS, TLS from the
first byte, AUTH with each mechanism, and the ways it goes wrong. One table; each case starts
its own server (submission_peer.py) with a test CA and certificates made by openssl."""

import glob
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCOFFLE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "scoffle"
PASSWORD = "s3cret-P\u00e4ss"
USER = "me@here.test"


class Peer:
    def __init__(self, folder, *options):
        self.folder = tempfile.mkdtemp(dir=folder)
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "submission_peer.py"), self.folder,
                                         *options], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.port = int(self.process.stdout.readline())

    def messages(self):
        found = []
        for name in sorted(glob.glob(os.path.join(self.folder, "*.json"))):
            with open(name, encoding="utf-8") as file:
                found.append(json.load(file))
        return found

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


class Submission(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temporary = tempfile.TemporaryDirectory()
        cls.folder = cls.temporary.name
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "tls_peer.py"), "certs", cls.folder], check=True)
        cls.password_file = os.path.join(cls.folder, "password")
        with open(cls.password_file, "w", encoding="utf-8") as out:
            out.write(PASSWORD + "\n")
        os.chmod(cls.password_file, 0o600)
        # 40.5 kB of ASCII text: it goes as it is, well within a 48 kB limit.
        cls.text = os.path.join(cls.folder, "text.txt")
        with open(cls.text, "wb") as out:
            out.write((b"y" * 80 + b"\n") * 500)
        cls.attachment = os.path.join(cls.folder, "big.bin")
        with open(cls.attachment, "wb") as out:
            out.write(b"x" * 1500000)

    @classmethod
    def tearDownClass(cls):
        cls.temporary.cleanup()

    def cert(self, name):
        return ["--cert", os.path.join(self.folder, name + ".pem"), "--key", os.path.join(self.folder, name + ".key")]

    def test_table(self):
        ca = ["--cafile", os.path.join(self.folder, "ca.pem")]
        login = ["--user", USER, "--password-file", self.password_file]
        account = ["--user", USER + ":" + PASSWORD]
        starttls = ["--security", "starttls", *self.cert("server")]
        tls = ["--security", "tls", *self.cert("server")]
        to = ["--to", "you@there.test"]
        # name, server options, scoffle options, exit status, texts on stderr ("!text": not there), what arrived
        # (recipients, login, over TLS) or None for nothing, environment
        cases = [
            ("starttls_plain", [*starttls, *account, "--mechanisms", "PLAIN"], [*login, *ca, *to], 0,
             ["TLS established (TLSv1.3, ", "authenticated (PLAIN)"], (["you@there.test"], USER, True), {}),
            ("starttls_login_from_the_environment", [*starttls, *account, "--mechanisms", "LOGIN"],
             ["--user", USER, *ca, *to], 0, ["authenticated (LOGIN)"], (["you@there.test"], USER, True),
             {"SCOFFLE_PASSWORD": PASSWORD}),
            ("starttls_scram_from_a_command", [*starttls, *account],
             ["--user", USER, "--password-command", "cat '%s'" % self.password_file, *ca, *to], 0,
             ["authenticated (SCRAM-SHA-256)"], (["you@there.test"], USER, True), {}),
            ("tls_plain", [*tls, *account, "--mechanisms", "PLAIN"], ["--tls", "tls", *login, *ca, *to], 0,
             ["TLS established (TLSv1.3, ", "authenticated (PLAIN)"], (["you@there.test"], USER, True), {}),
            ("tls_login", [*tls, *account, "--mechanisms", "LOGIN"], ["--tls", "tls", *login, *ca, *to], 0,
             ["authenticated (LOGIN)"], (["you@there.test"], USER, True), {}),
            ("tls_scram", [*tls, *account], ["--tls", "tls", *login, *ca, *to], 0,
             ["authenticated (SCRAM-SHA-256)"], (["you@there.test"], USER, True), {}),
            ("wrong_password", [*starttls, "--user", USER + ":other", "--mechanisms", "PLAIN"], [*login, *ca, *to], 5,
             ["Authentication refused: 535 5.7.8 Authentication credentials invalid"], None, {}),
            ("wrong_password_scram", [*starttls, "--user", USER + ":other"], [*login, *ca, *to], 5,
             ["Authentication refused: 535"], None, {}),
            ("starttls_required_but_not_offered", [], ["--tls", "starttls", *ca, *to], 1,
             ["TLS: the server does not offer STARTTLS"], None, {}),
            ("auth_not_offered", [*starttls], [*login, *ca, *to], 1,
             ["AUTH: the server does not offer authentication"], None, {}),
            ("certificate_for_another_name", ["--security", "starttls", *self.cert("other"), *account],
             [*login, *ca, *to], 1, ["TLS: certificate verify failed", "(server 127.0.0.1)"], None, {}),
            ("certificate_unverified_with_a_login", ["--security", "starttls", *self.cert("self"), *account],
             [*login, *to], 1, ["TLS: certificate verify failed", "--cafile FILE", "trust store"], None, {}),
            # Without a login and without --tls, STARTTLS is opportunistic: encrypted though unverified.
            ("opportunistic_unverified", ["--security", "starttls", *self.cert("self")], [*to], 0,
             ["TLS established (TLSv1.3, ", "; certificate not verified"], (["you@there.test"], None, True), {}),
            ("opportunistic_verified", [*starttls], [*ca, *to], 0,
             ["TLS established (TLSv1.3, ", "!certificate not verified"],
             (["you@there.test"], None, True), {}),
            ("starttls_required_unverified", ["--security", "starttls", *self.cert("self")],
             ["--tls", "starttls", *to], 1, ["TLS: certificate verify failed", "--cafile FILE"], None, {}),
            ("forged_scram_signature", [*starttls, *account, "--forge-scram"], [*login, *ca, *to], 1,
             ["the server failed to prove it knows the password"], None, {}),
            ("self_signed_certificate", ["--security", "tls", *self.cert("self"), *account],
             ["--tls", "tls", *login, *ca, *to], 1, ["TLS: certificate verify failed"], None, {}),
            ("ehlo_refused_then_helo", ["--refuse-ehlo"], [*to], 0, ["<<< 502 5.5.1", ">>> HELO "],
             (["you@there.test"], None, False), {}),
            # Opportunistic TLS that fails is never worse than none: the mail goes in clear.
            ("server_closes_during_opportunistic_handshake", [*starttls, "--handshake", "close"], [*ca, *to], 0,
             [">>> STARTTLS", ">>> MAIL FROM:"], (["you@there.test"], None, False), {}),
            ("server_closes_during_starttls_handshake", [*starttls, "--handshake", "close"],
             ["--tls", "starttls", *ca, *to], 1, ["TLS", "!>>> MAIL FROM:"], None, {}),
            ("server_closes_during_tls_handshake", [*tls, "--handshake", "close"], ["--tls", "tls", *ca, *to], 1,
             ["TLS"], None, {}),
            ("time_out_during_handshake", [*starttls, "--handshake", "stall"],
             ["--timeout-connect", "1", *ca, *to], 1, ["TLS: no answer to the handshake in time"], None, {}),
            ("pipelining_with_a_refused_recipient", ["--pipelining", "--refuse", "b@x.test"],
             ["--to", "a@x.test", "--to", "b@x.test", "--to", "c@x.test"], 3,
             ["MAIL FROM:<me@here.test>\r\nRCPT TO:<a@x.test>\r\nRCPT TO:<b@x.test>\r\nRCPT TO:<c@x.test>\r\nDATA\r\n",
              "refused: b@x.test: 550 5.1.1 <b@x.test>: Recipient address rejected"],
             (["a@x.test", "c@x.test"], None, False), {}),
            ("size_too_small", ["--size", "1000000"], [*to, "--attach", self.attachment], 1,
             ["The message (about 2 MB) is larger than the server accepts (1 MB)\n", ">>> QUIT"], None, {}),
            ("text_file_within_the_size", ["--size", "48000"], [*to, self.text], 0, ["SIZE 48000"],
             (["you@there.test"], None, False), {}),
            ("bar_in_an_address", [], ["--to", "a|b@there.test", "--cc", "c@there.test"], 0,
             ["RCPT TO:<a|b@there.test>", "RCPT TO:<c@there.test>"], (["a|b@there.test", "c@there.test"], None, False),
             {}),
            ("smtputf8_offered", ["--smtputf8"], ["--to", "j\u00fcrgen@there.test"], 0, ["SMTPUTF8"],
             (["j\u00fcrgen@there.test"], None, False), {}),
            ("smtputf8_not_offered", [], ["--to", "j\u00fcrgen@there.test"], 1,
             ["(the server does not offer SMTPUTF8): j\u00fcrgen@there.test\n", ">>> QUIT"], None, {}),
            ("credentials_in_plain_to_loopback", [*account, "--mechanisms", "PLAIN"], ["--tls", "none", *login, *to],
             0, ["authenticated (PLAIN)"], (["you@there.test"], USER, False), {}),
            ("ipv6_server", ["--host", "::1", *starttls, *account], ["--server", "::1", *login, *ca, *to], 0,
             ["TLS established"], (["you@there.test"], USER, True), {}),
        ]
        for name, server, options, status, texts, arrived, environment in cases:
            with self.subTest(name):
                peer = Peer(self.folder, *server)
                try:
                    env = dict(os.environ, XDG_CONFIG_HOME=self.folder)
                    # No password from the caller's environment, no secret store of the caller's.
                    env.pop("SCOFFLE_PASSWORD", None)
                    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
                    env.update(environment)
                    command = [SCOFFLE, "send", "--server", "127.0.0.1", "--port", str(peer.port), "--from",
                               "me@here.test", "--subject", "hi", "--timeout", "20", "--verbose", *options]
                    result = subprocess.run(command, input=b"Hello\n", capture_output=True, env=env, timeout=60,
                                            cwd=self.folder)
                    stderr = result.stderr.decode("utf-8", "replace")
                    self.assertEqual(result.returncode, status, stderr)
                    for text in texts:
                        if text.startswith("!"):
                            self.assertNotIn(text[1:], stderr)
                        else:
                            self.assertIn(text, stderr)
                    # The password never shows, not even in the dialogue.
                    self.assertNotIn(PASSWORD, stderr)
                    messages = peer.messages()
                    if arrived is None:
                        self.assertEqual(messages, [])
                    else:
                        self.assertEqual(len(messages), 1)
                        recipients, user, over_tls = arrived
                        self.assertEqual(messages[0]["rcpt_tos"], recipients)
                        self.assertEqual(messages[0]["login"], user)
                        self.assertEqual(messages[0]["tls"], over_tls)
                        self.assertIn("y" * 80 if "text_file" in name else "Hello", messages[0]["content"])
                        self.assertEqual("SMTPUTF8" in messages[0]["mail_options"], "smtputf8" in name)
                finally:
                    peer.stop()


if __name__ == "__main__":
    unittest.main()
