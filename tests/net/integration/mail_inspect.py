"""Prints, as JSON, the messages of a Maildir sent by SENDER, read with
Python's email parser: usage mail_inspect.py MAILDIR SENDER."""
import base64
import email
import email.policy
import json
import mailbox
import sys

result = []
for key, raw in mailbox.Maildir(sys.argv[1], factory=None, create=False).iteritems():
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
