"""A private INN 2 news server on loopback for the integration tests.

    with InnServer(tmp, groups=["zelkor.test"], readers={"reader": "secret"}) as news:
        ...post to 127.0.0.1:news.port as reader/secret...
        article = news.wait_for_article("zelkor.test", 1)   # the stored article, bytes

Everything lives in a folder of the test's own: inn.conf, readers.conf, the active file, the
history database, the spool, overview, logs and the sockets. INN finds that inn.conf through the
INNCONF variable, so the system's /etc/news set-up is never read, changed or started. innd listens
on 127.0.0.1 at a port it is given and hands reader connections to nnrpd. Reading needs no login;
posting needs AUTHINFO USER/PASS of a reader account (nnrpd answers POST with 480 until then),
checked by ckpasswd against a passwd file of the fixture.

INN wants two things of the machine that a container rarely has: a fully qualified host name
(given here with "domain:" and "pathhost:", so /etc/hosts does not matter) and a local mail
transport (INN mails reports to the news administrator: "mta:" is /bin/true here). innd runs as
the user news, which Debian's inn2 package creates; without the package, or without root, the
fixture raises unittest.SkipTest.
"""
import crypt
import grp
import os
import pwd
import shutil
import subprocess
import tempfile
import time
import unittest
import warnings

from servers import (START_TIMEOUT, STOP_TIMEOUT, _Server, _make_reachable, _signal_group,
                     _stop_group, _tail, pick_port, wait_for_greetings)

INN_DIR = "/usr/lib/news"
INN_BIN = os.path.join(INN_DIR, "bin")
NEWS_DOMAIN = "zelkor.test"
PATH_HOST = "news." + NEWS_DOMAIN
_SOCKET_PATH_MAX = 100


def _require_inn():
    missing = [name for name in ("innd", "nnrpd", "makedbz", "ckpasswd", "ctlinnd")
               if not os.access(os.path.join(INN_BIN, name), os.X_OK)
               and not os.access(os.path.join(INN_BIN, "auth", "passwd", name), os.X_OK)]
    if missing:
        raise unittest.SkipTest("INN 2 is not installed (%s missing): run scripts/install-deps.sh"
                                % ", ".join(missing))
    if os.geteuid() != 0:
        raise unittest.SkipTest("the private news server must be started as root")
    try:
        return pwd.getpwnam("news").pw_uid, grp.getgrnam("news").gr_gid
    except KeyError:
        raise unittest.SkipTest("the news system user is missing: reinstall inn2")


def _crypted(password):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return crypt.crypt(password, crypt.mksalt(crypt.METHOD_SHA512))


def _write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class InnServer(_Server):
    """innd with nnrpd on 127.0.0.1:port; groups are created as local groups that allow posting;
    readers maps account names to passwords (they may post once authenticated)."""

    name = "INN"

    def __init__(self, tmpdir, groups=("zelkor.test",), readers=None, tls=None):
        self.uid, self.gid = _require_inn()
        # tls: {"cert", "key", "ca"}: nnrpd offers STARTTLS (its key copied for the news user).
        self.tls = tls
        self.groups = list(groups)
        self.readers = dict(readers if readers is not None else {"reader": "secret"})
        for account, password in self.readers.items():
            if any(c in account + password for c in ":\r\n"):
                raise ValueError("reader accounts and passwords cannot hold ':' or line breaks")
        self.dir = _make_reachable(os.path.join(os.path.abspath(tmpdir), "inn"))
        # innd's control socket lives in pathrun: a deep test folder would make its path too long.
        self._short_dir = None
        self.run_dir = os.path.join(self.dir, "run")
        if len(os.path.join(self.run_dir, "nntpin")) > _SOCKET_PATH_MAX:
            self._short_dir = tempfile.mkdtemp(prefix="zinn-")
            self.run_dir = os.path.join(self._short_dir, "run")
        self.etc_dir = os.path.join(self.dir, "etc")
        self.db_dir = os.path.join(self.dir, "db")
        self.spool_dir = os.path.join(self.dir, "spool")
        self.log_dir = os.path.join(self.dir, "log")
        self.conf_path = os.path.join(self.etc_dir, "inn.conf")
        self.port = None
        self.process = None

    # ---- reading what arrived ----

    def articles(self, group):
        """The stored articles of a group (wire format aside: as INN keeps them), oldest first."""
        folder = os.path.join(self.spool_dir, "articles")
        found = []
        for root, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    data = f.read()
                if self._in_group(data, group):
                    found.append((os.stat(path).st_mtime_ns, path, data))
        return [data for _, _, data in sorted(found)]

    @staticmethod
    def _in_group(data, group):
        head = data.split(b"\r\n\r\n", 1)[0].split(b"\n\n", 1)[0]
        for line in head.splitlines():
            if line.lower().startswith(b"newsgroups:"):
                names = [n.strip() for n in line.split(b":", 1)[1].split(b",")]
                return group.encode() in names
        return False

    def wait_for_article(self, group, count=1, timeout=10.0):
        """The group's articles once there are count of them (AssertionError after timeout)."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.articles(group)
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                raise AssertionError("%d article(s) in %s after %.1f s, wanted %d\n%s" %
                                     (len(found), group, timeout, count, self.log_tail()))
            time.sleep(0.05)

    def log_tail(self):
        return "".join(_tail(os.path.join(self.log_dir, name), 20)
                       for name in ("news.notice", "news.err", "innd.stderr"))

    # ---- set-up ----

    def _env(self):
        env = {"PATH": "/usr/bin:/bin", "INNCONF": self.conf_path, "HOME": self.dir,
               "LANG": "C"}
        return env

    def _as_news(self):
        os.setgid(self.gid)
        os.setgroups([self.gid])
        os.setuid(self.uid)

    def _run_as_news(self, args, **kwargs):
        return subprocess.run(args, env=self._env(), preexec_fn=self._as_news, cwd=self.dir,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60, **kwargs)

    def _tls_config(self):
        if not self.tls:
            return ""
        # nnrpd reads the key as the news user and wants it readable by nobody else.
        key = os.path.join(self.etc_dir, "news-tls.key")
        shutil.copyfile(self.tls["key"], key)
        os.chown(key, self.uid, self.gid)
        os.chmod(key, 0o600)
        return ("tlscafile:          %s\ntlscertfile:        %s\ntlskeyfile:         %s\n"
                % (self.tls["ca"], self.tls["cert"], key))

    def _write_config(self):
        for folder in (self.etc_dir, self.db_dir, self.log_dir, self.run_dir,
                       os.path.join(self.dir, "tmp"),
                       *(os.path.join(self.spool_dir, sub) for sub in
                         ("articles", "overview", "incoming", "outgoing", "archive"))):
            os.makedirs(folder, exist_ok=True)
        _write(self.conf_path, f"""\
# Private test instance: loopback only, its own folders; nothing of /etc/news is used.
domain:             {NEWS_DOMAIN}
pathhost:           {PATH_HOST}
fromhost:           {NEWS_DOMAIN}
server:             127.0.0.1
bindaddress:        127.0.0.1
bindaddress6:       none
port:               {self.port}
nnrpdpostport:      {self.port}
organization:       "zelkor tests"
mta:                "/bin/true %s"
mailcmd:            /bin/true
pathnews:           {INN_DIR}
pathbin:            {INN_BIN}
pathfilter:         {os.path.join(self.etc_dir, "filter")}
pathcontrol:        {os.path.join(INN_BIN, "control")}
pathdb:             {self.db_dir}
pathetc:            {self.etc_dir}
pathrun:            {self.run_dir}
pathlog:            {self.log_dir}
pathhttp:           {self.log_dir}
pathtmp:            {os.path.join(self.dir, "tmp")}
pathspool:          {self.spool_dir}
patharticles:       {os.path.join(self.spool_dir, "articles")}
pathoverview:       {os.path.join(self.spool_dir, "overview")}
pathoutgoing:       {os.path.join(self.spool_dir, "outgoing")}
pathincoming:       {os.path.join(self.spool_dir, "incoming")}
patharchive:        {os.path.join(self.spool_dir, "archive")}
ovmethod:           tradindexed
hismethod:          hisv6
enableoverview:     true
useoverchan:        false
wireformat:         false
storeonxref:        true
noreader:           false
readerswhenstopped: false
maxconnections:     50
artcutoff:          0
pgpverify:          false
docancels:          none
doinnwatch:         false
logipaddr:          true
status:             0
timer:              0
initialtimeout:     30
clienttimeout:      60
nnrpdloadlimit:     0
nnrpdcheckart:      true
checkincludedtext:  false
addinjectiondate:   true
addinjectionpostinghost: false
localmaxartsize:    10000000
maxartsize:         10000000
{self._tls_config()}""")
        os.makedirs(os.path.join(self.etc_dir, "filter"), exist_ok=True)
        _write(os.path.join(self.etc_dir, "storage.conf"),
               "method tradspool {\n    newsgroups: *\n    class: 0\n}\n")
        _write(os.path.join(self.etc_dir, "newsfeeds"), "ME:*,!junk,!control*::\n")
        _write(os.path.join(self.etc_dir, "incoming.conf"), "")
        _write(os.path.join(self.etc_dir, "expire.ctl"), "/remember/:11\n*:A:1:10:never\n")
        for name in ("control.ctl", "distrib.pats", "distributions", "moderators",
                     "subscriptions", "localgroups", "nnrpd.track", "passwd.nntp"):
            _write(os.path.join(self.etc_dir, name), "")
        passwd = os.path.join(self.etc_dir, "readers.passwd")
        _write(passwd, "".join("%s:%s\n" % (account, _crypted(password))
                               for account, password in self.readers.items()), 0o640)
        os.chown(passwd, 0, self.gid)
        ckpasswd = os.path.join(INN_BIN, "auth", "passwd", "ckpasswd")
        _write(os.path.join(self.etc_dir, "readers.conf"), f"""\
# Anyone on loopback may read; posting needs a reader account (AUTHINFO USER/PASS).
auth "loopback" {{
    hosts: "127.0.0.1, localhost"
    auth: "{ckpasswd} -f {passwd}"
    default: "<unauthenticated>"
}}
access "readonly" {{
    users: "<unauthenticated>"
    newsgroups: "*"
    access: "R"
}}
access "readers" {{
    users: "*,!<unauthenticated>"
    newsgroups: "*"
    access: "RPA"
}}
""")
        active = ["control 0000000000 0000000001 n", "control.cancel 0000000000 0000000001 n",
                  "junk 0000000000 0000000001 n"]
        active += ["%s 0000000000 0000000001 y" % group for group in self.groups]
        _write(os.path.join(self.db_dir, "active"), "\n".join(active) + "\n")
        _write(os.path.join(self.db_dir, "newsgroups"),
               "".join("%s\tzelkor test group\n" % group for group in self.groups))
        _write(os.path.join(self.db_dir, "active.times"), "")
        _write(os.path.join(self.db_dir, "history"), "")
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                path = os.path.join(root, name)
                if name != "readers.passwd":
                    os.chown(path, self.uid, self.gid)
            os.chown(root, self.uid, self.gid)
        if self._short_dir:
            os.chmod(self._short_dir, 0o755)
            for root, dirs, _ in os.walk(self._short_dir):
                for name in dirs:
                    os.chown(os.path.join(root, name), self.uid, self.gid)
        made = self._run_as_news([os.path.join(INN_BIN, "makedbz"), "-i", "-o", "-s", "1000"],
                                 )
        if made.returncode != 0:
            raise RuntimeError("makedbz failed: %s" % (made.stdout + made.stderr).decode(errors="replace"))

    def _try_start(self):
        self.port = pick_port()
        self._write_config()
        stderr_path = os.path.join(self.log_dir, "innd.stderr")
        with open(stderr_path, "ab") as log:
            # -d -f: stay in the foreground, in a session of its own that stop() ends whole.
            self.process = subprocess.Popen(
                [os.path.join(INN_BIN, "innd"), "-d", "-f", "-P", str(self.port)],
                env=self._env(), preexec_fn=self._as_news, cwd=self.dir,
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        if wait_for_greetings([(self.port, b"20")], lambda: self.process.poll() is None,
                              START_TIMEOUT):
            return None
        return self.log_tail()

    def _group(self):
        return self.process.pid

    def _stop(self):
        if self.process is None:
            return
        pgid = self.process.pid
        if self.process.poll() is None:
            _signal_group(pgid, 15)
            try:
                self.process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(STOP_TIMEOUT)
        _stop_group(pgid)
        self.process = None

    def stop(self):
        super().stop()
        if self._short_dir:
            shutil.rmtree(self._short_dir, ignore_errors=True)
            self._short_dir = None
