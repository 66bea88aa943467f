"""The program entry and run cycle, seen from outside: usage, exit codes, logging, zelkor.txt,
dial-up commands, repeats and the base64 utilities."""
import os
import signal
import subprocess
import time
import unittest

from zelkor_run import ZELKOR, ZelkorCase

USAGE = (
    "Usage: zelkor [-host:server] [-port:service] [-news [-noarchive]] [-to:address | "
    "-tolist:filename] [-cc:address | -cclist:filename]  [-bcc:address | -bcclist:filename] "
    "-from:address [-repltyto:address] [-verify] [-s:subject] [-import|-t] [-ns] "
    "[-file:filename] [-rm] [-nomsg | -msg:text] [-html [-alt]] [-config] [-a:filename ...] "
    "[-dir:dirname]\n"
    "Usage: zelkor [-host:server] [-port:service] [-imap [-mbox:name]] -user:userid "
    "-pass:password [-file:filename [-extract:[path]] [-msg:nbr] [-exec:cmd] [-br] [-rm]\n"
    "Usage: zelkor [-connect:string | -disconnect:string] [-noop] [options...]\n")


class Entry(ZelkorCase):
    def test_usage_without_arguments(self):
        r = self.run_zelkor()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode(), USAGE)
        self.assertEqual(r.stderr, b"")

    def test_noop_and_rmfile(self):
        victim = self.write("victim.txt", "x")
        r = self.run_zelkor("-noop", "-rmfile:" + victim)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(victim))
        self.assertEqual(r.stdout + r.stderr, b"")

    def test_cgi_environment_checks(self):
        env = dict(self.env, GATEWAY_INTERFACE="CGI/1.1")
        r = self.run_zelkor("-noop", env=env)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"\r\nMust use -cgi option to run in CGI mode\n")
        # Under a web server the arguments are the query's: none acts as a command-line option.
        kept = self.write("kept.txt", "x")
        r = self.run_zelkor("-noop", "-rmfile:" + kept, env=env)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(os.path.exists(kept), "a web request removed a file")
        victim = self.write("victim.txt", "x")
        r = self.run_zelkor("-cgi", "-rmfile:" + victim)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, b"Can't use -cgi option in non-CGI mode\n")
        self.assertFalse(os.path.exists(victim), "the end-of-cycle clean-up runs after a failure")

    def test_log_takes_over_both_streams(self):
        closed = ("-host:127.0.0.1", "-port:1", "-from:me@example.org", "-to:you@example.org", "-msg:x")
        r = self.run_zelkor("-log:run.log", *closed)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout + r.stderr, b"", "nothing reaches the console")
        self.assertIn("Could not connect to server: 127.0.0.1:1", self.read("run.log"))
        self.run_zelkor("-log:run.log", *closed)
        self.assertEqual(self.read("run.log").count("Could not"), 2, "the log is appended to")

    def test_config_keywords_override_options(self):
        self.write("zelkor.txt", "LOG from-file.log\nNONOOP\n")
        victim = self.write("victim.txt", "x")
        r = self.run_zelkor("-config", "-log:from-option.log", "-noop", "-rmfile:" + victim,
                            "-from:me@example.org")
        self.assertEqual(r.returncode, 1, "NONOOP in the file undid -noop: the mail run failed")
        self.assertFalse(os.path.exists(self.path("from-option.log")))
        self.assertEqual(self.read("from-file.log"), "Missing to address\n")
        self.assertFalse(os.path.exists(victim))

    def test_config_file_ignored_without_config_option(self):
        self.write("zelkor.txt", "NONOOP\n")
        r = self.run_zelkor("-noop")
        self.assertEqual(r.returncode, 0)

    def test_last_config_line_without_line_end_is_not_read(self):
        self.write("zelkor.txt", "NOOP\nNONOOP")
        r = self.run_zelkor("-config")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_dialup_commands_run_through_the_shell(self):
        self.write("zelkor.txt", "DIALER echo dial\n")
        r = self.run_zelkor("-noop", "-connect:up", "-disconnect:down")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"dial up\ndial down\n")

    def test_repeat_runs_every_cycle_until_stopped(self):
        self.write("zelkor.txt", "DIALER echo\n")
        proc = subprocess.Popen([ZELKOR, "-noop", "-severy:1", "-connect:cycle"], cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        try:
            time.sleep(3.5)
        finally:
            proc.send_signal(signal.SIGTERM)
            out, _ = proc.communicate(timeout=10)
        self.assertGreaterEqual(out.count(b"cycle\n"), 2)
        self.assertLessEqual(out.count(b"cycle\n"), 5)

    def test_huge_argument_and_huge_config_line(self):
        self.write("zelkor.txt", "SUBJECT " + "x" * 10000 + "\nNOOP\n")
        r = self.run_zelkor("-config", "-s:" + "y" * 100000)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_tolist_file_that_is_missing_empties_the_recipients(self):
        r = self.run_zelkor("-from:me@example.org", "-to:you@example.org",
                            "-tolist:" + self.path("absent.txt"))
        self.assertEqual(r.returncode, 1)


class Base64(ZelkorCase):
    def test_round_trip_of_binary_data(self):
        for size in (0, 1, 2, 3, 53, 54, 55, 1024, 1025, 300000):
            data = os.urandom(size)
            enc = self.run_zelkor("-encode:base64", stdin=data)
            self.assertEqual(enc.returncode, 0)
            lines = enc.stdout.split(b"\r\n")
            self.assertTrue(all(len(l) <= 72 for l in lines))
            if size:
                self.assertTrue(enc.stdout.endswith(b"\r\n"))
            dec = self.run_zelkor("-decode:base64", stdin=enc.stdout)
            self.assertEqual(dec.returncode, 0)
            self.assertEqual(dec.stdout, data, size)

    def test_wrap_width(self):
        enc = self.run_zelkor("-encode:base64", "-wrap:76", stdin=os.urandom(1000))
        self.assertEqual(len(enc.stdout.split(b"\r\n")[0]), 76)

    def test_known_vector_and_truncated_input(self):
        enc = self.run_zelkor("-encode:base64", stdin=b"foobar")
        self.assertEqual(enc.stdout, b"Zm9vYmFy\r\n")
        dec = self.run_zelkor("-decode:base64", stdin=b"Zm9vYm")
        self.assertEqual(dec.returncode, 0)
        self.assertEqual(dec.stdout, b"foob")
        dec = self.run_zelkor("-decode:base64", stdin=b"Zm9v\r\n!!*#- ==\nYmFy")
        self.assertEqual(dec.stdout, b"foobar")


if __name__ == "__main__":
    unittest.main()
