"""Test certificates, made with the openssl command when a test starts: a private certificate
authority and, signed by it, a server certificate for localhost and 127.0.0.1 (valid), one that
expired long ago, one for another host name, and a client certificate; beside them a self-signed
server certificate. Each server certificate's key is in a file of its own (.key beside the .pem);
the client certificate holds its key in the same file, as "-cert:" takes it."""
import os
import shutil
import subprocess
import unittest

_CA_CONFIG = """\
[ ca ]
default_ca = testca
[ testca ]
database = {dir}/index.txt
new_certs_dir = {dir}
serial = {dir}/serial
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
[ anything ]
commonName = supplied
"""

LOCAL_NAMES = "subjectAltName=DNS:localhost,IP:127.0.0.1"


class TestCertificates:
    """Files under folder: ca.pem; valid.pem, expired.pem, wronghost.pem, selfsigned.pem (each with
    its .key); client.pem (certificate and key). fingerprint(name) gives the SHA-256 of one."""

    def __init__(self, folder):
        self.openssl = shutil.which("openssl")
        if not self.openssl:
            raise unittest.SkipTest("the openssl command is missing (package openssl)")
        self.dir = folder
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        with open(os.path.join(folder, "index.txt"), "w"):
            pass
        with open(os.path.join(folder, "serial"), "w") as f:
            f.write("1000\n")
        self.config = os.path.join(folder, "ca.cnf")
        with open(self.config, "w") as f:
            f.write(_CA_CONFIG.format(dir=folder))
        self.ca = self.path("ca.pem")
        self._run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.path("ca.key"),
                  "-out", self.ca, "-days", "30", "-subj", "/CN=zelkor test CA")
        self._signed("valid", "localhost", LOCAL_NAMES)
        self._signed("expired", "localhost", LOCAL_NAMES,
                     dates=("-startdate", "20200101000000Z", "-enddate", "20210101000000Z"))
        self._signed("wronghost", "other.example", "subjectAltName=DNS:other.example")
        self._run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.path("selfsigned.key"),
                  "-out", self.path("selfsigned.pem"), "-days", "30", "-subj", "/CN=localhost",
                  "-addext", LOCAL_NAMES)
        self._signed("client", "alice", None)
        # The client's key in its certificate's file.
        with open(self.path("client.pem"), "a") as pem, open(self.path("client.key")) as key:
            pem.write(key.read())
        os.remove(self.path("client.key"))
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o644)

    def path(self, name):
        return os.path.join(self.dir, name)

    def cert(self, kind):
        return self.path(kind + ".pem")

    def key(self, kind):
        return self.path(kind + ".key")

    def fingerprint(self, kind):
        out = self._run("x509", "-in", self.cert(kind), "-noout", "-fingerprint", "-sha256")
        return out.strip().split("=", 1)[1]

    def _signed(self, name, common_name, names, dates=("-days", "30")):
        csr = self.path(name + ".csr")
        request = ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.path(name + ".key"),
                   "-out", csr, "-subj", "/CN=" + common_name]
        if names:
            request += ["-addext", names]
        self._run(*request)
        self._run("ca", "-batch", "-config", self.config, "-cert", self.ca, "-keyfile", self.path("ca.key"),
                  "-in", csr, "-out", self.path(name + ".pem"), "-notext", *dates)

    def _run(self, *args):
        done = subprocess.run([self.openssl, *args], capture_output=True, timeout=60)
        if done.returncode != 0:
            raise RuntimeError("openssl %s failed: %s" % (args[0], done.stderr.decode(errors="replace")))
        return done.stdout.decode()
