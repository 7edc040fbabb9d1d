"""HTTP and HTTPS server on 127.0.0.1 for Kalvora's tests and benchmarks.

Serves the files under --root, plus behaviours chosen by the path's first
part. Prints "ready HTTP HTTPS WRONG_HOST UNTRUSTED REFUSED" (the ports; the last
is held without listening, so connections to it are refused) once it listens, appends one JSON line per request to --log, and stops when its
standard input closes, so it never outlives the test that started it.

  /status/CODE/NAME      answers CODE with a short body, or with none where
                         CODE allows none (1xx, 204, 304)
  /status/CODE/NAME?LOCATION
                         the same with the query, percent-decoded, as its
                         Location
  /redirect/http/REST    302 to http://127.0.0.1:HTTP/REST
  /redirect/https/REST   302 to https://127.0.0.1:HTTPS/REST
  /redirect/file/REST    302 to file:///REST
  /redirect/elsewhere/REST
                         302 to http://kalvora.invalid/REST, a host that
                         only a proxy reaches: this server, named as one
  /redirect/https_by_name/REST
                         302 to https://localhost:HTTPS/REST, a loopback
                         host by name, whatever name the client used
  /redirect/ftp/REST     302 to ftp://127.0.0.1:REFUSED/REST
  /redirect/location/NAME?LOCATION
                         302 with the query, percent-decoded, as its
                         Location: any text, even one that no address holds
  /reason/CODE/NAME?PHRASE
                         answers CODE with the query, percent-decoded, as
                         its reason phrase, byte for byte
  /typed/NAME?TYPE       NAME's bytes with the query, percent-decoded, as
                         their Content-Type, byte for byte
  /chunked/NAME          NAME's bytes with Transfer-Encoding: chunked
  /unsized/NAME          NAME's bytes with no length, ended by closing the
                         connection
  /gzip/NAME             NAME's bytes as they are, labelled Content-Encoding: gzip
  /broken/NAME           announces NAME's length, sends half, closes
  /reset/NAME            announces NAME's length, sends half, resets the connection
  /stall/NAME            announces NAME's length, sends half, then nothing
  /silent/NAME           sends nothing at all, not even a status line
  /short/NAME            announces NAME's length and sends half of it chunked,
                         ended by the last chunk as a complete body would be
  /held/NAME             announces NAME's length, sends half, and the rest only
                         once the file NAME.release exists beside NAME
  /held_chunked/NAME     the same without a length, in chunks
  /slow/NAME             NAME's bytes in ten pieces, 0.1 seconds apart
  /lagging/NAME          NAME's first kilobyte, 0.05 seconds later all the rest
  /proxy_auth/NAME       as a proxy that asks who the user is: 407 with
                         Proxy-Authenticate: NTLM to a request without
                         Proxy-Authorization, NAME's bytes to one with it
  /signin/NAME           200 with a network's sign-in page, text/html, in
                         place of any file NAME
  /PATH/                 PATH/index.html

As a proxy, the HTTP port answers a request in absolute form
("GET http://host/PATH") as it answers "GET /PATH", and a CONNECT to
localhost or 127.0.0.1 at one of its own ports by a tunnel to that port. The
log names each request as it was asked: its method, and its path in the
form it came in ("/PATH", "http://host/PATH", "localhost:PORT").
"""

import argparse
import http.server
import json
import os
import select
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

BLOCK = 64 * 1024

# What a hotel's or a company's network sends for any address until its user
# signs in, with status 200.
SIGN_IN_PAGE = (b"<!DOCTYPE html>\n<html><head><title>Sign in to the network</title></head>\n"
                b"<body><form method=\"post\" action=\"/login\">"
                b"<input name=\"room\"><input name=\"name\"><button>Connect</button>"
                b"</form></body></html>\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The head and the body go out in separate writes; with Nagle's algorithm
    # the body then waits for the client's delayed ACK on a reused connection.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.server.shared.log(self)
        path = urllib.parse.urlsplit(self.path).path
        parts = path.lstrip("/").split("/", 2)
        route = parts[0]
        if route == "status" and len(parts) >= 2:
            code = int(parts[1])
            query = urllib.parse.urlsplit(self.path).query
            headers = {"Location": urllib.parse.unquote(query)} if query else {}
            if code < 200 or code in (204, 304):
                return self.answer_without_body(code, headers)
            body = ("status %s\n" % parts[1]).encode()
            return self.answer(code, body, headers)
        if route == "redirect" and len(parts) == 3 and parts[1] == "location":
            # The header's bytes as the query spells them: send_header writes
            # Latin-1, and a server's Location beyond ASCII is UTF-8.
            location = urllib.parse.unquote_to_bytes(urllib.parse.urlsplit(self.path).query)
            return self.answer(302, b"moved\n", {"Location": location.decode("latin-1")})
        if route == "redirect" and len(parts) == 3:
            return self.redirect(parts[1], parts[2])
        if route == "reason" and len(parts) >= 2:
            phrase = urllib.parse.unquote_to_bytes(urllib.parse.urlsplit(self.path).query)
            return self.answer_with_reason(int(parts[1]), phrase)
        if route == "typed" and len(parts) >= 2:
            body = self.read_file("/".join(parts[1:]))
            if body is None:
                return self.answer(404, b"not found\n")
            # Latin-1 gives the bytes back as they came, whatever they are.
            content_type = urllib.parse.unquote_to_bytes(urllib.parse.urlsplit(self.path).query)
            return self.answer(200, body, content_type=content_type.decode("latin-1"))
        if route == "proxy_auth" and len(parts) >= 2:
            if "Proxy-Authorization" not in self.headers:
                return self.answer(407, b"sign in\n", {"Proxy-Authenticate": "NTLM"})
            body = self.read_file("/".join(parts[1:]))
            if body is None:
                return self.answer(404, b"not found\n")
            return self.answer(200, body)
        if route == "basic_auth" and len(parts) >= 2:
            if "Authorization" not in self.headers:
                return self.answer(401, b"sign in\n", {"WWW-Authenticate": 'Basic realm="files"'})
            body = self.read_file("/".join(parts[1:]))
            if body is None:
                return self.answer(404, b"not found\n")
            return self.answer(200, body)
        if route == "silent":
            return self.hold_until_client_leaves()
        if route == "signin" and len(parts) >= 2:
            return self.answer(200, SIGN_IN_PAGE, content_type="text/html; charset=utf-8")
        if route in ("chunked", "unsized", "gzip", "broken", "reset", "stall", "slow", "lagging", "short",
                     "held", "held_chunked") and len(parts) >= 2:
            name = "/".join(parts[1:])
            body = self.read_file(name)
            if body is None:
                return self.answer(404, b"not found\n")
            if route == "chunked":
                return self.send_chunked(body)
            if route == "unsized":
                return self.send_unsized(body)
            if route == "gzip":
                return self.answer(200, body, {"Content-Encoding": "gzip"})
            if route == "slow":
                return self.send_slowly(body)
            if route == "lagging":
                return self.send_lagging(body)
            if route == "short":
                return self.send_short_chunked(body)
            if route in ("held", "held_chunked"):
                return self.send_held(body, name, route == "held_chunked")
            return self.send_broken(body, route)
        name = path.lstrip("/")
        if name == "" or name.endswith("/"):
            name += "index.html"
        body = self.read_file(name)
        if body is None:
            return self.answer(404, b"not found\n")
        self.answer(200, body)

    def do_CONNECT(self):
        self.server.shared.log(self)
        host, _, port = self.path.rpartition(":")
        own_ports = self.server.shared.ports.values()
        if host not in ("localhost", "127.0.0.1") or not port.isdigit() or int(port) not in own_ports:
            return self.answer(403, b"only this server's own ports\n")
        with socket.create_connection(("127.0.0.1", int(port))) as upstream:
            self.send_response(200, "Connection established")
            self.end_headers()
            self.wfile.flush()
            self.relay(upstream)
        self.close_connection = True

    # Copies bytes both ways until either side hangs up.
    def relay(self, upstream):
        sides = {self.connection: upstream, upstream: self.connection}
        while True:
            ready, _, _ = select.select(list(sides), [], [], 60)
            if not ready:
                return
            for side in ready:
                data = side.recv(BLOCK)
                if not data:
                    return
                sides[side].sendall(data)

    def read_file(self, name):
        root = self.server.shared.root
        file = os.path.realpath(os.path.join(root, urllib.parse.unquote(name)))
        if not file.startswith(root + os.sep) or not os.path.isfile(file):
            return None
        with open(file, "rb") as stream:
            return stream.read()

    def answer(self, code, body, headers=None, content_type="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        for start in range(0, len(body), BLOCK):
            self.wfile.write(body[start:start + BLOCK])

    def answer_with_reason(self, code, phrase):
        # send_response would take the phrase as Latin-1 text.
        body = b"status %d\n" % code
        self.wfile.write(b"HTTP/1.1 %d %s\r\nContent-Type: application/octet-stream\r\n"
                         b"Content-Length: %d\r\n\r\n%s" % (code, phrase, len(body), body))

    def answer_without_body(self, code, headers=None):
        self.send_response(code)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()

    def redirect(self, kind, rest):
        ports = self.server.shared.ports
        # The name the client used: a Schannel client asked for "localhost"
        # and matches certificates by name only.
        host = "localhost" if self.headers.get("Host", "").startswith("localhost") else "127.0.0.1"
        if kind == "http":
            target = "http://%s:%d/%s" % (host, ports["http"], rest)
        elif kind == "https":
            target = "https://%s:%d/%s" % (host, ports["https"], rest)
        elif kind == "elsewhere":
            target = "http://kalvora.invalid/%s" % rest
        elif kind == "https_by_name":
            target = "https://localhost:%d/%s" % (ports["https"], rest)
        elif kind == "ftp":
            target = "ftp://127.0.0.1:%d/%s" % (ports["refused"], rest)
        else:
            target = "file:///" + rest
        self.answer(302, b"moved\n", {"Location": target})

    def send_chunked(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for start in range(0, len(body), 1000):
            piece = body[start:start + 1000]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

    def send_unsized(self, body):
        # HTTP/1.0's way, which HTTP/1.1 keeps: the body ends where the
        # connection does.
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        for start in range(0, len(body), BLOCK):
            self.wfile.write(body[start:start + BLOCK])

    def send_short_chunked(self, body):
        # A client that reads chunks ignores the announced length, as HTTP
        # tells it to; only a check of its own sees the body come up short.
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        half = body[:len(body) // 2]
        if half:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(half), half))
        self.wfile.write(b"0\r\n\r\n")

    def send_held(self, body, name, chunked):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()

        def send(piece):
            if chunked and piece:
                piece = b"%x\r\n%s\r\n" % (len(piece), piece)
            self.wfile.write(piece)
            self.wfile.flush()

        send(body[:len(body) // 2])
        release = os.path.join(self.server.shared.root, name + ".release")
        # Bounded, so a test that never releases can't keep a thread forever.
        deadline = time.monotonic() + 60
        while not os.path.exists(release) and time.monotonic() < deadline:
            time.sleep(0.01)
        send(body[len(body) // 2:])
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()

    def send_broken(self, body, how):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:len(body) // 2])
        self.wfile.flush()
        self.close_connection = True
        if how == "reset":
            # A zero linger time makes close() send RST instead of FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
        elif how == "stall":
            self.hold_until_client_leaves()

    def send_slowly(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        piece = max(1, (len(body) + 9) // 10)
        for start in range(0, len(body), piece):
            self.wfile.write(body[start:start + piece])
            self.wfile.flush()
            time.sleep(0.1)

    def send_lagging(self, body):
        # A small read followed at once by large ones, as a client sees when
        # a server's first packet goes out alone.
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:1024])
        self.wfile.flush()
        time.sleep(0.05)
        self.wfile.write(body[1024:])
        self.wfile.flush()

    def hold_until_client_leaves(self):
        # Bounded, so a client that never hangs up can't keep a thread forever.
        self.close_connection = True
        select.select([self.connection], [], [], 60)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, shared, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.shared = shared
        self.context = context

    def get_request(self):
        connection, address = super().get_request()
        if self.context is not None:
            # The handshake runs in the request's thread, so a client that
            # refuses the certificate does not hold up the others.
            connection = self.context.wrap_socket(
                connection, server_side=True, do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        pass  # Refused certificates and dropped connections are expected.


class Shared:
    def __init__(self, root, log_file):
        self.root = os.path.realpath(root)
        self.log_file = log_file
        self.lock = threading.Lock()
        self.ports = {}

    def log(self, handler):
        entry = {
            "method": handler.command,
            "path": handler.path,
            "client_port": handler.client_address[1],
            "headers": {name.lower(): value for name, value in handler.headers.items()},
        }
        with self.lock, open(self.log_file, "a", encoding="utf-8") as stream:
            stream.write(json.dumps(entry) + "\n")


def tls_context(certificate_dir, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(certificate_dir, name + ".pem"),
                            os.path.join(certificate_dir, name + ".key"))
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--certificates", required=True)
    parser.add_argument("--log", required=True)
    arguments = parser.parse_args()

    shared = Shared(arguments.root, arguments.log)
    servers = {
        "http": Server(shared),
        "https": Server(shared, tls_context(arguments.certificates, "server")),
        "wrong_host": Server(shared, tls_context(arguments.certificates, "wrong_host")),
        "untrusted": Server(shared, tls_context(arguments.certificates, "untrusted")),
    }
    for kind, server in servers.items():
        shared.ports[kind] = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
    refused = socket.socket()
    refused.bind(("127.0.0.1", 0))
    shared.ports["refused"] = refused.getsockname()[1]
    ports = [shared.ports[kind] for kind in servers] + [shared.ports["refused"]]
    print("ready %d %d %d %d %d" % tuple(ports), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
