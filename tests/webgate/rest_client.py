"""The REST services through Python's requests, as a browser script would use them: a login session,
an object read as JSON, one attribute changed and read back, and the rows of a table written and read."""
import json
import sys
import urllib.parse

import requests

host, port, object_id = sys.argv[1], int(sys.argv[2]), sys.argv[3]
base = f"http://{host}:{port}"
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def attributes(session):
    r = session.get(f"{base}/rest/object/{object_id}/", params={"format": "json"}, timeout=20)
    check("json status", r.status_code == 200, r.status_code)
    data = json.loads(r.content.decode("utf-8"))
    check("json id", data["ID"] == object_id, data.get("ID"))
    return {a["Kurz"] or a["Lang"]: a["Wert"] for a in data["Attr"]}


anonymous = requests.Session()
before = attributes(anonymous)
r = anonymous.get(f"{base}/rest/object/{object_id}/",
                  params={"op": "modify", "kind": "Attr", "name": "NUTZUNG", "value": "Wald"}, timeout=20)
check("anonymous change refused", r.status_code == 403, r.status_code)

s = requests.Session()
r = s.post(f"{base}/api-auth/login", data={"uname": "anna", "psw": "anna-pw"}, timeout=20)
check("login", r.status_code == 200 and "session" in s.cookies, r.status_code)
# The service decodes percent escapes only ("+" stays a plus), so the query is encoded with %20.
query = urllib.parse.urlencode({"op": "modify", "kind": "Attr", "name": "NUTZUNG", "value": "Wald & Wiese"},
                               quote_via=urllib.parse.quote)
r = s.get(f"{base}/rest/object/{object_id}/?{query}", timeout=20)
text = r.content.decode("utf-8")
check("change", r.status_code == 200 and text == "Ok! Änderungen erfolgreich übernommen.", (r.status_code, text))
after = attributes(s)
check("read back", after.get("NUTZUNG") == "Wald & Wiese", after)
check("others kept", {k: v for k, v in after.items() if k != "NUTZUNG"} ==
      {k: v for k, v in before.items() if k != "NUTZUNG"}, (before, after))

r = s.post(f"{base}/rest/db/AccessDB/strassen", json={"nr": "5", "name": "Lindenallee"}, timeout=20)
check("insert", r.status_code == 200, (r.status_code, r.text))
r = s.put(f"{base}/rest/db/AccessDB/strassen/5", json={"ort": "Hügelheim"}, timeout=20)
check("update", r.status_code == 200 and r.headers.get("Content-Type") == "application/json", (r.status_code, r.text))
rows = s.get(f"{base}/rest/db/AccessDB/strassen", timeout=20).json()
check("row", {"nr": "5", "name": "Lindenallee", "ort": "Hügelheim"} in rows, rows)
r = s.delete(f"{base}/rest/db/AccessDB/strassen/5", timeout=20)
check("delete", r.status_code == 204 and r.text == "", (r.status_code, r.text))
rows = s.get(f"{base}/rest/db/AccessDB/strassen", timeout=20).json()
check("deleted", all(row["nr"] != "5" for row in rows), rows)
r = s.get(f"{base}/api-auth/logout", timeout=20)
r = s.post(f"{base}/rest/db/AccessDB/strassen", json={"nr": "6"}, timeout=20)
check("after logout", r.status_code == 403, r.status_code)

print("\n".join(failures) if failures else "OK")
