"""The demo of scripts/demo.sh: a private Postfix (with Dovecot) on loopback, one message with an
attachment sent by zelkor, and the message as it landed in the recipient's Maildir."""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "integration"))
from servers import DOMAIN, Dovecot, Postfix  # noqa: E402

zelkor = sys.argv[1]
with tempfile.TemporaryDirectory(prefix="zelkor-demo-") as work:
    attachment = os.path.join(work, "report.pdf")
    with open(attachment, "wb") as f:
        f.write(b"%PDF-1.4\n" + os.urandom(2000))
    with Dovecot(os.path.join(work, "dovecot"), users={"alice": "secret"}) as dove, \
         Postfix(os.path.join(work, "postfix"), dovecot=dove) as mx:
        command = [zelkor, "-host:127.0.0.1", f"-port:{mx.port}", "-from:demo@example.org",
                   f"-to:alice@{DOMAIN}", "-s:zelkor demo", "-msg:Hello Alice,\\n\\nthe report is attached.",
                   "-a:" + attachment]
        print("$ " + " ".join(command[:1] + [c if " " not in c else repr(c) for c in command[1:]]))
        result = subprocess.run(command, capture_output=True, text=True)
        sys.stdout.write(result.stdout)
        sys.stderr.write(result.stderr)
        if result.returncode != 0:
            sys.exit(result.returncode)
        message = dove.wait_for_messages("alice", 1, timeout=15)[0].decode("latin-1")
        print(f"\n--- delivered to alice@{DOMAIN} (attachment lines cut) ---")
        lines = message.splitlines()
        shown, in_base64 = [], 0
        for line in lines:
            if len(line) == 72 and " " not in line:
                in_base64 += 1
                if in_base64 > 2:
                    continue
            shown.append(line)
        print("\n".join(shown))
