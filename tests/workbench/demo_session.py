"""The demo session the workbench tests talk to: the launcher runs the demo's start-up file on a copy of the demo
folder; the session prints the workbench's address with its key. Its output is read on all along (a full pipe
would stop the session), and the test can type at its console.

Arguments: --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>, and those of the test."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback


class DemoSession:
    def __init__(self, args, prefix, workfile="demo.wfl"):
        self.work = tempfile.mkdtemp(prefix=prefix)
        shutil.copytree(args.demo, self.work, dirs_exist_ok=True)
        os.makedirs(os.path.join(self.work, "mtemp"))
        env = dict(os.environ, TERVALO_PLUGINS=args.plugins, TERVALO_DATA=args.data, TERVALO_DEMO=self.work,
                   HOME=self.work, MTEMP=os.path.join(self.work, "mtemp"))
        self.proc = subprocess.Popen([args.bin, workfile], cwd=self.work, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.out = ""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.url = None
        deadline = time.time() + 120
        while time.time() < deadline and self.proc.poll() is None:
            with self.lock:
                m = re.search(r"(http://127\.0\.0\.1:(\d+))/workbench/#key=([0-9a-f]+)", self.out)
                ready = "Befehle eingeben" in self.out
            if m and ready:
                self.url, self.base, self.port, self.key = m.group(0), m.group(1), int(m.group(2)), m.group(3)
                break
            time.sleep(0.1)
        assert self.url, "the demo printed no workbench address:\n" + self.output()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.out += line

    def output(self):
        with self.lock:
            return self.out

    def type(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, text, timeout=30, start=0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.output()[start:]:
                return True
            time.sleep(0.05)
        return False

    def end(self):
        try:
            self.type("EOJ")
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()


def run(prefix, check, extra=(), after=None):
    """Runs `check(session, args)` on a demo session, and `after(session)` once the session has ended."""
    ap = argparse.ArgumentParser()
    for a in ("--bin", "--plugins", "--data", "--demo") + tuple(extra):
        ap.add_argument(a, required=True)
    args = ap.parse_args()
    session = None
    failed = None
    try:
        session = DemoSession(args, prefix)
        check(session, args)
    except SystemExit:
        raise
    except Exception:
        failed = traceback.format_exc()
    finally:
        if session:
            session.end()
            session.reader.join(timeout=5)
            if after and not failed:
                try:
                    after(session)
                except Exception:
                    failed = traceback.format_exc()
    if failed:
        print("FAILED:", failed, "\n(work folder kept: %s)\nthe session said:\n%s"
              % (session.work if session else "-", session.output() if session else ""))
        sys.exit(1)
    shutil.rmtree(session.work, ignore_errors=True)
    print("OK")
