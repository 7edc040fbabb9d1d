"""nginx on 127.0.0.1, HTTP and HTTPS, started by the benchmark for itself."""

import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_certificates(folder):
    """A certificate authority and a server certificate for 127.0.0.1 signed
    by it, made afresh; returns (authority, certificate, key)."""
    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=Kalvora benchmark authority")
    openssl("req", "-new", *curve, "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1")
    (folder / "server.ext").write_text("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem")
    return folder / "ca.pem", folder / "server.pem", folder / "server.key"


CONFIGURATION = """\
daemon off;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log warn;
events {{ worker_connections 256; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path {folder}/body;
  proxy_temp_path {folder}/proxy;
  fastcgi_temp_path {folder}/fastcgi;
  uwsgi_temp_path {folder}/uwsgi;
  scgi_temp_path {folder}/scgi;
  server {{
    listen 127.0.0.1:{http_port};
    listen 127.0.0.1:{https_port} ssl;
    ssl_certificate {certificate};
    ssl_certificate_key {key};
    root {root};
  }}
}}
"""


class LoopbackNginx:
    """Serves `root` on two free ports of 127.0.0.1 until stopped."""

    def __init__(self, folder, root):
        self.folder = Path(folder)
        self.root = Path(root)
        self.process = None
        self.http_port = free_port()
        self.https_port = free_port()
        certificates = self.folder / "certificates"
        certificates.mkdir(parents=True)
        self.authority, certificate, key = make_certificates(certificates)
        (self.folder / "nginx.conf").write_text(CONFIGURATION.format(
            folder=self.folder, http_port=self.http_port, https_port=self.https_port,
            certificate=certificate, key=key, root=self.root))

    def http_url(self, path):
        return f"http://127.0.0.1:{self.http_port}/{path}"

    def https_url(self, path):
        return f"https://127.0.0.1:{self.https_port}/{path}"

    def start(self):
        # Run as root, nginx's workers take the user nobody, who must reach
        # the files.
        for folder in (self.folder, self.root):
            os.chmod(folder, 0o755)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen(
            [nginx, "-p", str(self.folder), "-c", str(self.folder / "nginx.conf"),
             "-e", str(self.folder / "error.log")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                break
            try:
                socket.create_connection(("127.0.0.1", self.https_port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        log = (self.folder / "error.log")
        self.stop()
        raise RuntimeError("nginx did not start: " +
                           (log.read_text().strip() if log.exists() else "no log"))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self.stop()
