"""The web mail benchmark (bench/web/run.sh): ab against zelkor behind lighttpd, beside a static
file of each page's size."""
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "integration"))
from servers import DOMAIN, Dovecot  # noqa: E402
from web_server import Lighttpd  # noqa: E402

COUNT = int(os.environ.get("BENCH_COUNT", "500"))
MIB = int(os.environ.get("BENCH_MIB", "5"))
REQUESTS = int(os.environ.get("BENCH_REQUESTS", "40"))
PASSWORD = "benchpw"


def message(i):
    return (f"Subject: message {i}\r\nFrom: sender{i}@example.test\r\nTo: list@{DOMAIN}\r\n"
            f"Date: Thu, 24 Dec 2026 10:{i % 60:02d}:00 +0000\r\n\r\n" + "body line\r\n" * 20).encode()


def big_message():
    data = os.urandom(MIB * 1024 * 1024)
    return (f"Subject: big\r\nFrom: a@example.test\r\nTo: view@{DOMAIN}\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
            "see attached\r\n--b\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n\r\n"
            ).encode() + base64.encodebytes(data).replace(b"\n", b"\r\n") + b"--b--\r\n"


def ab(url, clients):
    out = subprocess.run(["ab", "-q", "-n", str(max(REQUESTS, clients)), "-c", str(clients), url],
                         capture_output=True, text=True, timeout=600).stdout
    rate = re.search(r"Requests per second:\s+([\d.]+)", out)
    failed = re.search(r"Failed requests:\s+(\d+)", out)
    if not rate:
        return "failed"
    return f"{float(rate.group(1)):8.1f} req/s" + (f" ({failed.group(1)} failed)" if failed and failed.group(1) != "0" else "")


def peak_memory(web, zelkor, query):
    """The peak resident size of one request's CGI process, in KiB."""
    env = {"GATEWAY_INTERFACE": "CGI/1.1", "QUERY_STRING": query, "REQUEST_METHOD": "GET",
           "SERVER_NAME": "127.0.0.1", "SERVER_PORT": str(web.port), "PATH": "/usr/bin:/bin"}
    folder = os.path.join(web.docroot, "cgi-bin")
    run = subprocess.run(["/usr/bin/time", "-f", "%M", zelkor], cwd=folder, env=env, capture_output=True,
                         timeout=300)
    return int(run.stderr.decode().strip().splitlines()[-1]), len(run.stdout)


def main():
    zelkor = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="zelkor-bench-web-")
    try:
        with Dovecot(os.path.join(tmp, "dovecot"), users={"list": PASSWORD, "view": PASSWORD}) as dove, \
                Lighttpd(tmp, zelkor) as web:
            web.write_config("cgi-bin", f"POP3_PORT {dove.pop3_port}\nDOMAIN {DOMAIN}\n")
            for i in range(1, COUNT + 1):
                dove.deliver("list", message(i))
            dove.deliver("view", big_message())
            pages = {
                "list": f"-cgi:-host:127.0.0.1&-config&-user:list&-pass:{PASSWORD}&-html&-br",
                "view": f"-cgi:-host:127.0.0.1&-config&-user:view&-pass:{PASSWORD}&-msg:1&-html&-extract",
            }
            print(f"web mail benchmark: {COUNT} messages in the list, a {MIB} MiB attachment in the view, "
                  f"{REQUESTS} requests per run")
            print(f"{'page':6} {'bytes':>8} {'peak KiB':>9}  {'zelkor c=1':>14} {'zelkor c=16':>14}  "
                  f"{'static c=1':>14} {'static c=16':>14}")
            for name, query in pages.items():
                peak, size = peak_memory(web, zelkor, query)
                web.write_static(f"{name}.html", b"x" * size)
                url = web.url("/cgi-bin/zelkor.exe/?" + query)
                static = web.url(f"/{name}.html")
                print(f"{name:6} {size:8d} {peak:9d}  {ab(url, 1):>14} {ab(url, 16):>14}  "
                      f"{ab(static, 1):>14} {ab(static, 16):>14}", flush=True)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
