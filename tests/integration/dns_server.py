"""A private authoritative name server for the integration tests: NSD, serving test zones over TCP
on port 53 of dedicated loopback addresses (zelkor always asks port 53 of a name server).

    with dns_server.NameServer(tmpdir) as ns:
        ...zelkor -probe:user@mx.zelkor.test -host:%s ... % ns.address

The zones (ZONES below) hold what the tests need: a domain with exchangers at preferences 10, 20
and 30, a domain with only an address record, names that don't exist, and answers whose names
the server compresses (pointers to pointers included). Exchangers that the tests connect to are
named by dotted numeric names (127.0.54.N.), so that zelkor reaches them without asking any other
resolver; names under zelkor.invalid are never looked up elsewhere either (RFC 6761), so a failed
connection to them stays on this machine.

The server needs root (port 53) and Debian's nsd; without them the fixture raises
unittest.SkipTest. An address that is already taken makes it fail with a clear RuntimeError.
On leaving, only the process group this fixture started is stopped.
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest

from servers import _Watchdog

ADDRESS = "127.0.53.1"         # the name server the tests ask
SECOND_ADDRESS = "127.0.53.2"  # the same server under the name the zelkor.test NS record gives
PORT = 53
START_TIMEOUT = 15.0
STOP_TIMEOUT = 10.0

# Exchanger addresses of the zones; the tests put SMTP listeners on them (or leave them refusing).
MX10, MX20, MX30 = "127.0.54.10", "127.0.54.20", "127.0.54.30"
A_ONLY = "127.0.54.40"
APEX_MX = ("127.0.54.11", "127.0.54.12")  # exchangers of zelkor.test itself; nobody listens there
IDN_MX = "127.0.54.50"  # the exchanger of b\u00fccher.zelkor.test, served by its A-label name

ZONES = {
    "zelkor.test": f"""$ORIGIN zelkor.test.
$TTL 300
@            SOA   ns.zelkor.test. hostmaster.zelkor.test. 1 3600 600 86400 300
@            NS    {SECOND_ADDRESS}.
@            MX    10 {APEX_MX[0]}.
@            MX    20 {APEX_MX[1]}.
; three exchangers, listed out of order
mx           MX    20 {MX20}.
mx           MX    30 {MX30}.
mx           MX    10 {MX10}.
; no MX: the resolver falls back to the address
aonly        A     {A_ONLY}
; a name that exists with other data only: no MX, no address
txtonly      TXT   "nothing to deliver to"
; an international domain, bücher.zelkor.test, as DNS knows it: its A-label form
xn--bcher-kva MX   10 {IDN_MX}.
""",
    "zelkor.invalid": """$ORIGIN zelkor.invalid.
$TTL 300
@            SOA   ns.zelkor.invalid. hostmaster.zelkor.invalid. 1 3600 600 86400 300
@            NS    ns.zelkor.invalid.
ns           A     127.0.53.1
; the exchange names share suffixes with the question and with each other, so the answer
; carries pointers, and pointers to pointers
packed       MX    10 a.mx.packed.zelkor.invalid.
packed       MX    20 b.mx.packed.zelkor.invalid.
packed       MX    30 c.b.mx.packed.zelkor.invalid.
""",
}


def find_nsd():
    for candidate in (shutil.which("nsd"), "/usr/sbin/nsd"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def dns_query(address, name, qtype, timeout=2.0, port=PORT):
    """One query over TCP: (rcode, answer count, response bytes). Raises OSError when the server
    doesn't answer."""
    labels = b"".join(bytes([len(p)]) + p.encode() for p in name.rstrip(".").split(".")) + b"\0"
    message = struct.pack(">HHHHHH", 0x5a5a, 0x0100, 1, 0, 0, 0) + labels + struct.pack(">HH", qtype, 1)
    with socket.create_connection((address, port), timeout=timeout) as conn:
        conn.sendall(struct.pack(">H", len(message)) + message)
        data = b""
        while len(data) < 2 or len(data) < 2 + struct.unpack(">H", data[:2])[0]:
            chunk = conn.recv(4096)
            if not chunk:
                raise OSError("name server closed the connection")
            data += chunk
    body = data[2:]
    return body[3] & 15, struct.unpack(">H", body[6:8])[0], body


def _address_free(address):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind((address, PORT))
        except OSError:
            return False
    return True


class NameServer:
    """NSD on ADDRESS:53 and SECOND_ADDRESS:53, serving ZONES from a folder of its own."""

    def __init__(self, tmpdir, addresses=(ADDRESS, SECOND_ADDRESS), zones=None):
        self.dir = os.path.join(tmpdir, "nsd")
        self.addresses = tuple(addresses)
        self.address = self.addresses[0]
        self.zones = dict(ZONES if zones is None else zones)
        self.process = None
        self.watchdog = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def _write_config(self):
        os.makedirs(self.dir, exist_ok=True)
        lines = ["server:"]
        lines += ["    ip-address: %s@%d" % (a, PORT) for a in self.addresses]
        lines += [
            "    do-ip6: no",
            "    username: \"\"",
            "    chroot: \"\"",
            "    zonesdir: \"%s\"" % self.dir,
            "    pidfile: \"%s/nsd.pid\"" % self.dir,
            "    database: \"\"",
            "    zonelistfile: \"%s/zone.list\"" % self.dir,
            "    xfrdfile: \"%s/xfrd.state\"" % self.dir,
            "    xfrdir: \"%s\"" % self.dir,
            "    logfile: \"%s/nsd.log\"" % self.dir,
            "    server-count: 1",
            "    tcp-count: 32",
            "    verbosity: 1",
            "    hide-version: yes",
            "remote-control:",
            "    control-enable: no",
        ]
        for name, text in self.zones.items():
            path = os.path.join(self.dir, name + ".zone")
            with open(path, "w") as f:
                f.write(text)
            lines += ["zone:", "    name: %s" % name, "    zonefile: \"%s\"" % path]
        self.config = os.path.join(self.dir, "nsd.conf")
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")

    def log(self):
        try:
            with open(os.path.join(self.dir, "nsd.log")) as f:
                return f.read()
        except OSError:
            return ""

    def start(self):
        nsd = find_nsd()
        if nsd is None:
            raise unittest.SkipTest("nsd is not installed (run scripts/install-deps.sh)")
        if os.geteuid() != 0:
            raise unittest.SkipTest("the private name server listens on port 53 and must start as root")
        busy = [a for a in self.addresses if not _address_free(a)]
        if busy:
            raise RuntimeError("the DNS fixture needs port 53 of %s, which is already in use" % ", ".join(busy))
        self._write_config()
        self.process = subprocess.Popen([nsd, "-d", "-c", self.config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.watchdog = _Watchdog(self.process.pid)
        deadline = time.monotonic() + START_TIMEOUT
        first_zone = next(iter(self.zones))
        while True:
            if self.process.poll() is not None:
                error = self.process.stderr.read().decode(errors="replace")
                self.stop()
                raise RuntimeError("nsd ended at start:\n%s%s" % (error, self.log()))
            try:
                if all(dns_query(a, first_zone, 6, timeout=1.0)[0] == 0 for a in self.addresses):
                    return
            except OSError:
                pass
            if time.monotonic() > deadline:
                log = self.log()
                self.stop()
                raise RuntimeError("nsd did not answer within %.0f s:\n%s" % (START_TIMEOUT, log))
            time.sleep(0.1)

    def stop(self):
        if self.process is not None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(self.process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.process.wait()
            # nsd's own children (server and xfrd) share its group; wait until they are gone too.
            deadline = time.monotonic() + STOP_TIMEOUT
            while time.monotonic() < deadline:
                try:
                    os.killpg(self.process.pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            self.process.stderr.close()
            self.process = None
        if self.watchdog is not None:
            self.watchdog.release()
            self.watchdog = None
