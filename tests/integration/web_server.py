"""A private lighttpd and a private tinyproxy on 127.0.0.1 for the web mail's and the HTTP client's
tests.

Lighttpd serves a site of the test's own: static files and CGI scripts (files, scripts), 302
redirects (redirects: pattern => target), and URL folders behind HTTP Basic authentication by
lighttpd itself (protected, checked against users through a password file of its own). Given the
zelkor binary it also runs zelkor as a CGI program at two script addresses: /cgi-bin/zelkor.exe,
where the web mail's own form carries user and password, and /auth/zelkor.exe, behind Basic
authentication. Each of those folders holds the zelkor.txt of its address (lighttpd runs a CGI
program in the script's folder), and zelkor works in a folder of the fixture's (work).

    with Lighttpd(tmp, zelkor, users={"ann": "pw"}) as web:
        web.write_config("cgi-bin", "POP3_PORT 12345\\n")
        urllib.request.urlopen(web.url("/cgi-bin/zelkor.exe/?-cgi:..."))

    with Lighttpd(tmp, files={"file.txt": "text\\n"}, redirects={"^/old$": "/file.txt"},
                  users={"ann": "sesame"}, protected=["/private/"]) as web, Tinyproxy(tmp) as proxy:
        ...http://127.0.0.1:web.port/old through the proxy at 127.0.0.1:proxy.port...

Each lives in a folder of its own, on a port it picks, and stops only the process it started
(servers.py's start and stop, watchdog included). Without the programs, or without root, the
fixtures raise unittest.SkipTest.
"""
import os
import socket
import time

from servers import (START_TIMEOUT, _make_reachable, _ProcessServer, _tail, _wait_until, pick_port,
                     require_binaries)

SCRIPT_FOLDERS = ("cgi-bin", "auth")


def _answers(port, request):
    """Whether 127.0.0.1:port takes a connection and, given a request, answers it over HTTP."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as conn:
            if not request:
                return True
            conn.sendall(request)
            return conn.recv(16).startswith(b"HTTP/1.")
    except OSError:
        return False


def _wait_for_answer(port, alive, request=b""):
    """True once the server answers; False when alive() turns False or the time-out passes."""
    answered = _wait_until(lambda: not alive() or _answers(port, request), START_TIMEOUT)
    # A server that lost its port to another one dies at once; make sure the answer was ours.
    time.sleep(0.05)
    return answered and alive()


def _write_file(path, content, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(content, bytes) else "w") as f:
        f.write(content)
    os.chmod(path, mode)


class Lighttpd(_ProcessServer):
    name = "lighttpd"

    def __init__(self, tmpdir, zelkor=None, users=None, protected=(), files=None, scripts=None,
                 redirects=None):
        self.paths = require_binaries("lighttpd")
        self.dir = os.path.join(os.path.abspath(tmpdir), "lighttpd")
        self.docroot = os.path.join(self.dir, "docroot")
        self.work = os.path.join(self.dir, "work")
        self.users = dict(users or {})
        self.protected = list(protected)
        self.redirects = dict(redirects or {})
        self.zelkor = os.path.abspath(zelkor) if zelkor else None
        self.port = None
        self.log_path = os.path.join(self.dir, "error.log")
        os.makedirs(self.docroot, exist_ok=True)
        if self.zelkor:
            self.protected.append("/auth/")
            os.makedirs(self.work, mode=0o700, exist_ok=True)
            for folder in SCRIPT_FOLDERS:
                link = os.path.join(self.docroot, folder, "zelkor.exe")
                os.makedirs(os.path.dirname(link), exist_ok=True)
                if not os.path.lexists(link):
                    os.symlink(self.zelkor, link)
        for name, content in (files or {}).items():
            self.write_static(name, content)
        for name, text in (scripts or {}).items():
            self.write_static(name, text, mode=0o755)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def script_url(self, folder):
        return "/%s/zelkor.exe" % folder

    def write_config(self, folder, text):
        """The zelkor.txt of one script folder; SCRIPTS and ZELKOR_PATH are added for it."""
        _write_file(os.path.join(self.docroot, folder, "zelkor.txt"),
                    "SCRIPTS %s\nZELKOR_PATH %s\n%s" % (self.script_url(folder), self.work, text))

    def write_static(self, name, data, mode=0o644):
        """A file of the site, name relative to the document root; a script (.py, mode 0o755)
        runs as CGI."""
        _write_file(os.path.join(self.docroot, name), data, mode)

    def _write_config(self):
        users = os.path.join(self.dir, "users.txt")
        _write_file(users, "".join("%s:%s\n" % entry for entry in self.users.items()), 0o600)
        basic = '("method" => "basic", "realm" => "zelkor", "require" => "valid-user")'
        lines = [
            'server.modules = ("mod_access", "mod_auth", "mod_authn_file", "mod_redirect", "mod_cgi")',
            'server.document-root = "%s"' % self.docroot,
            'server.bind = "127.0.0.1"',
            "server.port = %d" % self.port,
            'server.errorlog = "%s"' % self.log_path,
            "server.max-request-size = 65536",
            'cgi.assign = (".exe" => "", ".py" => "")',
            'mimetype.assign = (".html" => "text/html", ".txt" => "text/plain", '
            '".bin" => "application/octet-stream")',
            'auth.backend = "plain"',
            'auth.backend.plain.userfile = "%s"' % users,
        ]
        if self.zelkor:
            lines += ["# The keyword files hold passwords and the fixture's paths: never served.",
                      '$HTTP["url"] =~ "^/(%s)/" { url.access-deny = (".txt") }'
                      % "|".join(SCRIPT_FOLDERS)]
        if self.protected:
            lines.append("auth.require = (%s)" % ", ".join('"%s" => %s' % (prefix, basic)
                                                           for prefix in self.protected))
        if self.redirects:
            lines += ["url.redirect-code = 302",
                      "url.redirect = (%s)" % ", ".join('"%s" => "%s"' % rule
                                                        for rule in self.redirects.items())]
        conf = os.path.join(self.dir, "lighttpd.conf")
        _write_file(conf, "\n".join(lines) + "\n")
        return conf

    def _try_start(self):
        self.port = pick_port()
        conf = self._write_config()
        stderr_path = os.path.join(self.dir, "stderr.log")
        self._spawn([self.paths["lighttpd"], "-D", "-f", conf], stderr_path)
        if _wait_for_answer(self.port, self._alive, b"HEAD / HTTP/1.0\r\n\r\n"):
            return None
        return _tail(self.log_path) + _tail(stderr_path)


class Tinyproxy(_ProcessServer):
    """A forward proxy at 127.0.0.1:port for loopback clients; it logs each connection and request
    in log_path."""

    name = "tinyproxy"

    def __init__(self, tmpdir):
        self.paths = require_binaries("tinyproxy")
        # Tinyproxy drops to nobody, who must reach its folder and write its log.
        self.dir = _make_reachable(os.path.join(tmpdir, "tinyproxy"))
        self.log_path = os.path.join(self.dir, "tinyproxy.log")
        self.port = None

    def _try_start(self):
        self.port = pick_port()
        conf = os.path.join(self.dir, "tinyproxy.conf")
        _write_file(conf, "User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\nTimeout 30\n"
                          "LogFile \"%s\"\nLogLevel Connect\nMaxClients 10\nAllow 127.0.0.1\n"
                          "DisableViaHeader Yes\n" % (self.port, self.log_path))
        _write_file(self.log_path, "", 0o666)
        stderr_path = os.path.join(self.dir, "stderr.log")
        self._spawn([self.paths["tinyproxy"], "-d", "-c", conf], stderr_path)
        if _wait_for_answer(self.port, self._alive):
            return None
        return _tail(self.log_path) + _tail(stderr_path)
