#!/usr/bin/python3
"""Submission benchmark, side by side in one run: scoffle send over STARTTLS with AUTH against
curl --ssl-reqd (uploading the same message pre-encoded) and msmtp with STARTTLS, all to the
local sink behind TLS (tls_sink.py), plus scoffle without TLS for the memory it needs without.
The Python sink's decryption is slower than either client, so the 100 MiB case also runs over
TLS from the first byte through stunnel4 in front of the C++ sink (smtp_sink), where the
clients' own speed shows.
Cases: a 100 MiB attachment, and a message to 100 recipients with and without PIPELINING
(the envelope's round trips as the sink counted them). Prints medians of wall time, CPU time
and peak memory.

usage: compare_tls.py SCOFFLE SMTP_SINK [--runs N] [--size-mib N]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import socket
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TLS_PEER = os.path.join(HERE, "..", "..", "tests", "mail", "tls_peer.py")
MiB = 1024 * 1024


def measure(command, stdin_path=None):
    """Wall, CPU and peak memory of the tool itself, by GNU time."""
    with tempfile.NamedTemporaryFile("r") as report:
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        result = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", report.name, *command],
                                stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if stdin_path:
            stdin.close()
        if result.returncode != 0:
            raise RuntimeError(f"{command[0]} failed: {result.stderr.decode(errors='replace').strip()}")
        wall, user, system, peak = report.read().split()[-4:]
    return float(wall), float(user) + float(system), int(peak) / 1024.0


class Stunnel:
    """stunnel4 taking TLS from the first byte in front of the C++ sink."""

    def __init__(self, folder, smtp_sink):
        self.stats = None
        self.sink = subprocess.Popen([smtp_sink], stdout=subprocess.PIPE)
        sink_port = int(self.sink.stdout.readline())
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        config = os.path.join(folder, "stunnel.conf")
        with open(config, "w") as out:
            out.write("foreground = yes\npid =\n[smtps]\naccept = 127.0.0.1:%d\nconnect = 127.0.0.1:%d\n"
                      "cert = %s\nkey = %s\n" % (self.port, sink_port, os.path.join(folder, "server.pem"),
                                                  os.path.join(folder, "server.key")))
        self.process = subprocess.Popen([shutil.which("stunnel4") or "stunnel", config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)

    def last(self):
        return {"envelope_reads": "-"}

    def stop(self):
        for process in (self.process, self.sink):
            process.kill()
            process.wait()


class Sink:
    def __init__(self, folder, pipelining):
        self.stats = os.path.join(folder, "stats-%d.jsonl" % pipelining)
        command = ["/usr/bin/python3", os.path.join(HERE, "tls_sink.py"), os.path.join(folder, "server.pem"),
                   os.path.join(folder, "server.key"), self.stats]
        self.process = subprocess.Popen(command + (["--pipelining"] if pipelining else []),
                                        stdout=subprocess.PIPE)
        self.port = int(self.process.stdout.readline())

    def last(self):
        with open(self.stats) as lines:
            return json.loads(lines.readlines()[-1])

    def stop(self):
        self.process.kill()
        self.process.wait()


def message_bytes(attachment, recipients):
    from email.message import EmailMessage
    from email import policy
    message = EmailMessage(policy=policy.SMTP)
    message["From"] = "me@here.test"
    message["To"] = ", ".join(recipients)
    message["Subject"] = "bench"
    message.set_content("See the attachment.\n")
    if attachment:
        with open(attachment, "rb") as file:
            message.add_attachment(file.read(), maintype="application", subtype="octet-stream",
                                   filename=os.path.basename(attachment))
    return message.as_bytes()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scoffle")
    parser.add_argument("smtp_sink")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--size-mib", type=int, default=100)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["/usr/bin/python3", TLS_PEER, "certs", folder], check=True)
        ca = os.path.join(folder, "ca.pem")
        password = os.path.join(folder, "password")
        with open(password, "w") as out:
            out.write("secret\n")
        os.chmod(password, 0o600)
        text = os.path.join(folder, "text.txt")
        with open(text, "w") as out:
            out.write("See the attachment.\n")
        attachment = os.path.join(folder, "big.bin")
        with open(attachment, "wb") as out:
            for _ in range(args.size_mib):
                out.write(os.urandom(MiB))
        many = ["r%d@there.test" % i for i in range(100)]
        big_eml = os.path.join(folder, "big.eml")
        with open(big_eml, "wb") as out:
            out.write(message_bytes(attachment, ["you@there.test"]))
        many_eml = os.path.join(folder, "many.eml")
        with open(many_eml, "wb") as out:
            out.write(message_bytes(None, many))

        sinks = {True: Sink(folder, True), False: Sink(folder, False), "stunnel": Stunnel(folder, args.smtp_sink)}
        try:
            def scoffle(sink, recipients, attach, tls="starttls", login=True):
                command = [args.scoffle, "send", "--server", "127.0.0.1", "--port", str(sink.port),
                           "--from", "me@here.test", "--subject", "bench", "--tls", tls, "--cafile", ca]
                if tls != "none" and login:
                    command += ["--user", "me", "--password-file", password]
                for rcpt in recipients:
                    command += ["--to", rcpt]
                if attach:
                    command += ["--attach", attachment]
                return command + [text]

            def curl(sink, recipients, eml, scheme="smtp"):
                command = ["curl", "-sS", "--ssl-reqd", "--cacert", ca, *(["--user", "me:secret"] if scheme == "smtp" else []),
                           "--url", "%s://localhost:%d" % (scheme, sink.port), "--mail-from", "me@here.test",
                           "--upload-file", eml]
                for rcpt in recipients:
                    command += ["--mail-rcpt", rcpt]
                return command

            def msmtp(sink, recipients, starttls=True):
                command = ["msmtp", "--host=localhost", "--port=%d" % sink.port, "--tls=on",
                           "--tls-starttls=" + ("on" if starttls else "off"), "--tls-trust-file=" + ca]
                if starttls:
                    command += ["--auth=plain", "--user=me", "--passwordeval=cat " + password]
                return command + ["--from=me@here.test", *recipients]

            cases = [
                ("attachment %d MiB, STARTTLS" % args.size_mib, [
                    ("scoffle", scoffle(sinks[True], ["you@there.test"], True), None, sinks[True]),
                    ("scoffle, no TLS", scoffle(sinks[True], ["you@there.test"], True, "none"), None, sinks[True]),
                    ("curl --ssl-reqd", curl(sinks[True], ["you@there.test"], big_eml), None, sinks[True]),
                    ("msmtp", msmtp(sinks[True], ["you@there.test"]), big_eml, sinks[True]),
                ]),
                ("attachment %d MiB, TLS via stunnel4" % args.size_mib, [
                    ("scoffle", scoffle(sinks["stunnel"], ["you@there.test"], True, "tls", login=False), None,
                     sinks["stunnel"]),
                    ("curl --ssl-reqd", curl(sinks["stunnel"], ["you@there.test"], big_eml, "smtps"), None,
                     sinks["stunnel"]),
                    ("msmtp", msmtp(sinks["stunnel"], ["you@there.test"], False), big_eml, sinks["stunnel"]),
                ]),
                ("100 recipients, STARTTLS", [
                    ("scoffle, PIPELINING", scoffle(sinks[True], many, False), None, sinks[True]),
                    ("scoffle, no PIPELINING", scoffle(sinks[False], many, False), None, sinks[False]),
                    ("curl --ssl-reqd", curl(sinks[True], many, many_eml), None, sinks[True]),
                    ("msmtp, PIPELINING", msmtp(sinks[True], many), many_eml, sinks[True]),
                    ("msmtp, no PIPELINING", msmtp(sinks[False], many), many_eml, sinks[False]),
                ]),
            ]
            print("| case | tool | wall s | CPU s | peak MiB | envelope round trips |")
            print("|---|---|---|---|---|---|")
            for case, tools in cases:
                # The tools take turns, so a slow moment of the machine or the sink hits each alike.
                runs = {name: [] for name, *_ in tools}
                trips = {}
                for _ in range(args.runs):
                    for name, command, stdin, sink in tools:
                        runs[name].append(measure(command, stdin))
                        trips[name] = sink.last()["envelope_reads"]
                for name, *_ in tools:
                    wall, cpu, peak = (statistics.median(r[i] for r in runs[name]) for i in range(3))
                    print(f"| {case} | {name} | {wall:.3f} | {cpu:.3f} | {peak:.1f} | {trips[name]} |", flush=True)
        finally:
            for sink in sinks.values():
                sink.stop()


if __name__ == "__main__":
    sys.exit(main())
