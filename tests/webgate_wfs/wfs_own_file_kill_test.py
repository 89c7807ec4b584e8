"""kill -9 of a server while WFS Transactions write a user's shapefile back, always on the same work file: after
every kill the next session of that work file serves what the file holds (a change is in both or in
neither). Half of the kills come at the console's "geschrieben" (the test hook TERVALO_KILL_AT ends the
process right after the write-back, before the work file is saved), half at random moments of the
transaction; every fifth transaction is an Insert, whose features must then be in the work file as in the file.

wfs_own_file_kill_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder> --odbc-driver <.so>"""
import argparse
import os
import random
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from own_file_server import ROWS, X, Y, Server, insert, prepare, records, update  # noqa: E402

MORE = 1500  # rows besides the named ones: a write-back that takes a while
TRIALS = 60


def main():
    ap = argparse.ArgumentParser()
    for a in ("--bin", "--plugins", "--data", "--demo", "--odbc-driver"):
        ap.add_argument(a, required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="tervalo-wfs-own-kill.")
    shp = os.path.join(work, "parzellen.shp")
    try:
        prepare(args, work, MORE)
        # One transaction to the end: how long it takes.
        server = Server(args, work, "own.wfl")
        start = time.time()
        status, answer = server.post(update(server.features()[0][0], "NAME", "Lauf 0"))
        took = time.time() - start
        assert status == 200, (status, answer)
        server.end()
        rng = random.Random(20261228)
        expected = {0: ("Grünfläche", "Lauf 0")}
        count = len(ROWS) + MORE
        kinds = {"geschrieben": 0, "random": 0}
        for trial in range(1, TRIALS + 1):
            at = "geschrieben" if trial % 2 else "random"
            env = {"TERVALO_KILL_AT": "geschrieben"} if at == "geschrieben" else {}
            server = Server(args, work, "own.wfl", env)
            # What the session serves is what the file holds, after the kill before.
            served, held = server.features(), records(shp)
            assert len(served) == len(held), "trial %d: %d served, %d in the file" % (trial, len(served), len(held))
            for nr, (old, new) in expected.items():
                assert served[nr][1] == held[nr][2] and held[nr][2] in (old, new), (
                    trial, nr, served[nr], held[nr], old, new)
            count = len(held)
            nr = trial % len(ROWS)
            answers = []
            if trial % 5 == 0:
                body = insert(10000 + trial, "1.5", "2024-01-01", "Neu %d" % trial, X + 30 * trial, Y - 200)
            else:
                body = update(served[nr][0], "NAME", "Lauf %d" % trial)
                expected = {nr: (held[nr][2], "Lauf %d" % trial)}
            def transact():
                try:
                    answers.append(server.post(body))
                except OSError:  # the kill cut the answer off
                    answers.append(None)
            t = threading.Thread(target=transact)
            t.start()
            if at == "random":
                time.sleep(rng.uniform(0, took * 1.5))
                server.kill()
            else:
                server.proc.wait(timeout=60)
            t.join(timeout=60)
            # A kill counts when it came before the answer.
            kinds[at] += 1 if server.proc.returncode == -9 and answers == [None] else 0
        server = Server(args, work, "own.wfl")
        served, held = server.features(), records(shp)
        server.end()
        assert len(served) == len(held) and all(served[nr][1] == held[nr][2] for nr in expected), (served, held)
        assert len(held) > count - 1 and kinds["geschrieben"] == TRIALS // 2, kinds
        assert kinds["random"] > TRIALS // 6, "most random kills came before the answer: %s" % kinds
        print("kills: %s" % kinds)
    except Exception:
        import traceback
        print("FAILED:", traceback.format_exc(), "\n(work folder kept: %s)" % work)
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
