#!/usr/bin/env python3
"""The session against the programs and peers beside it, with the program as it runs (its threads block the
console signals, which one thread of its own takes): the programs it starts end at SIGTERM as any program
does, SIGTERM ends the session while it waits for a DDE service that never takes the connection, and a WebDAV
server that answers without end is cut off and refused."""
import http.server
import os
import resource
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_tests as st  # noqa: E402
from session_tests import Failure, check, read_until, wait_open  # noqa: E402


def signal_masks(pid):
    """The blocked and the ignored signals of a process, as /proc shows them; of the ignored ones the standard
    signals (1 to 31): the C library's starter leaves its own two internal ones ignored in every program."""
    masks = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("SigBlk", "SigIgn"):
                masks[key] = int(value.strip(), 16) & (0x7FFFFFFF if key == "SigIgn" else ~0)
    return masks


def wait_for_file(path, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path) and open(path).read().strip():
            return open(path).read().strip()
        time.sleep(0.05)
    raise Failure("%s was not written" % path)


def ended(pid, timeout=3):
    """Whether the process is gone (or a zombie the session has not collected yet) within the time."""
    end = time.time() + timeout
    while time.time() < end:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except OSError:
            return True
        time.sleep(0.05)
    return False


def case_started_programs_end_at_sigterm(s):
    # A stand-in that writes its process id, then waits.
    waiter = s.path("warte.sh")
    with open(waiter, "w") as f:
        f.write('#!/bin/sh\necho $$ > "$1"\nexec sleep 30\n')
    os.chmod(waiter, 0o755)
    sendto = s.path("data/tervalo/sendto")
    os.makedirs(sendto)
    with open(os.path.join(sendto, "warte.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Warten\nExec=%s %s %%f\n" % (waiter, s.path("pid-sendto")))
    s.write("brief.txt", "Flurstück 17/3\n")
    s.env["XDG_DATA_HOME"] = s.path("data")
    p = s.start(["a.wfl"])
    try:
        script = ("ShellExec /PROCESS PROGRAM/%s PARAMETER/%s\n" % (waiter, s.path("pid-shellexec")) +
                  "f_SendTo Warten %s WAITTIME/0\n" % s.path("brief.txt") +
                  "TestEcho gestartet\n")
        p.stdin.write(script.encode())
        p.stdin.flush()
        read_until(p, "gestartet")
        for name in ("pid-shellexec", "pid-sendto"):
            pid = int(wait_for_file(s.path(name)))
            masks = signal_masks(pid)
            check(masks == {"SigBlk": 0, "SigIgn": 0}, "%s: no signal blocked or ignored: %r" % (name, masks))
            os.kill(pid, signal.SIGTERM)
            check(ended(pid), "%s: the program ends at SIGTERM" % name)
        # The mail program is waited for: SIGTERM ends it, and the session says the mail was not sent.
        # It is given "-i" first: its process id goes to the file of that name.
        p.stdin.write(("TestSetVar SYSTEM.MailProgram %s\n" % waiter).encode())
        p.stdin.write(b"SendMail /IMMEDIATELY TO/a@example.org BODY/x\nTestEcho weiter\n")
        p.stdin.flush()
        pid = int(wait_for_file(s.path("-i")))
        check(signal_masks(pid) == {"SigBlk": 0, "SigIgn": 0}, "the mail program: no signal blocked or ignored")
        os.kill(pid, signal.SIGTERM)
        out = read_until(p, "weiter")
        check("nicht gesendet werden" in out, "the mail that was not sent is reported", out)
        p.stdin.write(b"EOJ\n")
        p.stdin.flush()
        rc, out, err = st.finish(p)
        check(rc == 0, "exit code %d" % rc, err)
    finally:
        if p.poll() is None:
            p.kill()


def case_dde_wait_ends_at_sigterm(s):
    folder = s.path("dde")
    os.makedirs(folder, mode=0o700)
    s.env["TERVALO_DDE"] = folder
    # A service that never takes a connection: its queue is full.
    service = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    service.bind(os.path.join(folder, "Voll"))
    service.listen(0)
    queued = []
    for _ in range(2):
        c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        c.setblocking(False)
        try:
            c.connect(os.path.join(folder, "Voll"))
            queued.append(c)
        except OSError:
            c.close()
    p = s.start(["a.wfl"])
    try:
        p.stdin.write(b"TestEcho bereit\nio_DDEclient Voll Blatt1 REQUEST:A1\n")
        p.stdin.flush()
        read_until(p, "bereit")
        time.sleep(0.5)  # the command waits for the service
        start = time.time()
        p.send_signal(signal.SIGTERM)
        rc, out, err = wait_open(p, timeout=5)
        check(time.time() - start < 3, "ended %.1f s after SIGTERM" % (time.time() - start), out + err)
        check(rc == 0, "exit code %d" % rc, err)
        check("Terminiere" in out, "close shown", out)
    finally:
        if p.poll() is None:
            p.kill()
        service.close()
        for c in queued:
            c.close()


class EndlessHandler(http.server.BaseHTTPRequestHandler):
    """A server that answers every request with a multi-status that never ends."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_PROPFIND(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.rfile.read(length)
        self.send_response(207)
        self.send_header("Content-Type", "application/xml")
        self.end_headers()
        piece = b"<D:response><D:href>/dav/</D:href></D:response>" * 20000
        try:
            self.wfile.write(b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">')
            while True:
                self.wfile.write(piece)
        except OSError:
            pass


def case_dav_answer_without_end_is_refused(s):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), EndlessHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/dav" % server.server_address[1]

    def limited():
        # Far less address space than an answer without end would fill.
        resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))

    try:
        start = time.time()
        p = subprocess.run([st.ARGS.bin, "a.wfl"], input=("Declare r\nExec RETURNADRESS/r \"Login /TYP/DAV "
                                                          "/USER/anna /PASSWORD/x /UNC/%s\"\nEcho = %%r%%\nEOJ\n" %
                                                          url).encode(),
                           cwd=s.tmp, env=s.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                           preexec_fn=limited)
        out = p.stdout.decode(errors="replace") + p.stderr.decode(errors="replace")
    finally:
        server.shutdown()
        server.server_close()
    check(p.returncode == 0, "exit code %d" % p.returncode, out)
    check("= 1" in out, "the share is not connected", out)
    check("größer als 256 MiB" in out, "the answer is refused with a message", out)
    check(time.time() - start < 20, "refused within %.1f s, not at the time-out" % (time.time() - start), out)


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-neighbours-"))
