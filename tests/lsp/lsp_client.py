"""A small LSP client for the protocol tests: it starts `kqscheck lsp`,
frames and sends messages, and reads the server's messages on a thread of
its own, so that a test can wait for a given answer or notification with a
time limit instead of hanging on a server that went quiet."""

import json
import os
import queue
import re
import subprocess
import threading
import urllib.parse

KQSCHECK = os.environ.get("KQSCHECK", "kqscheck")
# Wrapper in front of the program (e.g. "wine" for the Windows build).
RUNNER = os.environ.get("KQSCHECK_RUNNER", "").split()
WAIT = float(os.environ.get("KQS_LSP_WAIT", "20"))


def same_file(a, b):
    """Whether two file URIs name one file: the server writes the URI of a
    file that is not open from its path, percent-encoded, and under wine on
    a drive ("file:///Z:/tmp/a.kqs" for "file:///tmp/a.kqs")."""
    def path(uri):
        p = urllib.parse.unquote(uri[len("file://"):] if uri.startswith("file://") else uri)
        return re.sub(r"^/[A-Za-z]:(?=/)", "", p)
    return path(a) == path(b)


def frame(body):
    data = body if isinstance(body, bytes) else json.dumps(body, ensure_ascii=False).encode("utf-8")
    return b"Content-Length: %d\r\n\r\n" % len(data) + data


class Server:
    def __init__(self, cwd, env=None, args=(), program=None):
        environment = {k: v for k, v in os.environ.items() if k != "KQSCHECK_TABLE"}
        environment.update(env or {})
        self.proc = subprocess.Popen(RUNNER + [program or KQSCHECK, "lsp", *args], cwd=cwd, env=environment,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.messages = queue.Queue()
        self.pending = []  # read but not yet taken
        self.next_id = 1
        self.stderr = b""
        self.threads = [threading.Thread(target=self._read, daemon=True),
                        threading.Thread(target=self._read_stderr, daemon=True)]
        for thread in self.threads:
            thread.start()

    def _read(self):
        out = self.proc.stdout
        while True:
            length = None
            while True:
                line = out.readline()
                if not line:
                    self.messages.put(None)
                    return
                line = line.strip()
                if not line:
                    break
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            body = out.read(length)
            self.messages.put(json.loads(body.decode("utf-8")))

    def _read_stderr(self):
        self.stderr = self.proc.stderr.read()

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self.send_raw(frame(message))

    def request(self, method, params=None):
        """Sends a request and returns its id."""
        rid = self.next_id
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            message["params"] = params
        self.send_raw(frame(message))
        return rid

    def wait_for(self, match, what):
        """The first message, read or still to come, that match accepts."""
        for i, message in enumerate(self.pending):
            if match(message):
                return self.pending.pop(i)
        while True:
            try:
                message = self.messages.get(timeout=WAIT)
            except queue.Empty:
                raise AssertionError("no %s within %s s" % (what, WAIT))
            if message is None:
                raise AssertionError("the server ended before %s" % what)
            if match(message):
                return message
            self.pending.append(message)

    def response(self, rid):
        return self.wait_for(lambda m: m.get("id") == rid and "method" not in m, "answer to request %r" % rid)

    def call(self, method, params=None):
        """The result of a request; fails on an error answer."""
        answer = self.response(self.request(method, params))
        assert "error" not in answer, answer
        return answer["result"]

    def diagnostics(self, uri, version=None):
        """The next diagnostics published for uri (of version, if given)."""
        def match(m):
            if m.get("method") != "textDocument/publishDiagnostics" or not same_file(m["params"]["uri"], uri):
                return False
            return version is None or m["params"].get("version") == version
        return self.wait_for(match, "diagnostics of %s" % uri)["params"]["diagnostics"]

    def file_diagnostics(self, uri):
        """The next diagnostics of the file of uri that is not open which
        hold something, under any spelling of its URI (under wine the
        client's spelling is emptied when a document closes, and the file's
        own come under the server's)."""
        def match(m):
            return (m.get("method") == "textDocument/publishDiagnostics" and same_file(m["params"]["uri"], uri) and
                    "version" not in m["params"] and m["params"]["diagnostics"] != [])
        return self.wait_for(match, "diagnostics of the file %s" % uri)["params"]["diagnostics"]

    def closed_diagnostics(self, uri):
        """The next diagnostics published for uri without a version (those
        of a file that is not open)."""
        def match(m):
            return (m.get("method") == "textDocument/publishDiagnostics" and same_file(m["params"]["uri"], uri) and
                    "version" not in m["params"])
        return self.wait_for(match, "diagnostics of the closed file %s" % uri)["params"]["diagnostics"]

    def take_pending(self, match):
        """The messages read so far that match accepts, taken out."""
        taken = [m for m in self.pending if match(m)]
        self.pending = [m for m in self.pending if not match(m)]
        return taken

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for thread in self.threads:
            thread.join(WAIT)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode
