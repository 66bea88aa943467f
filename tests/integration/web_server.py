"""A private lighttpd on 127.0.0.1 that runs zelkor as a CGI program, for the web mail tests.

Two script addresses serve the same binary: /cgi-bin/zelkor.exe, where the web mail's own form
carries user and password, and /auth/zelkor.exe, behind HTTP Basic authentication by lighttpd
itself (mod_auth with a password file of its own). Each folder holds the zelkor.txt of its
address, since lighttpd runs a CGI program in the script's folder. The configuration lives in a
folder of the fixture's; on leaving, only the lighttpd that it started is stopped.

    with Lighttpd(tmp, zelkor, users={"ann": "pw"}) as web:
        web.write_config("cgi-bin", "POP3_PORT 12345\\n")
        urllib.request.urlopen(web.url("/cgi-bin/zelkor.exe/?-cgi:..."))
"""
import os
import subprocess

from servers import (START_TIMEOUT, _Server, _pid_alive, _stop_group, _tail, find_binary, pick_port,
                     require_binaries, wait_for_greetings)

SCRIPT_FOLDERS = ("cgi-bin", "auth")


class Lighttpd(_Server):
    name = "lighttpd"

    def __init__(self, tmpdir, zelkor, users=None):
        self.paths = require_binaries("lighttpd")
        self.dir = os.path.join(os.path.abspath(tmpdir), "lighttpd")
        self.docroot = os.path.join(self.dir, "docroot")
        self.work = os.path.join(self.dir, "work")
        self.users = dict(users or {})
        self.zelkor = os.path.abspath(zelkor)
        self.port = None
        self.process = None
        self.log_path = os.path.join(self.dir, "error.log")
        os.makedirs(self.work, mode=0o700, exist_ok=True)
        for folder in SCRIPT_FOLDERS:
            path = os.path.join(self.docroot, folder)
            os.makedirs(path, exist_ok=True)
            link = os.path.join(path, "zelkor.exe")
            if not os.path.lexists(link):
                os.symlink(self.zelkor, link)
        with open(os.path.join(self.docroot, "static.html"), "w") as f:
            f.write("<html><body>static</body></html>\n")

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def script_url(self, folder):
        return "/%s/zelkor.exe" % folder

    def write_config(self, folder, text):
        """The zelkor.txt of one script folder; SCRIPTS and ZELKOR_PATH are added for it."""
        with open(os.path.join(self.docroot, folder, "zelkor.txt"), "w") as f:
            f.write("SCRIPTS %s\nZELKOR_PATH %s\n%s" % (self.script_url(folder), self.work, text))

    def write_static(self, name, data):
        with open(os.path.join(self.docroot, name), "wb") as f:
            f.write(data)

    def _write_config(self):
        users = os.path.join(self.dir, "users.txt")
        with open(users, "w") as f:
            for user, password in self.users.items():
                f.write("%s:%s\n" % (user, password))
        os.chmod(users, 0o600)
        conf = os.path.join(self.dir, "lighttpd.conf")
        with open(conf, "w") as f:
            f.write(f"""server.modules = ("mod_access", "mod_auth", "mod_authn_file", "mod_cgi")
server.document-root = "{self.docroot}"
server.bind = "127.0.0.1"
server.port = {self.port}
server.errorlog = "{self.log_path}"
server.max-request-size = 65536
cgi.assign = (".exe" => "")
mimetype.assign = (".html" => "text/html", ".bin" => "application/octet-stream")
# The keyword files hold passwords and the fixture's paths: never served.
url.access-deny = (".txt")
auth.backend = "plain"
auth.backend.plain.userfile = "{users}"
$HTTP["url"] =~ "^/auth/" {{
  auth.require = ("" => ("method" => "basic", "realm" => "zelkor", "require" => "valid-user"))
}}
""")
        return conf

    def _try_start(self):
        self.port = pick_port()
        conf = self._write_config()
        log = open(os.path.join(self.dir, "stdout.log"), "ab")
        self.process = subprocess.Popen([self.paths["lighttpd"], "-D", "-f", conf], stdout=log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        alive = lambda: self.process.poll() is None
        if wait_for_greetings([], alive, START_TIMEOUT) and self._answers():
            return None
        return _tail(self.log_path)

    def _answers(self):
        import socket
        import time
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    def _group(self):
        return self.process.pid

    def _stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            _stop_group(self.process.pid)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        self.process = None
