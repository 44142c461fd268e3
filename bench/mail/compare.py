#!/usr/bin/python3
"""Delivery benchmark: scoffle send against curl (uploading the same message pre-encoded),
Python's smtplib with email (building and sending it) and swaks, all to a fast local sink.
Prints wall time, CPU time and peak memory (medians) per case and tool, and the size of the
message where the tool tells it. The tools take turns, one run each per round.

For the text cases the pre-encoded message is the one Python's email writes quoted-printable, so
curl's row gives the size of Python's quoted-printable for the same text. With --harness, the
writer's harness (mail_send_harness: SendMail and the message writer, the text read from its file
in blocks, or held in lines) runs beside them and tells the size of its message.

usage: compare.py SCOFFLE SINK [--runs N] [--cases 1M,10M,100M,text1M,text10M,text100M] [--harness PATH]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from email.message import EmailMessage
from email import policy

MiB = 1024 * 1024


def measure(command, stdin_path=None):
    """Wall, CPU and peak memory of one run. GNU time measures the tool itself: a child forked
    from this (large) Python process would report the parent's memory as its own peak."""
    with tempfile.NamedTemporaryFile("r") as report:
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        start = time.perf_counter()
        result = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name, *command],
                                stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if stdin_path:
            stdin.close()
        if result.returncode != 0:
            raise RuntimeError(f"{command[0]} failed: {result.stderr.decode(errors='replace').strip()}")
        user, system, peak = report.read().split()[-3:]
    size = None
    for line in result.stdout.decode(errors="replace").splitlines():
        if line.startswith("message bytes "):
            size = int(line.split()[-1])
    return wall, float(user) + float(system), int(peak) / 1024.0, size


def eight_bit_text(size):
    rng = random.Random(5)
    words = ["Grüße", "Käse", "Straße", "Öl", "naïve", "façade", "über", "schön", "fine", "fellow", "très"]
    lines, total = [], 0
    while total < size:
        line = " ".join(rng.choice(words) for _ in range(10)) + "\n"
        data = line.encode("utf-8")
        lines.append(data)
        total += len(data)
    return b"".join(lines)


def prepared_message(text, attachment, cte=None):
    message = EmailMessage(policy=policy.SMTP)
    message["From"] = "me@here.test"
    message["To"] = "you@there.test"
    message["Subject"] = "bench"
    message.set_content(text.decode("utf-8", errors="replace"), cte=cte)
    if attachment:
        with open(attachment, "rb") as file:
            message.add_attachment(file.read(), maintype="application", subtype="octet-stream",
                                   filename=os.path.basename(attachment))
    return message.as_bytes()


SMTPLIB = r"""
import os, smtplib, sys
from email.message import EmailMessage
port, text_path, attachment = int(sys.argv[1]), sys.argv[2], sys.argv[3]
message = EmailMessage()
message["From"] = "me@here.test"; message["To"] = "you@there.test"; message["Subject"] = "bench"
message.set_content(open(text_path, "rb").read().decode("utf-8"))
if attachment != "-":
    message.add_attachment(open(attachment, "rb").read(), maintype="application",
                           subtype="octet-stream", filename=os.path.basename(attachment))
with smtplib.SMTP("127.0.0.1", port) as server:
    server.send_message(message)
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scoffle")
    parser.add_argument("sink")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cases", default="1M,10M,100M,text10M")
    parser.add_argument("--harness", help="mail_send_harness, the writer's harness")
    args = parser.parse_args()

    sink = subprocess.Popen([args.sink], stdout=subprocess.PIPE)
    port = sink.stdout.readline().decode().strip()
    folder = tempfile.TemporaryDirectory()
    rows = []
    try:
        for case in args.cases.split(","):
            if case.startswith("text"):
                text = eight_bit_text(int(case[4:-1]) * 1000 * 1000)
                attachment = None
            else:
                text = b"See the attachment.\n"
                attachment = os.path.join(folder.name, f"attachment-{case}.bin")
                with open(attachment, "wb") as file:
                    file.write(os.urandom(int(case[:-1]) * MiB))
            text_path = os.path.join(folder.name, f"text-{case}.txt")
            with open(text_path, "wb") as file:
                file.write(text)
            prepared = os.path.join(folder.name, f"message-{case}.eml")
            # The text cases go quoted-printable, as the writer sends them: the same message.
            with open(prepared, "wb") as file:
                file.write(prepared_message(text, attachment, "quoted-printable" if attachment is None else None))
            prepared_size = os.path.getsize(prepared)
            smtplib_script = os.path.join(folder.name, "smtplib_send.py")
            with open(smtplib_script, "w") as file:
                file.write(SMTPLIB)

            envelope = ["--from", "me@here.test", "--to", "you@there.test"]
            tools = {
                "scoffle send": ([args.scoffle, "send", "--server", "127.0.0.1", "--port", port, *envelope,
                                  "--subject", "bench"] + (["--attach", attachment] if attachment else [])
                                 + [text_path], None),
                "curl (pre-encoded)": (["curl", "-s", f"smtp://127.0.0.1:{port}", "--mail-from", "me@here.test",
                                        "--mail-rcpt", "you@there.test", "-T", prepared], None),
                "smtplib + email": ([sys.executable, smtplib_script, port, text_path, attachment or "-"], None),
                "swaks": (["swaks", "--silent", "2", "--server", "127.0.0.1", "--port", port, *envelope,
                           "--header", "Subject: bench", "--body", "@" + text_path]
                          + (["--attach", "@" + attachment] if attachment else []), None),
            }
            if args.harness:
                attach = ["--attach", attachment] if attachment else []
                tools["writer harness (TextFile)"] = ([args.harness, "--port", port, *attach, text_path], None)
                tools["writer harness (lines)"] = ([args.harness, "--port", port, "--lines", *attach, text_path],
                                                   None)
            present = {}
            for tool, (command, stdin_path) in tools.items():
                if shutil.which(command[0]) is None:
                    print(f"{case:8} {tool:26} skipped: {command[0]} is not installed", flush=True)
                else:
                    present[tool] = (command, stdin_path, [])
            # Round by round, every tool once in each: a machine that slows down or speeds up during
            # the runs does so for all of them alike.
            for _ in range(args.runs):
                for command, stdin_path, results in present.values():
                    results.append(measure(command, stdin_path))
            for tool, (_, _, results) in present.items():
                size = results[-1][3] if results[-1][3] is not None else (
                    prepared_size if tool.startswith("curl") else None)
                rows.append((case, tool, statistics.median(r[0] for r in results),
                             statistics.median(r[1] for r in results), max(r[2] for r in results), size))
                print(f"{case:8} {tool:26} wall {rows[-1][2]:8.3f} s  cpu {rows[-1][3]:8.3f} s  "
                      f"peak {rows[-1][4]:8.1f} MiB  bytes {size if size is not None else '-'}", flush=True)
    finally:
        sink.kill()
        sink.wait()
        folder.cleanup()

    print("\n| case | tool | wall (s) | CPU (s) | peak memory (MiB) | message bytes |")
    print("|---|---|---:|---:|---:|---:|")
    for case, tool, wall, cpu, peak, size in rows:
        print(f"| {case} | {tool} | {wall:.3f} | {cpu:.3f} | {peak:.1f} | {size if size is not None else '-'} |")


if __name__ == "__main__":
    main()
