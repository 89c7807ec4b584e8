#!/usr/bin/env python3
"""Runs the recipes of the front page and the manual exactly as they are written.

A recipe is every fenced block of one Markdown file whose info string names it, `recipe=<name>`, in the order of
the file:

  ```tervalo recipe=tour     lines typed at the prompt of `make demo` (one session for the whole recipe)
  ```sh recipe=tour          shell lines, run with bash from the top folder of the clone
  ```output                  right after either: lines its output must hold, in this order (each a part of a line)

Each recipe runs in a fresh folder laid out as a clone after `make demo`: `build/demo` holds a copy of
`data/demo`, `build/bin`, `build/lib` and `build/share` lead to the build under test. The session starts at the
recipe's first `tervalo` block in `build/demo` (as `make demo` starts it) and stays open while later shell blocks
run, so that a shell block can ask the session's web services; it ends with the end of its input, as a user's
`EOJ`, and must end with exit code 0.

Port 8080 (127.0.0.1:8080, localhost:8080) stands for a port the test chooses: when a session block itself names
it (`io_startService http 127.0.0.1:8080`), a free port everywhere in the recipe; otherwise, in the blocks after
a session announced its server ("http://127.0.0.1:<port>/" as the demo's start-up file prints it), that port.
"""
import argparse
import os
import pathlib
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

FENCE = re.compile(r"^(`{3,})(.*)$")
BLOCK_TIMEOUT = 120
PORT = re.compile(r"(?:127\.0\.0\.1|localhost):8080\b")
ANNOUNCED = re.compile(r"http://127\.0\.0\.1:(\d+)/")
FAULT = re.compile(r"Segmentation fault|core dumped|terminate called|ERROR: AddressSanitizer|runtime error:")


class Block:
    def __init__(self, kind, recipe, text, line):
        self.kind, self.recipe, self.text, self.line = kind, recipe, text, line
        self.expect = None


def read_blocks(path):
    """The recipe blocks of a Markdown file, each with the output block that follows it."""
    lines = path.read_text(encoding="utf-8").split("\n")
    blocks, last, i = [], None, 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].strip():
                last = None
            i += 1
            continue
        fence, info = m.group(1), m.group(2).split()
        start = i + 1
        j = start
        while j < len(lines) and not (lines[j].startswith(fence) and not lines[j][len(fence):].strip()):
            j += 1
        body = "\n".join(lines[start:j])
        recipe = next((w[len("recipe="):] for w in info if w.startswith("recipe=")), None)
        if recipe and info and info[0] in ("tervalo", "sh"):
            last = Block(info[0], recipe, body, start)
            blocks.append(last)
        elif info[:1] == ["output"] and last is not None and last.expect is None:
            last.expect = [l.strip() for l in body.split("\n") if l.strip()]
        else:
            last = None
        i = j + 1
        if last is not None and last.expect is not None:
            last = None
    return blocks


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_expect(block, output, where):
    """The expected lines, in order, each a part of some line of the output."""
    if not block.expect:
        return None
    out = output.split("\n")
    k = 0
    for want in block.expect:
        while k < len(out) and want not in out[k]:
            k += 1
        if k == len(out):
            return f"{where}: the output lacks {want!r} (after the lines before it)"
        k += 1
    return None


class Session:
    """The program on a pipe; the output of each block is what came up to the marker the harness adds."""

    def __init__(self, binary, folder, env):
        self.proc = subprocess.Popen([str(binary), "demo.wfl"], cwd=folder, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = queue.Queue()
        self.all = []
        threading.Thread(target=self._read, daemon=True).start()
        self.count = 0

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.all.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def run(self, text):
        self.count += 1
        marker = f"==recipe-block-{self.count}=="
        self.proc.stdin.write((text + "\nEcho " + marker + "\n").encode())
        self.proc.stdin.flush()
        got, deadline = [], time.time() + BLOCK_TIMEOUT
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                return "\n".join(got), "no end within %d s (a question or an open block waits for input?)" % BLOCK_TIMEOUT
            if line is None:
                return "\n".join(got), "the session ended within the block"
            if line.strip().endswith(marker):
                return "\n".join(got), None
            got.append(line)

    def end(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            return self.proc.wait(timeout=BLOCK_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


def run_recipe(name, blocks, args, source):
    work = pathlib.Path(tempfile.mkdtemp(prefix=f"recipe-{name}-"))
    failures = []
    session = None
    try:
        build = work / "build"
        build.mkdir()
        for sub, target in (("bin", args.bin), ("lib", args.lib), ("share", args.share)):
            (build / sub).symlink_to(pathlib.Path(target).resolve())
        demo = build / "demo"
        shutil.copytree(args.demo, demo, ignore=shutil.ignore_patterns("make_demo.py"))
        env = dict(os.environ, TERVALO_DEMO=str(demo), HOME=str(work), XDG_CONFIG_HOME=str(work / ".config"),
                   XDG_CACHE_HOME=str(work / ".cache"), LANG="C.UTF-8")
        binds = any(b.kind == "tervalo" and PORT.search(b.text) for b in blocks)
        port = free_port() if binds else None
        for b in blocks:
            where = f"{source}:{b.line} ({b.kind}, recipe {name})"
            text = b.text
            if not binds and session is not None:
                announced = ANNOUNCED.findall("\n".join(session.all))
                port = announced[-1] if announced else None
            if port:
                text = re.sub(r"((?:127\.0\.0\.1|localhost):)8080\b", rf"\g<1>{port}", text)
                if b.expect:
                    b.expect = [re.sub(r":8080\b", f":{port}", e) for e in b.expect]
            if b.kind == "tervalo":
                if session is None:
                    session = Session(build / "bin" / "tervalodorvelian", demo, env)
                output, error = session.run(text)
            else:
                done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", text], cwd=work, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=BLOCK_TIMEOUT)
                output = done.stdout.decode("utf-8", "replace")
                error = f"exit code {done.returncode}" if done.returncode else None
            if not error and FAULT.search(output):
                error = "a crash in the output"
            error = error or check_expect(b, output, where)
            if error:
                failures.append(f"{where}: {error}" if not error.startswith(where) else error)
                failures.append("  its output:\n    " + "\n    ".join(output.split("\n")[-40:]))
                break
        if session is not None:
            rc = session.end()
            if rc != 0 and not failures:
                failures.append(f"{source} (recipe {name}): the session ended with exit code {rc}")
                failures.append("  its last output:\n    " + "\n    ".join(session.all[-30:]))
    finally:
        if session is not None and session.proc.poll() is None:
            session.proc.kill()
            session.proc.wait()
        if failures and args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="+", type=pathlib.Path)
    ap.add_argument("--bin", required=True, help="the build's bin folder")
    ap.add_argument("--lib", required=True, help="the build's lib folder")
    ap.add_argument("--share", required=True, help="the build's share folder")
    ap.add_argument("--demo", required=True, help="data/demo of the source tree")
    ap.add_argument("--root", type=pathlib.Path, help="the source tree, for shorter names in the report")
    ap.add_argument("--keep", action="store_true", help="keep the folder of a failed recipe")
    args = ap.parse_args()
    failures, ran = [], 0
    for f in args.files:
        source = str(f.relative_to(args.root)) if args.root else str(f)
        recipes = {}
        for b in read_blocks(f):
            recipes.setdefault(b.recipe, []).append(b)
        for name, blocks in recipes.items():
            ran += 1
            failed = run_recipe(name, blocks, args, source)
            print(f"{'FAIL' if failed else 'ok'}   {source}: recipe {name} ({len(blocks)} blocks)")
            failures += failed
    for line in failures:
        print(line)
    if not ran:
        print("no recipes in " + ", ".join(map(str, args.files)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
