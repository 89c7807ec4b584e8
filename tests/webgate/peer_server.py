"""A peer for the HTTP client on loopback, on Python's http.server: it prints its port and answers
/echo (the request as it came), /chunked, /continue (a 100 first), /lf (header lines ending in LF alone),
/cookies (two Set-Cookie lines) and /multipart (a multipart/related answer); GET and PUT answer /echo (the
request as it came), /latin1 (a Latin-1 text that names its charset), /moved (a redirect to /echo) and /missing
(404); POST /record keeps the request, which GET /last answers."""
import http.server
import sys


class Peer(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    recorded = b"nichts"

    def log_message(self, *args):
        pass

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = True

    def request_text(self, body):
        lines = [self.requestline] + [f"{k}: {v}" for k, v in self.headers.items()] + ["", body.decode("latin-1")]
        return "\n".join(lines).encode("latin-1")

    def echo(self, body):
        text = self.request_text(body)
        self.raw(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                 % len(text) + text)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        if self.headers.get("Transfer-Encoding", "") == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    break
                body += self.rfile.read(size)
                self.rfile.readline()
        else:
            body = self.rfile.read(length)
        path = self.path
        if path.startswith("/echo"):
            self.echo(body)
        elif path == "/record":
            Peer.recorded = self.request_text(body)
            self.raw(b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        elif path == "/chunked":
            self.raw(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                     b"5\r\nHallo\r\n7;ext=1\r\n, Welt!\r\n0\r\n\r\n")
        elif path == "/continue":
            self.raw(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n"
                     b"Connection: close\r\n\r\nok")
        elif path == "/lf":
            self.raw(b"HTTP/1.0 202 Accepted\nContent-Type: text/xml; charset=utf-8\nContent-Length: 3\n\n<a>")
        elif path == "/cookies":
            self.raw(b"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\ncontent-type: multipart/related; "
                     b"boundary=x; start=r\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbody")
        elif path == "/multipart":
            body = (b"\r\n--grenze\r\nContent-Id: <wurzel>\r\nContent-Type: text/xml\r\n\r\n<wurzel/>"
                    b"\r\n--grenze\r\nContent-Id: <anhang>\r\nContent-Location: http://h:1/a\r\n\r\nBINAER\x00\x01"
                    b"\r\n--grenze--\r\n")
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Type: multipart/related; type=\"text/xml\"; start=\"<wurzel>\"; "
                     b"boundary=\"grenze\"\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
        else:
            self.raw(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


    def answer_simple(self, body=b""):
        path = self.path
        if path.startswith("/echo"):
            self.echo(body)
        elif path == "/last":
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(Peer.recorded)
                     + Peer.recorded)
        elif path == "/latin1":
            text = "Gr\u00fc\u00dfe".encode("latin-1")
            self.raw(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=ISO-8859-1\r\nContent-Length: %d\r\n"
                     b"Connection: close\r\n\r\n" % len(text) + text)
        elif path == "/moved":
            self.raw(b"HTTP/1.1 302 Found\r\nLocation: /echo/moved\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        else:
            self.raw(b"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnein")

    def do_GET(self):
        self.answer_simple()

    def do_PUT(self):
        self.answer_simple(self.rfile.read(int(self.headers.get("Content-Length", "0"))))


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Peer)
print(server.server_address[1], flush=True)
server.serve_forever()
