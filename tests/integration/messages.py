"""Test messages built with Python's email package; shared by the integration tests."""
from email.message import EmailMessage

DATE = "Mon, 22 Dec 2025 10:00:00 +0000"


def plain_message(subject, sender, body, to, cte=None, **headers):
    """A text message with a fixed date; further headers as keywords, '_' for '-' (Reply_To=)."""
    msg = EmailMessage()
    msg["From"] = sender
    msg["To"] = to
    msg["Subject"] = subject
    msg["Date"] = DATE
    for name, value in headers.items():
        msg[name.replace("_", "-")] = value
    msg.set_content(body, cte=cte)
    return msg
