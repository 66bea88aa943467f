"""Direct delivery: zelkor asks a real name server (NSD, dns_server.py) for the mail exchanger of
the recipient's domain and delivers to it, falling back along the preferences; every way round
the retry loops ends with its failure line and exit code 1.

The exchangers are small SMTP stand-ins on the loopback addresses the zone names (one port for
all of them, which zelkor's -port: gives): they answer every command and record what came, so
that a test can tell which exchanger got the message."""
import asyncio
import os
import random
import socket
import threading
import time
import unittest

import dns_server
from dns_server import A_ONLY, APEX_MX, IDN_MX, MX10, MX20, MX30
from zelkor_run import ZelkorCase

RUN_TIMEOUT = 60


def pick_port(addresses):
    """A port that is free on every one of the addresses."""
    for _ in range(50):
        port = random.randint(20000, 32000)
        try:
            for address in addresses:
                with socket.socket() as probe:
                    probe.bind((address, port))
        except OSError:
            continue
        return port
    raise RuntimeError("no port free on %s" % ", ".join(addresses))


class SmtpStandIn:
    """Answers SMTP on each address at one port, in a thread of its own; sessions[address] lists
    the sessions there, each a dict with the command lines and the message data."""

    def __init__(self, addresses, port):
        self.addresses = list(addresses)
        self.port = port
        self.sessions = {a: [] for a in self.addresses}
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.ready = threading.Event()
        self.servers = []

    def __enter__(self):
        self.thread.start()
        if not self.ready.wait(10):
            raise RuntimeError("SMTP stand-in did not start")
        return self

    def __exit__(self, *exc):
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)
        return False

    def _run(self):
        asyncio.set_event_loop(self.loop)
        for address in self.addresses:
            handler = lambda r, w, a=address: self._session(a, r, w)
            self.servers.append(self.loop.run_until_complete(
                asyncio.start_server(handler, address, self.port)))
        self.ready.set()
        self.loop.run_forever()
        for server in self.servers:
            server.close()
        self.loop.close()

    async def _session(self, address, reader, writer):
        session = {"commands": [], "data": b""}
        self.sessions[address].append(session)

        async def reply(text):
            writer.write(text.encode() + b"\r\n")
            await writer.drain()

        try:
            await reply("220 standin.zelkor.test ESMTP")
            while True:
                line = await asyncio.wait_for(reader.readline(), 30)
                if not line:
                    break
                command = line.decode(errors="replace").rstrip("\r\n")
                session["commands"].append(command)
                verb = command[:4].upper()
                if verb in ("EHLO", "HELO"):
                    await reply("250 standin.zelkor.test")
                elif verb == "DATA":
                    await reply("354 go ahead")
                    while True:
                        data_line = await asyncio.wait_for(reader.readline(), 30)
                        if not data_line or data_line == b".\r\n":
                            break
                        session["data"] += data_line
                    await reply("250 queued")
                elif verb == "QUIT":
                    await reply("221 bye")
                    break
                elif verb in ("MAIL", "RCPT", "RSET", "NOOP"):
                    await reply("250 ok")
                else:
                    await reply("500 unknown")
        except (asyncio.TimeoutError, ConnectionError):
            pass
        finally:
            writer.close()

    def commands(self, address):
        return [c for s in self.sessions[address] for c in s["commands"]]


class DnsCase(ZelkorCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = __import__("tempfile").mkdtemp(prefix="zelkor-dns-")
        cls.ns = dns_server.NameServer(cls.tmp)
        cls.ns.start()

    @classmethod
    def tearDownClass(cls):
        cls.ns.stop()
        __import__("shutil").rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.env["ZELKOR_RESOLV_CONF"] = self.write("resolv.conf", "nameserver %s\n" % self.ns.address)

    def zelkor(self, *args):
        began = time.monotonic()
        result = self.run_zelkor(*args, timeout=RUN_TIMEOUT)
        self.elapsed = time.monotonic() - began
        return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")

    def send_args(self, to, port, *extra):
        return ("-mx", "-from:sender@zelkor.test", "-to:" + to, "-s:Direct", "-msg:Hello exchanger",
                "-port:%d" % port, *extra)


class ExchangerTests(DnsCase):
    def test_probe_stops_after_rcpt_at_the_lowest_preference(self):
        port = pick_port([MX10, MX20, MX30])
        with SmtpStandIn([MX10, MX20, MX30], port) as smtp:
            code, out, err = self.zelkor("-probe:user@mx.zelkor.test", "-port:%d" % port)
        self.assertEqual(code, 0, err)
        # No -host: the name server comes from the resolver configuration.
        self.assertIn("[%s] MX/A server (10) = '%s'\n" % (self.ns.address, MX10), out)
        commands = smtp.commands(MX10)
        self.assertIn("RCPT TO:<user@mx.zelkor.test>", commands)
        self.assertNotIn("DATA", commands)
        self.assertEqual(smtp.sessions[MX20] + smtp.sessions[MX30], [])

    def test_mx_option_delivers_a_message_to_the_lowest_preference(self):
        port = pick_port([MX10, MX20])
        with SmtpStandIn([MX10, MX20], port) as smtp:
            code, out, err = self.zelkor(*self.send_args("user@mx.zelkor.test", port, "-host:" + self.ns.address))
        self.assertEqual(code, 0, err)
        self.assertIn("MX/A server (10) = '%s'" % MX10, out)
        self.assertIn("Sent ", out)
        [session] = [s for s in smtp.sessions[MX10] if s["data"]]
        self.assertIn(b"Hello exchanger", session["data"])
        self.assertIn(b"Subject: Direct", session["data"])
        self.assertEqual(smtp.sessions[MX20], [])

    def test_refused_exchanger_falls_back_to_the_next_preference(self):
        port = pick_port([MX10, MX20, MX30])
        with SmtpStandIn([MX20, MX30], port) as smtp:
            code, out, err = self.zelkor(*self.send_args("user@mx.zelkor.test", port))
        self.assertEqual(code, 0, err)
        self.assertIn("Could not connect to server: %s:%d, error= -10061" % (MX10, port), err)
        self.assertIn("MX/A server (10) = '%s'" % MX10, out)
        self.assertIn("MX/A server (20) = '%s'" % MX20, out)
        self.assertTrue(any(s["data"] for s in smtp.sessions[MX20]))
        self.assertEqual(smtp.sessions[MX30], [])

    def test_domain_with_only_an_address_record(self):
        port = pick_port([A_ONLY])
        with SmtpStandIn([A_ONLY], port) as smtp:
            code, out, err = self.zelkor(*self.send_args("user@aonly.zelkor.test", port))
        self.assertEqual(code, 0, err)
        self.assertIn("MX/A server (65535) = '%s'" % A_ONLY, out)
        self.assertTrue(any(s["data"] for s in smtp.sessions[A_ONLY]))

    def test_dotted_numeric_domain_needs_no_name_server(self):
        port = pick_port([MX10])
        with SmtpStandIn([MX10], port) as smtp:
            # The name server named here doesn't exist: it must not be asked.
            code, out, err = self.zelkor("-probe:postmaster@%s" % MX10, "-host:127.0.53.9", "-port:%d" % port)
        self.assertEqual(code, 0, err)
        self.assertNotIn("MX/A server", out)
        self.assertIn("RCPT TO:<postmaster@%s>" % MX10, smtp.commands(MX10))

    def test_compressed_answers_assemble_to_the_full_names(self):
        # Exchangers under .invalid are never reached, so each is tried and the next one taken.
        code, out, err = self.zelkor("-v", "-probe:user@packed.zelkor.invalid", "-port:%d" % pick_port([MX10]))
        self.assertEqual(code, 1)
        for pref, name in ((10, "a.mx"), (20, "b.mx"), (30, "c.b.mx")):
            self.assertIn("MX/A server (%d) = '%s.packed.zelkor.invalid'" % (pref, name), out)
        self.assertIn("Got rs_offset: ", out)  # the names did come compressed
        self.assertTrue(err.endswith("Could not get MX: packed.zelkor.invalid:, error= 1\n"), err)


class DelegationTests(DnsCase):
    """A real delegation: the name server asked holds only the parent zone and answers for the
    child with a referral; the child's exchangers are known only to the child's own name server,
    a second NSD. zelkor must follow the referral and pick the exchangers there in order."""

    PARENT, CHILD = "127.0.55.1", "127.0.55.2"
    CHILD_MX = ("127.0.54.50", "127.0.54.51")
    ZONES = {
        PARENT: {"parent.zelkor.test": f"""$ORIGIN parent.zelkor.test.
$TTL 300
@            SOA   ns.parent.zelkor.test. hostmaster.parent.zelkor.test. 1 3600 600 86400 300
@            NS    {PARENT}.
child        NS    {CHILD}.
"""},
        CHILD: {"child.parent.zelkor.test": f"""$ORIGIN child.parent.zelkor.test.
$TTL 300
@            SOA   ns.child.parent.zelkor.test. hostmaster.child.parent.zelkor.test. 1 3600 600 86400 300
@            NS    {CHILD}.
@            MX    20 {CHILD_MX[1]}.
@            MX    10 {CHILD_MX[0]}.
"""},
    }

    @classmethod
    def setUpClass(cls):
        cls.tmp = __import__("tempfile").mkdtemp(prefix="zelkor-dns-")
        cls.servers = []
        try:
            for address, zones in cls.ZONES.items():
                server = dns_server.NameServer(os.path.join(cls.tmp, address), addresses=(address,), zones=zones)
                server.start()
                cls.servers.append(server)
        except BaseException:
            cls.tearDownClass()
            raise
        cls.ns = cls.servers[0]  # the resolver configuration names the parent's server

    @classmethod
    def tearDownClass(cls):
        for server in reversed(cls.servers):
            server.stop()
        __import__("shutil").rmtree(cls.tmp, ignore_errors=True)

    def test_referral_leads_to_the_childs_server_and_its_exchangers_in_order(self):
        port = pick_port(list(self.CHILD_MX))
        with SmtpStandIn([self.CHILD_MX[1]], port) as smtp:  # the exchanger of preference 10 refuses
            code, out, err = self.zelkor(*self.send_args("user@child.parent.zelkor.test", port))
        self.assertEqual(code, 0, err)
        self.assertIn("[%s] MX/A server (10) = '%s'\n" % (self.CHILD, self.CHILD_MX[0]), out)
        self.assertIn("Could not connect to server: %s:%d, error= -10061" % (self.CHILD_MX[0], port), err)
        self.assertIn("[%s] MX/A server (20) = '%s'\n" % (self.CHILD, self.CHILD_MX[1]), out)
        [session] = [s for s in smtp.sessions[self.CHILD_MX[1]] if s["data"]]
        self.assertIn(b"Hello exchanger", session["data"])


class FailureTests(DnsCase):
    def assert_ends(self, code, err, last_line):
        self.assertEqual(code, 1, err)
        self.assertTrue(err.endswith(last_line + "\n"), err)
        self.assertLess(self.elapsed, 30)

    def test_name_error(self):
        code, out, err = self.zelkor(*self.send_args("user@nosuch.zelkor.test", 2525))
        self.assert_ends(code, err, "Could not get MX: nosuch.zelkor.test:, error= 1")
        self.assertNotIn("Sent ", out)

    def test_domain_without_exchanger_or_address(self):
        code, out, err = self.zelkor(*self.send_args("user@txtonly.zelkor.test", 2525))
        self.assert_ends(code, err, "Could not get MX: txtonly.zelkor.test:, error= 1")

    def test_unreachable_name_server(self):
        code, out, err = self.zelkor(*self.send_args("user@mx.zelkor.test", 2525, "-host:127.0.53.9"))
        self.assert_ends(code, err, "Could not connect to Domain Name Server: 127.0.53.9, error= -10061")

    def test_every_exchanger_refusing_ends_after_the_last(self):
        port = pick_port([MX10, MX20, MX30])
        code, out, err = self.zelkor(*self.send_args("user@mx.zelkor.test", port, "-retries:1"))
        self.assert_ends(code, err, "Could not get MX: mx.zelkor.test:, error= 1")
        for address in (MX10, MX20, MX30):
            self.assertEqual(err.count("Could not connect to server: %s:%d" % (address, port)), 1, err)

    def test_domain_name_server_naming_itself_ends(self):
        # zelkor.test's exchangers refuse; its NS record names the second address of the same
        # server, which is asked once and then names itself again.
        port = pick_port(list(APEX_MX))
        code, out, err = self.zelkor(*self.send_args("user@zelkor.test", port, "-v"))
        self.assert_ends(code, err, "Could not get MX: zelkor.test:, error= 1")
        # The NS fall-back asked the first server and then the one it named, once each.
        self.assertEqual(out.count("Query for (NS) 'zelkor.test'"), 2, out)
        self.assertIn("[%s] MX/A server (10) = '%s'" % (self.ns.address, APEX_MX[0]), out)
        self.assertIn("[%s] MX/A server (20) = '%s'" % (self.ns.address, APEX_MX[1]), out)
        self.assertEqual(err.count("Could not connect to server: "), 2, err)

    def test_unreachable_dotted_domain_and_address_record_are_tried_once(self):
        port = pick_port([MX30, A_ONLY])
        for to, host in (("user@%s" % MX30, MX30), ("user@aonly.zelkor.test", A_ONLY)):
            with self.subTest(to=to):
                code, out, err = self.zelkor(*self.send_args(to, port, "-retries:2"))
                self.assert_ends(code, err, "Could not connect to server: %s:%d, error= -10061" % (host, port))
                self.assertEqual(err.count("Could not connect to server: "), 1, err)


class InternationalDomainTests(DnsCase):
    """A recipient domain in UTF-8 is looked up, greeted and addressed by its A-label form."""

    def test_direct_delivery_to_an_international_domain(self):
        port = pick_port([IDN_MX])
        with SmtpStandIn([IDN_MX], port) as smtp:
            code, out, err = self.zelkor(*self.send_args("user@b\u00fccher.zelkor.test", port, "-v"))
        self.assertEqual(code, 0, err)
        self.assertIn("Query for (MX) 'xn--bcher-kva.zelkor.test'", out)
        self.assertIn("MX/A server (10) = '%s'" % IDN_MX, out)
        commands = smtp.commands(IDN_MX)
        self.assertIn("RCPT TO:<user@xn--bcher-kva.zelkor.test>", commands)
        [session] = [s for s in smtp.sessions[IDN_MX] if s["data"]]
        self.assertIn(b"To: user@xn--bcher-kva.zelkor.test\r\n", session["data"])

    def test_a_domain_that_idna_refuses_is_not_looked_up(self):
        code, out, err = self.zelkor(*self.send_args("user@x\u2488y.zelkor.test", pick_port([IDN_MX]), "-v"))
        self.assertEqual(code, 1)
        self.assertIn("Invalid international domain name: x\u2488y.zelkor.test (", err)
        self.assertNotIn("Query for", out)


if __name__ == "__main__":
    unittest.main()
