"""A private lighttpd and a private tinyproxy on loopback for the HTTP client's tests.

    with Lighttpd(tmp) as web, Tinyproxy(tmp) as proxy:
        http://127.0.0.1:web.port/file.bin          a static file (with Content-Length)
        http://127.0.0.1:web.port/cgi-bin/stream.py  a CGI answer without Content-Length
        /chain1 -> /chain2 -> /chain3 -> /file.txt  302 redirects; /loop redirects to itself
        /private/secret.txt                          Basic authorization: ann / sesame
        /cgi-bin/cookie.py                           sets a cookie and redirects to itself; with
                                                     the cookie it answers "cookie seen"
        proxy at 127.0.0.1:proxy.port, its log at proxy.log_path

Each lives in a folder of its own, on ports it picks, and stops only the process it started
(servers.py's start and stop shape, watchdog included). Without the programs the fixtures raise
unittest.SkipTest.
"""
import os
import subprocess

import servers

USER, PASSWORD = "ann", "sesame"
# The scripts run as the server's user, who may not reach the test's own interpreter.
_PYTHON = "/usr/bin/python3"

_STREAM_CGI = """#!%s
import sys
sys.stdout.write("Content-Type: text/plain\\r\\n\\r\\n")
sys.stdout.write("streamed line\\n" * 1000)
""" % _PYTHON

_COOKIE_CGI = """#!%s
import os, sys
if "session=42" in os.environ.get("HTTP_COOKIE", ""):
    sys.stdout.write("Content-Type: text/plain\\r\\n\\r\\ncookie seen\\n")
else:
    sys.stdout.write("Status: 302 Found\\r\\nSet-Cookie: session=42; path=/cgi-bin\\r\\n"
                     "Location: /cgi-bin/cookie.py\\r\\nContent-Type: text/plain\\r\\n\\r\\n")
""" % _PYTHON


def _reachable_file(path, content, mode=0o644):
    with open(path, "wb" if isinstance(content, bytes) else "w") as f:
        f.write(content)
    os.chmod(path, mode)


class Lighttpd(servers._Server):
    name = "lighttpd"

    def __init__(self, tmpdir, files=None):
        self.paths = servers.require_binaries("lighttpd")
        self.dir = servers._make_reachable(os.path.join(tmpdir, "lighttpd"))
        self.root = os.path.join(self.dir, "htdocs")
        self.files = dict(files or {})
        self.port = None
        self.process = None
        self.log_path = os.path.join(self.dir, "error.log")

    def _write_site(self):
        for sub in ("", "cgi-bin", "private"):
            os.makedirs(os.path.join(self.root, sub), exist_ok=True)
            os.chmod(os.path.join(self.root, sub), 0o755)
        _reachable_file(os.path.join(self.root, "file.txt"), "the end of the chain\n")
        _reachable_file(os.path.join(self.root, "private", "secret.txt"), "only for ann\n")
        _reachable_file(os.path.join(self.root, "cgi-bin", "stream.py"), _STREAM_CGI, 0o755)
        _reachable_file(os.path.join(self.root, "cgi-bin", "cookie.py"), _COOKIE_CGI, 0o755)
        for name, content in self.files.items():
            _reachable_file(os.path.join(self.root, name), content)
        users = os.path.join(self.dir, "users")
        _reachable_file(users, "%s:%s\n" % (USER, PASSWORD))
        conf = """
server.document-root = "%(root)s"
server.bind = "127.0.0.1"
server.port = %(port)d
server.username = "nobody"
server.groupname = "nogroup"
server.errorlog = "%(log)s"
server.modules = ("mod_access", "mod_auth", "mod_authn_file", "mod_redirect", "mod_cgi")
mimetype.assign = (".txt" => "text/plain", ".bin" => "application/octet-stream")
url.redirect-code = 302
url.redirect = ("^/chain1$" => "/chain2", "^/chain2$" => "/chain3", "^/chain3$" => "/file.txt",
                "^/loop$" => "/loop")
auth.backend = "plain"
auth.backend.plain.userfile = "%(users)s"
auth.require = ("/private/" => ("method" => "basic", "realm" => "zelkor", "require" => "valid-user"))
$HTTP["url"] =~ "^/cgi-bin/" { cgi.assign = (".py" => "") }
""" % {"root": self.root, "port": self.port, "log": self.log_path, "users": users}
        self.conf_path = os.path.join(self.dir, "lighttpd.conf")
        _reachable_file(self.conf_path, conf)
        # The log is written by the server's own user after it drops root.
        _reachable_file(self.log_path, "", 0o666)

    def _try_start(self):
        self.port = servers.pick_port()
        self._write_site()
        with open(os.path.join(self.dir, "stderr.log"), "ab") as log:
            self.process = subprocess.Popen([self.paths["lighttpd"], "-D", "-f", self.conf_path],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=log, start_new_session=True)
        if self._answers():
            return None
        return servers._tail(self.log_path) + servers._tail(os.path.join(self.dir, "stderr.log"))

    def _answers(self):
        import socket
        import time
        deadline = time.monotonic() + servers.START_TIMEOUT
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as conn:
                    conn.sendall(b"HEAD /file.txt HTTP/1.0\r\n\r\n")
                    if conn.recv(16).startswith(b"HTTP/1."):
                        return True
            except OSError:
                time.sleep(0.05)
        return False

    def _group(self):
        return self.process.pid

    def _stop(self):
        if self.process is None:
            return
        servers._stop_group(self.process.pid)
        self.process.wait(servers.STOP_TIMEOUT)
        self.process = None


class Tinyproxy(servers._Server):
    name = "tinyproxy"

    def __init__(self, tmpdir):
        self.paths = servers.require_binaries("tinyproxy")
        self.dir = servers._make_reachable(os.path.join(tmpdir, "tinyproxy"))
        self.log_path = os.path.join(self.dir, "tinyproxy.log")
        self.port = None
        self.process = None

    def _try_start(self):
        self.port = servers.pick_port()
        conf = os.path.join(self.dir, "tinyproxy.conf")
        _reachable_file(conf, "User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\nTimeout 30\n"
                              "LogFile \"%s\"\nLogLevel Connect\nMaxClients 10\nAllow 127.0.0.1\n"
                              "DisableViaHeader Yes\n" % (self.port, self.log_path))
        _reachable_file(self.log_path, "", 0o666)
        with open(os.path.join(self.dir, "stderr.log"), "ab") as log:
            self.process = subprocess.Popen([self.paths["tinyproxy"], "-d", "-c", conf],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=log, start_new_session=True)
        import socket
        import time
        deadline = time.monotonic() + servers.START_TIMEOUT
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return None
            except OSError:
                time.sleep(0.05)
        return servers._tail(self.log_path) + servers._tail(os.path.join(self.dir, "stderr.log"))

    def _group(self):
        return self.process.pid

    def _stop(self):
        if self.process is None:
            return
        servers._stop_group(self.process.pid)
        self.process.wait(servers.STOP_TIMEOUT)
        self.process = None
