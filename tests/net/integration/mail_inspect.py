"""Prints, as JSON, the messages of a Maildir sent by SENDER in the order
they arrived, read with Python's email parser: usage mail_inspect.py
MAILDIR SENDER."""
import base64
import email
import email.policy
import json
import mailbox
import re
import sys


def delivery_order(item):
    # Maildir keys: "<seconds>.M<micro>P<pid>Q<count>.<host>"; the server's
    # counter orders deliveries within a second.
    m = re.match(r"(\d+)\.M\d+P\d+Q(\d+)", item[0])
    return (int(m.group(1)), int(m.group(2))) if m else (0, 0)


result = []
box = mailbox.Maildir(sys.argv[1], factory=None, create=False)
for key, raw in sorted(box.iteritems(), key=delivery_order):
    msg = email.message_from_bytes(raw.as_bytes(), policy=email.policy.default)
    if msg["X-MailFrom"] != sys.argv[2]:
        continue
    body = msg.get_body(preferencelist=("plain", "html"))
    attachments = []
    for part in msg.iter_attachments():
        attachments.append({
            "filename": part.get_filename(),
            "type": part.get_content_type(),
            "data": base64.b64encode(part.get_payload(decode=True)).decode(),
        })
    result.append({
        "headers": {k: [str(v) for v in msg.get_all(k)] for k in set(msg.keys())},
        "rcpt": sorted(r.strip() for r in str(msg["X-RcptTo"]).split(",")),
        "body_type": body.get_content_type() if body else "",
        "body_charset": body.get_content_charset() if body else "",
        "body": body.get_content() if body else "",
        "attachments": attachments,
    })
json.dump(result, sys.stdout)
