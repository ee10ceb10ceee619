"""A local RFC 3161 time stamp authority, so that signing with a time stamp
can be tried without a network: an HTTP server on 127.0.0.1 that answers
each time stamp query with `openssl ts -reply`, signed by a throwaway TSA
certificate made in its folder."""

import http.server
import os
import subprocess
import tempfile
import threading

_CONFIG = """\
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder}/serial
signer_cert = {folder}/tsa.pem
signer_key = {folder}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha1
ess_cert_id_alg = sha256
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
"""


class TimeStampServer:
    """Use as a context manager; `url` is where it listens, `certificate`
    the TSA's certificate, `answered` how many queries it answered."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.certificate = os.path.join(folder, "tsa.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-keyout", os.path.join(folder, "tsa.key"), "-out", self.certificate,
                        "-subj", "/CN=Kivo release test TSA",
                        "-addext", "extendedKeyUsage=critical,timeStamping",
                        "-addext", "keyUsage=critical,digitalSignature"],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        with open(os.path.join(folder, "serial"), "w") as f:
            f.write("01\n")
        self.config = os.path.join(folder, "ts.cnf")
        with open(self.config, "w") as f:
            f.write(_CONFIG.format(folder=folder))
        self.answered = 0
        self._server = http.server.HTTPServer(("127.0.0.1", 0), self._handler())
        self.url = "http://127.0.0.1:%d/" % self._server.server_port
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()

    def reply(self, query):
        with tempfile.TemporaryDirectory(dir=self.folder) as scratch:
            query_file = os.path.join(scratch, "query.tsq")
            reply_file = os.path.join(scratch, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            result = subprocess.run(["openssl", "ts", "-reply", "-config", self.config,
                                     "-queryfile", query_file, "-out", reply_file],
                                    capture_output=True, stdin=subprocess.DEVNULL)
            if result.returncode != 0:
                return None
            with open(reply_file, "rb") as f:
                return f.read()

    def _handler(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                reply = server.reply(query)
                if reply is None:
                    self.send_error(400)
                    return
                server.answered += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *_):
                pass

        return Handler
