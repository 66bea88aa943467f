"""Private mail servers on loopback for the integration tests: Dovecot (POP3, IMAP, SASL for
Postfix), Postfix (SMTP into the Dovecot users' Maildirs) and Postfix's smtp-sink.

Each fixture is a context manager that lives in a folder of its own, listens on 127.0.0.1 on ports
it picks, and on leaving stops only the processes it started. Nothing here touches the system's own
Postfix or Dovecot set-up, so several tests may run their own instances side by side.

    with Dovecot(tmp, users={"alice": "secret"}) as dove, Postfix(tmp, dovecot=dove) as mx:
        ...send to 127.0.0.1:mx.port, alice@zelkor.test...
        raw = dove.wait_for_messages("alice", 1, timeout=10)

The servers need root (they drop to their own users) and Debian's postfix, dovecot-imapd and
dovecot-pop3d; without them each fixture raises unittest.SkipTest saying what is missing.
"""
import os
import pwd
import grp
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

DOMAIN = "zelkor.test"
# Mail for <user>@ETRN_DOMAIN is accepted and held in the queue until an ETRN for the domain
# releases it into the user's Maildir.
ETRN_DOMAIN = "flush.zelkor.test"
# The owner of every fixture Maildir: Postfix's virtual delivery and Dovecot's mail processes run
# as this user, since neither agrees to store mail as root.
MAIL_USER = "zelkortest"

START_TIMEOUT = 15.0   # seconds for a server to answer its first greeting
STOP_TIMEOUT = 10.0    # seconds for a server's processes to be gone after the stop request
PORT_TRIES = 5         # a port taken between choosing it and the server binding it is tried again
_SOCKET_PATH_MAX = 100  # sun_path holds 108 bytes; servers put their sockets under a folder of ours

_USER_NAME = re.compile(r"^[a-z0-9][a-z0-9._-]{0,63}$")
_MICROSECONDS = re.compile(r"M(\d+)")
_user_lock = threading.Lock()
_delivery_counter = 0
_delivery_lock = threading.Lock()

_SBIN_DIRS = ("/usr/sbin", "/sbin", "/usr/lib/postfix/sbin")


def find_binary(name):
    """The full path of a server program, also where /usr/sbin is not on PATH; None if absent."""
    found = shutil.which(name)
    if found:
        return found
    for folder in _SBIN_DIRS:
        candidate = os.path.join(folder, name)
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def require_binaries(*names):
    """The paths of the named programs, or unittest.SkipTest naming the missing ones."""
    paths = {name: find_binary(name) for name in names}
    missing = [name for name, path in paths.items() if path is None]
    if missing:
        raise unittest.SkipTest("mail server programs not installed: %s "
                                "(run scripts/install-deps.sh)" % ", ".join(missing))
    if os.geteuid() != 0:
        raise unittest.SkipTest("the private mail servers must be started as root")
    return paths


def ensure_mail_user():
    """(uid, gid) of MAIL_USER, creating it as a system user if it is missing. Safe when several
    test processes race to create it: useradd holds the passwd lock, and a loser sees the winner's
    user."""
    with _user_lock:
        for attempt in range(10):
            try:
                entry = pwd.getpwnam(MAIL_USER)
                return entry.pw_uid, entry.pw_gid
            except KeyError:
                pass
            useradd = find_binary("useradd")
            if useradd is None:
                raise unittest.SkipTest("useradd is missing: cannot create the %s user" % MAIL_USER)
            subprocess.run([useradd, "--system", "--user-group", "--no-create-home", "--home-dir",
                            "/nonexistent", "--shell", "/usr/sbin/nologin", MAIL_USER],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            time.sleep(0.1 * (attempt + 1))
        raise RuntimeError("could not create the system user " + MAIL_USER)


def pick_port():
    """A port on 127.0.0.1 that is free now, below the usual ephemeral range so that outgoing
    connections of other tests do not take it in the meantime."""
    for _ in range(200):
        port = random.randint(20000, 32000)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
        return port
    raise RuntimeError("no free port on 127.0.0.1")


def read_greeting(port, timeout):
    """The first line a server on 127.0.0.1:port sends, or None if it does not answer in time."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
            conn.settimeout(timeout)
            data = b""
            while b"\n" not in data and len(data) < 4096:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                data += chunk
            return data.split(b"\n", 1)[0] if data else None
    except OSError:
        return None


def wait_for_greetings(ports_and_prefixes, alive, timeout):
    """True when every (port, prefix) answers a greeting starting with prefix; False when alive()
    turns False (the server died, e.g. a port was taken) or the time-out passes."""
    deadline = time.monotonic() + timeout
    pending = list(ports_and_prefixes)
    while pending:
        if not alive() or time.monotonic() > deadline:
            return False
        port, prefix = pending[0]
        line = read_greeting(port, 1.0)
        if line is not None and line.startswith(prefix):
            pending.pop(0)
        else:
            time.sleep(0.05)
    # A server that lost its port to another one dies at once; make sure the greeting was ours.
    time.sleep(0.05)
    return alive()


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A child that exited but was not reaped yet is gone for our purpose.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def group_members(pgid):
    """Pids whose process group is pgid (our own servers' groups: each leader was started by us)."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # Fields after the command: state, ppid, pgrp, ...
        if fields[0] != "Z" and int(fields[2]) == pgid:
            members.append(int(name))
    return members


def _wait_until(predicate, timeout, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


def _signal_group(pgid, signum):
    try:
        os.killpg(pgid, signum)
    except ProcessLookupError:
        pass


def _stop_group(pgid, timeout=STOP_TIMEOUT):
    """Ends the process group that a fixture's server leads: TERM, then KILL what is left."""
    for signum in (signal.SIGTERM, signal.SIGKILL):
        if not group_members(pgid):
            return
        _signal_group(pgid, signum)
        if _wait_until(lambda: not group_members(pgid), timeout):
            return


def _tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(no log at %s)" % path


def _check_user_name(name):
    if not _USER_NAME.match(name):
        raise ValueError("fixture user names are lower-case letters, digits, '.', '_' and '-': %r"
                         % name)


def _make_reachable(folder):
    """Creates folder and lets the servers' own users pass through it and its parents up to the
    temporary folder (mkdtemp makes folders only root may enter). Nothing is made readable."""
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    temp_root = os.path.realpath(tempfile.gettempdir())
    path = folder
    while True:
        mode = os.stat(path).st_mode
        if mode & 0o011 != 0o011:
            real = os.path.realpath(path)
            if os.path.commonpath([real, temp_root]) != temp_root:
                raise ValueError("the mail servers' users cannot enter %s: give the fixtures a "
                                 "folder under %s" % (path, temp_root))
            os.chmod(path, (mode & 0o7777) | 0o011)
        parent = os.path.dirname(path)
        if parent == path or os.path.realpath(path) == temp_root:
            return folder
        path = parent


def _write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    # Postfix re-reads a configuration file that changed within the last second until it is older,
    # which costs seconds at each start; a file dated in the past is read at once.
    past = time.time() - 10
    os.utime(path, (past, past))


class MaildirStore:
    """The users' Maildirs under one base folder: <base>/<user>/Maildir/{tmp,new,cur}, owned by
    MAIL_USER. Postfix delivers into them and Dovecot serves them."""

    def __init__(self, base, users, uid, gid):
        self.base = _make_reachable(base)
        self.uid, self.gid = uid, gid
        os.chown(base, uid, gid)
        for user in users:
            self.add_user(user)

    def home(self, user):
        return os.path.join(self.base, user)

    def maildir(self, user):
        """The user's Maildir (holds tmp/, new/ and cur/)."""
        return os.path.join(self.home(user), "Maildir")

    def add_user(self, user):
        _check_user_name(user)
        for sub in ("", "Maildir", "Maildir/tmp", "Maildir/new", "Maildir/cur"):
            path = os.path.join(self.home(user), sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            os.chown(path, self.uid, self.gid)

    def deliver(self, user, data, folder=None):
        """Stores one message the way a delivery agent does: written in tmp/, then renamed into
        new/, so a reader never sees half a message. folder names a Maildir++ subfolder (e.g.
        "Archive"); returns the file's path."""
        global _delivery_counter
        if isinstance(data, str):
            data = data.encode()
        root = self.maildir(user)
        if folder:
            root = os.path.join(root, "." + folder)
            for sub in ("", "tmp", "new", "cur"):
                path = os.path.join(root, sub)
                os.makedirs(path, mode=0o700, exist_ok=True)
                os.chown(path, self.uid, self.gid)
        with _delivery_lock:
            _delivery_counter += 1
            counter = _delivery_counter
        now = time.time()
        name = "%d.M%06dP%dQ%d.%s" % (int(now), int((now % 1) * 1e6), os.getpid(), counter,
                                      socket.gethostname().replace("/", "_").replace(":", "_"))
        temporary = os.path.join(root, "tmp", name)
        with open(temporary, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chown(temporary, self.uid, self.gid)
        os.chmod(temporary, 0o600)
        final = os.path.join(root, "new", name)
        os.rename(temporary, final)
        return final

    def message_files(self, user, folder=None):
        """Paths of the user's messages in new/ and cur/, oldest first."""
        root = self.maildir(user)
        if folder:
            root = os.path.join(root, "." + folder)
        found = []
        for sub in ("new", "cur"):
            path = os.path.join(root, sub)
            try:
                names = os.listdir(path)
            except FileNotFoundError:
                continue
            found.extend(os.path.join(path, n) for n in names if not n.startswith("."))

        def order(path):
            # <seconds>.<unique part>: the microseconds follow "M" in both Postfix's unique part
            # (V<device>I<inode>M<usec>, device and inode in lower-case hex) and ours (M<usec>P...).
            name = os.path.basename(path).split(":", 1)[0]
            stamp, _, unique = name.partition(".")
            micro = _MICROSECONDS.search(unique)
            return (int(stamp) if stamp.isdigit() else 0, int(micro.group(1)) if micro else 0, name)
        return sorted(found, key=order)

    def messages(self, user, folder=None):
        """The raw bytes of each of the user's messages, oldest first."""
        for _ in range(10):
            try:
                result = []
                for path in self.message_files(user, folder):
                    with open(path, "rb") as f:
                        result.append(f.read())
                return result
            except FileNotFoundError:
                # Moved from new/ to cur/ by a reader between listing and opening: list again.
                continue
        raise AssertionError("the Maildir of %s keeps changing under the reader" % user)

    def wait_for_messages(self, user, count, timeout=10.0, folder=None):
        """The raw bytes of the user's messages once there are at least count of them; raises
        AssertionError, with what did arrive, if they are not there within timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.messages(user, folder)
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                raise AssertionError("%d message(s) for %s after %.1f s, wanted %d" %
                                     (len(found), user, timeout, count))
            time.sleep(0.05)


# Runs beside each server: if the test process dies without stopping it (killed at a time-out),
# the pipe closes with nothing written, and the watchdog ends the server's process group.
_WATCHDOG = """
import os, signal, sys, time
pgid = int(sys.argv[1])
if sys.stdin.buffer.read():
    sys.exit(0)
for signum in (signal.SIGTERM, signal.SIGKILL):
    try:
        os.killpg(pgid, signum)
    except ProcessLookupError:
        sys.exit(0)
    time.sleep(2)
"""


class _Watchdog:
    def __init__(self, pgid):
        self.process = subprocess.Popen([sys.executable, "-c", _WATCHDOG, str(pgid)],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

    def release(self):
        """The server was stopped in order: the watchdog leaves without acting."""
        try:
            self.process.stdin.write(b"stopped")
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class _Server:
    """Shared start/stop shape: start() picks ports and retries when one turned out taken; a
    watchdog guards the started server's process group until stop()."""

    name = "server"
    _watchdog = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        failure = None
        for _ in range(PORT_TRIES):
            failure = self._try_start()
            if failure is None:
                self._watchdog = _Watchdog(self._group())
                return
            self._stop()
        raise RuntimeError("%s did not start:\n%s" % (self.name, failure))

    def stop(self):
        self._stop()
        if self._watchdog is not None:
            self._watchdog.release()
            self._watchdog = None


class _ProcessServer(_Server):
    """A server that is one program started here, in a session of its own: its process group is
    what the watchdog guards and what stop() ends (TERM, then KILL), children included."""

    process = None

    def _spawn(self, args, log_path):
        """Starts the program with its output in log_path (appended to)."""
        with open(log_path, "ab") as log:
            self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            start_new_session=True)

    def _alive(self):
        return self.process is not None and self.process.poll() is None

    def _group(self):
        return self.process.pid

    def _stop(self):
        if self.process is None:
            return
        _stop_group(self.process.pid)
        try:
            self.process.wait(STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass
        self.process = None


class Dovecot(_Server):
    """A private Dovecot: POP3 and IMAP on 127.0.0.1, passwd-file users with plain passwords,
    Maildirs under <tmpdir>/mail, and an auth socket (auth_socket) for Postfix's SASL."""

    name = "Dovecot"

    def __init__(self, tmpdir, users=None, extra_config="", tls=None, mechanisms="plain login"):
        self.paths = require_binaries("dovecot")
        # tls: {"cert": path, "key": path} turns on STARTTLS on the plain ports and adds the
        # implicit ports imaps_port and pop3s_port.
        self.tls = tls
        self.mechanisms = mechanisms
        self.imaps_port = self.pop3s_port = None
        self.uid, self.gid = ensure_mail_user()
        self.users = dict(users if users is not None else {"alice": "secret"})
        for user, password in self.users.items():
            _check_user_name(user)
            if any(c in password for c in ":\r\n"):
                raise ValueError("a fixture password cannot hold ':' or a line break")
        # Dovecot's processes run as its own users and as MAIL_USER: they must reach these folders.
        self.dir = _make_reachable(os.path.join(tmpdir, "dovecot"))
        self.extra_config = extra_config
        self.pop3_port = self.imap_port = None
        self.process = None
        self._short_dir = None
        self.store = MaildirStore(os.path.join(os.path.abspath(tmpdir), "mail"), self.users,
                                  self.uid, self.gid)
        self.log_path = os.path.join(self.dir, "dovecot.log")
        run_dir = os.path.join(self.dir, "run")
        if len(os.path.join(run_dir, "login", "replication-notify-fifo")) > _SOCKET_PATH_MAX:
            self._short_dir = tempfile.mkdtemp(prefix="zdv-")
            os.chmod(self._short_dir, 0o755)
            run_dir = os.path.join(self._short_dir, "run")
        self.run_dir = run_dir
        # Postfix's smtpd (running as user postfix) connects here for SASL.
        self.auth_socket = os.path.join(run_dir, "sasl-auth")
        self.conf_path = os.path.join(self.dir, "dovecot.conf")

    # Mail access, shared with a Postfix fixture that delivers into the same store.
    def maildir(self, user):
        return self.store.maildir(user)

    def deliver(self, user, data, folder=None):
        return self.store.deliver(user, data, folder)

    def messages(self, user, folder=None):
        return self.store.messages(user, folder)

    def wait_for_messages(self, user, count, timeout=10.0, folder=None):
        return self.store.wait_for_messages(user, count, timeout, folder)

    def _write_config(self):
        passwd = os.path.join(self.dir, "users.passwd")
        entries = ("%s:{PLAIN}%s:%d:%d::%s::\n" % (user, password, self.uid, self.gid,
                                                   self.store.home(user))
                   for user, password in self.users.items())
        _write(passwd, "".join(entries), 0o640)
        os.chown(passwd, 0, grp.getgrnam("dovecot").gr_gid)
        if self.tls:
            ssl = "ssl = yes\nssl_cert = <%s\nssl_key = <%s\n" % (self.tls["cert"], self.tls["key"])
        else:
            ssl = "ssl = no\n"
        imaps, pop3s = (self.imaps_port, self.pop3s_port) if self.tls else (0, 0)
        _write(self.conf_path, f"""\
# Private test instance: loopback only, plain-text logins, TLS only when asked for.
base_dir = {self.run_dir}
state_dir = {self.dir}/state
instance_name = zelkor-dovecot-{self.imap_port}
listen = 127.0.0.1
protocols = imap pop3
{ssl}disable_plaintext_auth = no
auth_mechanisms = {self.mechanisms}
auth_failure_delay = 0
log_path = {self.log_path}
mail_location = maildir:~/Maildir
mail_fsync = never
first_valid_uid = {self.uid}
last_valid_uid = {self.uid}
default_internal_user = dovecot
default_login_user = dovenull
pop3_uidl_format = %08Xu%08Xv
mail_max_userip_connections = 50
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%n {passwd}
}}
userdb {{
  driver = passwd-file
  args = username_format=%n {passwd}
}}
service imap-login {{
  chroot =
  inet_listener imap {{
    address = 127.0.0.1
    port = {self.imap_port}
  }}
  inet_listener imaps {{
    address = 127.0.0.1
    port = {imaps}
  }}
}}
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {self.pop3_port}
  }}
  inet_listener pop3s {{
    address = 127.0.0.1
    port = {pop3s}
  }}
}}
service auth {{
  unix_listener {os.path.basename(self.auth_socket)} {{
    mode = 0666
  }}
}}
{self.extra_config}
""")

    def _try_start(self):
        self.imap_port = pick_port()
        self.pop3_port = pick_port()
        while self.pop3_port == self.imap_port:
            self.pop3_port = pick_port()
        if self.tls:
            taken = {self.imap_port, self.pop3_port}
            self.imaps_port = pick_port()
            while self.imaps_port in taken:
                self.imaps_port = pick_port()
            taken.add(self.imaps_port)
            self.pop3s_port = pick_port()
            while self.pop3s_port in taken:
                self.pop3s_port = pick_port()
        self._write_config()
        os.makedirs(os.path.join(self.dir, "state"), exist_ok=True)
        log = open(os.path.join(self.dir, "dovecot.stderr"), "ab")
        with log:
            # Its own session, so that stop() can find every process of this instance by group.
            self.process = subprocess.Popen([self.paths["dovecot"], "-F", "-c", self.conf_path],
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            start_new_session=True)
        ready = wait_for_greetings([(self.imap_port, b"* OK"), (self.pop3_port, b"+OK")],
                                   lambda: self.process.poll() is None, START_TIMEOUT)
        if ready and os.path.exists(self.auth_socket):
            return None
        return _tail(self.log_path) + _tail(os.path.join(self.dir, "dovecot.stderr"))

    def _group(self):
        return self.process.pid

    def _stop(self):
        if self.process is not None:
            pgid = self.process.pid
            if self.process.poll() is None:
                # The whole group at once: told alone, the master waits a second for its children.
                _signal_group(pgid, signal.SIGTERM)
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


_MASTER_CF = """\
# service type  private unpriv  chroot  wakeup  maxproc command
{listen} inet n       -       n       -       -       smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
held      unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
"""


class Postfix(_Server):
    """A private Postfix: SMTP on 127.0.0.1:port, delivering mail for <user>@zelkor.test into the
    users' Maildirs (Dovecot's when dovecot is given, so POP3 and IMAP see it), AUTH PLAIN and LOGIN
    through Dovecot's SASL, DSN and 8BITMIME as Postfix offers them, ETRN for ETRN_DOMAIN.

    auth_required: only authenticated clients may send (otherwise any loopback client may).
    relay_port: a loopback port (e.g. an SmtpSink's) that takes the mail for every other domain;
    without it such recipients are refused at RCPT, so nothing ever leaves the machine.
    extra_main: more main.cf lines, which override the ones above."""

    name = "Postfix"

    def __init__(self, tmpdir, dovecot=None, users=None, auth_required=False, relay_port=None,
                 extra_main="", tls=None):
        self.paths = require_binaries("postfix", "postconf")
        self.uid, self.gid = ensure_mail_user()
        try:
            pwd.getpwnam("postfix")
        except KeyError:
            raise unittest.SkipTest("the postfix system user is missing: reinstall postfix")
        top = os.path.abspath(tmpdir)
        self.dir = os.path.join(top, "postfix")
        self.conf_dir = os.path.join(self.dir, "conf")
        spool = self.dir
        self._short_dir = None
        if len(os.path.join(spool, "queue", "private", "proxywrite")) > _SOCKET_PATH_MAX:
            # The queue holds the services' sockets: under a deep folder their paths are too long.
            self._short_dir = spool = tempfile.mkdtemp(prefix="zpf-")
        self.queue_dir = os.path.join(spool, "queue")
        self.data_dir = os.path.join(spool, "data")
        self.log_path = os.path.join(self.dir, "postfix.log")
        for folder in (self.conf_dir, self.queue_dir):
            _make_reachable(folder)
        self.dovecot = dovecot
        if dovecot is not None:
            self.store = dovecot.store
            self.users = list(dovecot.users)
        else:
            self.users = list(users if users is not None else ["alice"])
            self.store = MaildirStore(os.path.join(top, "mail"), self.users, self.uid, self.gid)
        self.auth_required = auth_required
        if auth_required and dovecot is None:
            raise ValueError("auth_required needs a Dovecot fixture for SASL")
        self.relay_port = relay_port
        self.extra_main = extra_main
        # tls: {"cert", "key", "ca"} offers STARTTLS on port and adds smtps_port (implicit TLS,
        # wrapper mode) and ccert_port (TLS required, with a client certificate the CA signed).
        self.tls = tls
        self.smtps_port = self.ccert_port = None
        self.port = None
        self.master_pid = None

    def maildir(self, user):
        return self.store.maildir(user)

    def messages(self, user, folder=None):
        return self.store.messages(user, folder)

    def wait_for_messages(self, user, count, timeout=10.0, folder=None):
        return self.store.wait_for_messages(user, count, timeout, folder)

    def deferred_count(self):
        """Messages waiting in the queue (e.g. those for ETRN_DOMAIN)."""
        total = 0
        for sub in ("deferred", "active", "incoming"):
            for _, _, files in os.walk(os.path.join(self.queue_dir, sub)):
                total += len(files)
        return total

    def _postfix(self, *args, timeout=60):
        return subprocess.run([self.paths["postfix"], "-c", self.conf_dir, *args],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)

    def _write_config(self):
        vmailbox = os.path.join(self.conf_dir, "vmailbox")
        _write(vmailbox, "".join("%s@%s %s/Maildir/\n" % (u, domain, u)
                                 for u in self.users for domain in (DOMAIN, ETRN_DOMAIN)))
        transport = os.path.join(self.conf_dir, "transport")
        _write(transport, "%s held:\n" % ETRN_DOMAIN)
        if self.dovecot is not None:
            sasl = ("smtpd_sasl_auth_enable = yes\n"
                    "smtpd_sasl_type = dovecot\n"
                    f"smtpd_sasl_path = {self.dovecot.auth_socket}\n"
                    "smtpd_sasl_security_options = noanonymous\n"
                    "smtpd_tls_auth_only = no\n"
                    "broken_sasl_auth_clients = yes\n")
        else:
            sasl = "smtpd_sasl_auth_enable = no\n"
        if self.relay_port is None:
            # Only the fixture's own domains: nothing is accepted that would have to leave.
            relaying = "reject_unauth_destination"
        else:
            trusted = "" if self.auth_required else "permit_mynetworks, "
            relaying = trusted + "permit_sasl_authenticated, reject_unauth_destination"
        senders = "permit_sasl_authenticated, reject" if self.auth_required else "permit"
        if self.relay_port is not None:
            outside = f"default_transport = smtp\nrelayhost = [127.0.0.1]:{int(self.relay_port)}\n"
        else:
            outside = "default_transport = error:5.7.1 this test server delivers no outside mail\n"
        tls_main = ""
        if self.tls:
            tls_main = ("smtpd_tls_cert_file = %s\nsmtpd_tls_key_file = %s\nsmtpd_tls_CAfile = %s\n"
                        "smtpd_tls_security_level = may\nsmtpd_tls_loglevel = 1\n"
                        % (self.tls["cert"], self.tls["key"], self.tls["ca"]))
        _write(os.path.join(self.conf_dir, "main.cf"), f"""\
# Private test instance: loopback only, Maildir delivery for {DOMAIN}, nothing leaves the machine.
compatibility_level = 3.6
queue_directory = {self.queue_dir}
data_directory = {self.data_dir}
mail_owner = postfix
setgid_group = postdrop
maillog_file = {self.log_path}
maillog_file_prefixes = {self.dir}
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = mx.{DOMAIN}
mydomain = {DOMAIN}
myorigin = {DOMAIN}
mydestination =
local_recipient_maps =
alias_maps =
alias_database =
mynetworks = 127.0.0.0/8
smtpd_banner = $myhostname ESMTP zelkor test server
biff = no
append_dot_mydomain = no
smtp_dns_support_level = disabled
smtpd_peername_lookup = no
relay_domains = {ETRN_DOMAIN}
relay_recipient_maps = texthash:{vmailbox}
fast_flush_domains = $relay_domains
defer_transports = held
transport_maps = texthash:{transport}
virtual_mailbox_domains = {DOMAIN}
virtual_mailbox_base = {self.store.base}
virtual_mailbox_maps = texthash:{vmailbox}
virtual_uid_maps = static:{self.uid}
virtual_gid_maps = static:{self.gid}
virtual_minimum_uid = {self.uid}
smtpd_relay_restrictions = {relaying}
smtpd_recipient_restrictions = {senders}
{sasl}{outside}relay_transport = $default_transport
message_size_limit = 104857600
virtual_mailbox_limit = 0
mailbox_size_limit = 0
smtpd_error_sleep_time = 0
smtpd_soft_error_limit = 1000
smtpd_hard_error_limit = 1000
smtpd_client_connection_rate_limit = 0
anvil_rate_time_unit = 60s
queue_run_delay = 1s
minimal_backoff_time = 1s
maximal_backoff_time = 2s
maximal_queue_lifetime = 1h
bounce_queue_lifetime = 1h
delay_warning_time = 0
{tls_main}{self.extra_main}
""")
        master = _MASTER_CF.format(listen="127.0.0.1:%d" % self.port)
        if self.tls:
            # smtpd takes its TLS randomness and session cache from tlsmgr: without it no TLS.
            master += "tlsmgr    unix  -       -       n       1000?   1       tlsmgr\n"
            master += ("127.0.0.1:%d inet n - n - - smtpd -o smtpd_tls_wrappermode=yes "
                       "-o smtpd_tls_security_level=encrypt\n" % self.smtps_port)
            master += ("127.0.0.1:%d inet n - n - - smtpd -o smtpd_tls_security_level=encrypt "
                       "-o smtpd_tls_ask_ccert=yes -o smtpd_tls_req_ccert=yes\n" % self.ccert_port)
        _write(os.path.join(self.conf_dir, "master.cf"), master)

    def _read_master_pid(self):
        try:
            with open(os.path.join(self.queue_dir, "pid", "master.pid")) as f:
                return int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            return None

    def _try_start(self):
        self.port = pick_port()
        if self.tls:
            self.smtps_port = pick_port()
            while self.smtps_port == self.port:
                self.smtps_port = pick_port()
            self.ccert_port = pick_port()
            while self.ccert_port in (self.port, self.smtps_port):
                self.ccert_port = pick_port()
        self._write_config()
        started = self._postfix("start")
        self.master_pid = self._read_master_pid()
        if started.returncode != 0 or self.master_pid is None:
            return (started.stdout + started.stderr).decode(errors="replace") + _tail(self.log_path)
        if wait_for_greetings([(self.port, b"220 ")], lambda: _pid_alive(self.master_pid),
                              START_TIMEOUT):
            return None
        return _tail(self.log_path)

    def flush(self):
        """Asks the queue manager to try the deferred mail again at once (postqueue -f)."""
        postqueue = find_binary("postqueue")
        if postqueue:
            subprocess.run([postqueue, "-c", self.conf_dir, "-f"], capture_output=True, timeout=30)

    def _group(self):
        return self.master_pid

    def _stop(self):
        pid = self.master_pid or self._read_master_pid()
        if pid is None:
            return
        if _pid_alive(pid):
            self._postfix("stop", timeout=STOP_TIMEOUT * 2)
            # The master leads its own process group and takes its children with it; whatever
            # is still there after the time-out is ended by signal.
            if not _wait_until(lambda: not group_members(pid), STOP_TIMEOUT):
                _stop_group(pid)
        self.master_pid = None

    def stop(self):
        super().stop()
        if self._short_dir:
            shutil.rmtree(self._short_dir, ignore_errors=True)
            self._short_dir = None


class SmtpSink(_ProcessServer):
    """Postfix's smtp-sink on 127.0.0.1:port: answers every command with success and throws the
    mail away, or with dump=True keeps each transaction in a file (messages() returns them; a
    transaction is complete once its client has had the reply to the final dot).
    options: more smtp-sink flags, e.g. ["-c"] or ["-w", "1"]."""

    name = "smtp-sink"

    def __init__(self, tmpdir, dump=False, backlog=256, options=()):
        self.paths = require_binaries("smtp-sink")
        self.uid, self.gid = ensure_mail_user()
        self.dir = _make_reachable(os.path.join(tmpdir, "smtp-sink"))
        os.chown(self.dir, self.uid, self.gid)
        self.dump = dump
        self.backlog = backlog
        self.options = list(options)
        self.port = None

    def _try_start(self):
        self.port = pick_port()
        args = [self.paths["smtp-sink"], "-u", MAIL_USER, *self.options]
        if self.dump:
            args += ["-d", os.path.join(self.dir, "%Y%m%d%H%M%S.")]
        args += ["127.0.0.1:%d" % self.port, str(self.backlog)]
        stderr_path = os.path.join(self.dir, "stderr.log")
        self._spawn(args, stderr_path)
        if wait_for_greetings([(self.port, b"220 ")], self._alive, START_TIMEOUT):
            return None
        return _tail(stderr_path)

    def messages(self):
        """The dumped transactions (envelope lines, then the message), oldest first."""
        result = []
        paths = [os.path.join(self.dir, n) for n in os.listdir(self.dir) if n != "stderr.log"]
        for path in sorted(paths, key=lambda p: (os.stat(p).st_mtime_ns, p)):
            with open(path, "rb") as f:
                result.append(f.read())
        return result

    def wait_for_messages(self, count, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            found = self.messages()
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                raise AssertionError("smtp-sink kept %d transaction(s) after %.1f s, wanted %d" %
                                     (len(found), timeout, count))
            time.sleep(0.05)
