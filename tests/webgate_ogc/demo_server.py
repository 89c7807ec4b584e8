"""The demo's server for the client tests: the launcher runs the demo's start-up file on a copy of the demo
folder and prints the address of the server it starts; a test's check then talks to that port (it gets the port, the copied demo folder and the arguments, whose send(line)
types a command line into the session).

A test calls run_against_demo(prefix, ready, check[, prepare]) from its main code (prepare(work) may add
files to the copy first); the arguments are
--bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>. The protocol tests check the answers
with get(url) (a refusal is an answer too) and lint(body, *xmllint arguments); args.expect(text) reads what the
session says up to a line with the text."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=60) as r:
            return r.status, r.headers.get("Content-Type", ""), r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers.get("Content-Type", ""), e.read()


def lint(body, *args):
    with tempfile.NamedTemporaryFile(suffix=".xml") as f:
        f.write(body)
        f.flush()
        done = subprocess.run(["xmllint", "--noout", "--nonet", *args, f.name], capture_output=True, text=True)
    return done.returncode == 0, done.stderr


_schemas = None


def schemas_or_skip():
    """The folder of the OGC schemas given as --schemas; the test is skipped (77) where they are not."""
    global _schemas
    ap = argparse.ArgumentParser()
    ap.add_argument("--schemas", required=True)
    root = ap.parse_known_args()[0].schemas
    if not os.path.isfile(os.path.join(root, "catalog.xml")):
        print("SKIPPED: the OGC schemas are not at %s (CI reads them from ../shared/ogc-schemas beside the clone)" % root)
        sys.exit(77)
    _schemas = root
    return root


def request(url, data=None, headers=None):
    """Status, headers and body of a GET (or a POST with data); a refusal is an answer too."""
    req = urllib.request.Request(url, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.status, r.headers, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def assert_valid(what, body, *args):
    """Fails unless xmllint finds the document valid with the arguments (a schema), through the schemas' catalogue."""
    with tempfile.NamedTemporaryFile(suffix=".xml") as f:
        f.write(body)
        f.flush()
        env = dict(os.environ, XML_CATALOG_FILES=os.path.join(_schemas, "catalog.xml"))
        done = subprocess.run(["xmllint", "--noout", "--nonet", *args, f.name], capture_output=True, text=True,
                              env=env)
    assert done.returncode == 0, "%s is not valid:\n%s\n%s" % (what, done.stderr[-2000:], body[:1500])


def local(tag):
    return tag.rsplit("}", 1)[-1]


def run_against_demo(prefix, ready, check, prepare=None):
    ap = argparse.ArgumentParser()
    for a in ("--bin", "--plugins", "--data", "--demo"):
        ap.add_argument(a, required=True)
    args, _ = ap.parse_known_args()  # a test may take arguments of its own
    work = tempfile.mkdtemp(prefix=prefix)
    shutil.copytree(args.demo, work, dirs_exist_ok=True)
    os.makedirs(os.path.join(work, "mtemp"))
    if prepare:
        prepare(work)  # fixtures of the test's own, or a start-up file in place of the demo's
    env = dict(os.environ, TERVALO_PLUGINS=args.plugins, TERVALO_DATA=args.data, TERVALO_DEMO=work, HOME=work,
               MTEMP=os.path.join(work, "mtemp"))
    proc = subprocess.Popen([args.bin, "demo.wfl"], cwd=work, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = ""
    port = None
    deadline = time.time() + 90
    # The server runs once it has printed its address; its handlers once the start-up file prints `ready`.
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        out += line
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if m:
            port = int(m.group(1))
        if ready in line:
            break
    failed = None

    def send(line):
        """A command line for the session, as typed at its console."""
        proc.stdin.write(line + "\n")
        proc.stdin.flush()
    args.send = send
    args.said = out  # what the session printed up to its ready line

    def expect(text, timeout=60):
        """The session's lines up to the first that holds `text` (an AssertionError after `timeout` seconds)."""
        nonlocal out
        said = ""
        end = time.time() + timeout
        while time.time() < end:
            line = proc.stdout.readline()
            if not line:
                break
            out += line
            said += line
            if text in line:
                return said
        raise AssertionError("the session did not say %r:\n%s" % (text, said))
    args.expect = expect
    try:
        assert port, "the demo started no server:\n" + out
        check(port, work, args)
    except Exception:
        failed = traceback.format_exc()
    finally:
        try:
            proc.stdin.write("EOJ\n")
            proc.stdin.close()
            proc.wait(timeout=30)
        except Exception:
            proc.kill()
        if not failed:
            shutil.rmtree(work, ignore_errors=True)
    if failed:
        print("FAILED:", failed, "\n(work folder kept: %s)\nthe session said:\n%s" % (work, out + proc.stdout.read()))
        sys.exit(1)
    print("OK")
