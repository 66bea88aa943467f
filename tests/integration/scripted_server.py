"""A scripted line server on loopback for tests of the zelkor binary: it plays a list of steps
(send a line, expect a line, read until a marker, close) against each connection and records
what the client sent."""
import socket
import threading


class ScriptedServer:
    """steps: ("send", bytes) | ("expect", prefix bytes) | ("read_until", marker bytes) | ("close",)
    | ("send_forever", bytes): the bytes again and again until the client closes (an answer that
    never ends; "gave_up" then tells that the client closed, "sent_forever" how much went out)
    | ("starttls",): the TLS handshake as the server, with tls (an ssl.SSLContext), then the steps
    go on over TLS. With implicit_tls the handshake comes first, before any step.
    The server answers one connection, then stops listening."""

    def __init__(self, steps, timeout=20.0, tls=None, implicit_tls=False):
        self.tls = tls
        self.implicit_tls = implicit_tls
        self.handshake_failed = None
        self.steps = steps
        self.timeout = timeout
        self.received = bytearray()
        self.consumed = 0
        self.failures = []
        self.gave_up = False
        self.sent_forever = 0
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(timeout)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.thread.join(self.timeout)
        self.listener.close()

    def _read_until(self, conn, marker):
        """Reads until marker appears after what earlier steps consumed; consumes through it."""
        while self.received.find(marker, self.consumed) < 0:
            chunk = conn.recv(65536)
            if not chunk:
                return False
            self.received += chunk
        self.consumed = self.received.find(marker, self.consumed) + len(marker)
        return True

    def _send_forever(self, conn, chunk):
        try:
            while True:
                conn.sendall(chunk)
                self.sent_forever += len(chunk)
        except socket.timeout:
            self.failures.append("the client neither read on nor closed")
        except OSError:
            self.gave_up = True

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError as error:
            self.failures.append(f"no connection: {error}")
            return
        conn.settimeout(self.timeout)
        try:
            if self.implicit_tls:
                conn = self._handshake(conn)
                if conn is None:
                    return
            conn = self._play(conn)
        finally:
            if conn is not None:
                conn.close()

    def _handshake(self, conn):
        try:
            return self.tls.wrap_socket(conn, server_side=True)
        except OSError as error:
            self.handshake_failed = str(error)
            conn.close()
            return None

    def _play(self, conn):
        """Plays the steps; the connection they ended on (a TLS one after "starttls")."""
        try:
            for step in self.steps:
                if step[0] == "starttls":
                    conn = self._handshake(conn)
                    if conn is None:
                        return None
                elif step[0] == "send":
                    conn.sendall(step[1])
                elif step[0] == "expect":
                    start = self.consumed
                    if not self._read_until(conn, b"\r\n"):
                        self.failures.append(f"closed before {step[1]!r}")
                        return conn
                    line = bytes(self.received[start:self.consumed - 2])
                    if not line.startswith(step[1]):
                        self.failures.append(f"expected {step[1]!r}, got {line!r}")
                elif step[0] == "read_until":
                    self._read_until(conn, step[1])
                elif step[0] == "send_forever":
                    self._send_forever(conn, step[1])
                elif step[0] == "close":
                    return conn
        except OSError as error:
            self.failures.append(str(error))
        return conn
