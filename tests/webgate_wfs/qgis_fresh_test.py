"""QGIS processes that start one after the other read the server as it is now, never an answer another QGIS
kept: QGIS keeps capabilities for a day, whatever the server's Cache-Control says, under their URL. One QGIS
loads a feature type; a feature type is added to the session's data model; a second QGIS loads the new type.
A network cache shared between the two (as the user's cache folder is) gives the second one the first one's
capabilities, without the new type.

qgis_fresh_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webgate_ogc"))
from demo_server import get, run_against_demo  # noqa: E402

CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "qgis_wfs_layer.py")


def qgis_loads(url, name):
    done = subprocess.run(["/usr/bin/python3", CLIENT, url, name], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and done.stdout.strip().endswith("OK"), (name, done.stdout, done.stderr[-2000:])


def check(port, work, args):
    url = "http://127.0.0.1:%d/ogc_wfs" % port
    capabilities = url + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetCapabilities"
    qgis_loads(url, "Gebaeude")
    assert b"<wfs:Name>Neubau</wfs:Name>" not in get(capabilities)[2]
    args.send('ClassCreate "Neubau" "4" "" SILENT')
    args.send("AddAttribut ELN.AFUNKTION FUNKTION ID/db_ClassObjectByName(Neubau)")
    args.send("AddAttribut ELN.P Umring ID/db_ClassObjectByName(Neubau)")
    args.send("Echo Objektart Neubau angelegt")
    args.expect("Objektart Neubau angelegt")
    # Our own answer has the new type (so that what follows is about QGIS's side only).
    status, media, body = get(capabilities)
    assert status == 200 and b"<wfs:Name>Neubau</wfs:Name>" in body, (status, body[:500])
    qgis_loads(url, "Neubau")


run_against_demo("tervalo-qgis-fresh.", "Objekte:", check)
