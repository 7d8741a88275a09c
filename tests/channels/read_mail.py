#!/usr/bin/env python3
"""Reads mail files through Python's standard MIME parser and writes, for each in turn, its
decoded subject, the addresses of its To: header one to a line and its decoded text content,
all as UTF-8 and each followed by a NUL byte, to standard output. Fails when an encoded word
of a subject does not hold whole characters on its own, which RFC 2047 asks and which the
parser's joining of adjacent words would hide, and when the parser found a defect in either
header."""
import base64
import email
import email.policy
import re
import sys

out = sys.stdout.buffer
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        message = email.message_from_bytes(f.read(), policy=email.policy.default)
    for name, value in message.raw_items():
        if name.lower() == "subject":
            for charset, text in re.findall(r"=\?([^?]*)\?[Bb]\?([^?]*)\?=", value):
                base64.b64decode(text, validate=True).decode(charset)
    for name in ("Subject", "To"):
        if message[name].defects:
            sys.exit(f"{path}: {name}: {message[name].defects}")
    out.write(str(message["Subject"]).encode("utf-8") + b"\0")
    out.write("\n".join(a.addr_spec for a in message["To"].addresses).encode("utf-8") + b"\0")
    out.write(message.get_content().encode("utf-8") + b"\0")
