#!/usr/bin/env python3
"""Decodes mails with Python's email package: for each file named, one line
with the hex of every leaf part's transfer-decoded bytes, separated by blanks
("-" for an empty part)."""
import email
import email.policy
import sys

for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        msg = email.message_from_binary_file(f, policy=email.policy.compat32)
    parts = []
    for p in msg.walk():
        if p.is_multipart():
            continue
        payload = p.get_payload(decode=True) or b''
        parts.append(payload.hex() or '-')
    print(' '.join(parts))
