#!/usr/bin/env python3
"""Reads one mail file through Python's standard MIME parser and writes its decoded subject,
a NUL byte and its decoded text content, both as UTF-8, to standard output. Fails when an
encoded word of the subject does not hold whole characters on its own, which RFC 2047 asks
and which the parser's joining of adjacent words would hide."""
import base64
import email
import email.policy
import re
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_bytes(f.read(), policy=email.policy.default)
for name, value in message.raw_items():
    if name.lower() == "subject":
        for charset, text in re.findall(r"=\?([^?]*)\?[Bb]\?([^?]*)\?=", value):
            base64.b64decode(text, validate=True).decode(charset)
out = sys.stdout.buffer
out.write(str(message["Subject"]).encode("utf-8"))
out.write(b"\0")
out.write(message.get_content().encode("utf-8"))
