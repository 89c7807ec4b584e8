"""Logins, sessions and cookies of "/api-auth/*" through Python's http.client, as a browser's script would."""
import http.client
import json
import re
import sys
import urllib.parse

host, port = sys.argv[1], int(sys.argv[2])
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def request(method, path, body=None, headers=None):
    c = http.client.HTTPConnection(host, port, timeout=20)
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    cookies = r.headers.get_all("Set-Cookie") or []
    c.close()
    return r.status, cookies, data


def form_login(user, password):
    body = urllib.parse.urlencode({"uname": user, "psw": password})
    return request("POST", "/api-auth/login", body, {"Content-Type": "application/x-www-form-urlencoded"})


COOKIE = re.compile(r"^session=([0-9a-f]{32}); Max-Age=1209600; HttpOnly; SameSite=Strict; Path=/$")

status, cookies, _ = form_login("anna", "falsch")
check("wrong password", status == 403 and not cookies, (status, cookies))

status, cookies, _ = form_login("anna", "geheim's;\"1 &+%")
check("form login", status == 200 and len(cookies) == 1 and COOKIE.match(cookies[0]), (status, cookies))
sid = COOKIE.match(cookies[0]).group(1) if cookies and COOKIE.match(cookies[0]) else ""

status, cookies, _ = request("POST", "/api-auth/login", json.dumps({"username": "BERT", "password": "bert"}),
                             {"Content-Type": "application/json"})
check("json login", status == 200 and len(cookies) == 1 and COOKIE.match(cookies[0]), (status, cookies))
bert = COOKIE.match(cookies[0]).group(1) if cookies and COOKIE.match(cookies[0]) else ""
check("ids differ", bert and bert != sid, (sid, bert))

status, cookies, _ = request("POST", "/api-auth/login", json.dumps({"username": "BERT", "password": "bert"}),
                             {"Content-Type": "application/json; charset=utf-8"})
check("json with a parameter is not recognised", status == 403 and not cookies, (status, cookies))

status, cookies, _ = request("GET", "/api-auth/login?uname=BERT&psw=bert")
check("login needs POST", status == 403, status)

status, _, data = request("GET", "/api-auth/getUserInfo", headers={"Cookie": f"theme=dark; session={sid}"})
info = json.loads(data) if status == 200 else {}
check("user info", status == 200 and info.get("username") == "anna" and sorted(info.get("groups", [])) ==
      ["Planer", "Web"], (status, data))

status, _, data = request("GET", "/api-auth/getUserInfo", headers={"Cookie": f"other=1; session=\"{bert}\""})
check("quoted cookie", status == 200 and json.loads(data).get("username") == "BERT", (status, data))

status, _, _ = request("GET", "/api-auth/getUserInfo")
check("no cookie", status == 403, status)
status, _, _ = request("GET", "/api-auth/getUserInfo", headers={"Cookie": f"xsession={sid}"})
check("another cookie's name", status == 403, status)
status, _, _ = request("GET", "/api-auth/getUserInfo", headers={"Cookie": "session=" + "0" * 32})
check("unknown session", status == 401, status)
status, _, _ = request("GET", "/api-auth/getUserInfo", headers={"Cookie": "session=12345"})
check("a number is no session", status == 401, status)

# A login with a valid cookie gets a new id and ends the session it carried (no session fixation).
status, cookies, _ = request("POST", "/api-auth/login", json.dumps({"username": "BERT", "password": "bert"}),
                             {"Content-Type": "application/json", "Cookie": f"session={sid}"})
renewed = COOKIE.match(cookies[0]).group(1) if cookies and COOKIE.match(cookies[0]) else ""
check("login again issues a new id", status == 200 and renewed and renewed != sid, (sid, cookies))
status, _, _ = request("GET", "/api-auth/getUserInfo", headers={"Cookie": f"session={sid}"})
check("the carried session is ended", status == 401, status)
status, _, data = request("GET", "/api-auth/getUserInfo", headers={"Cookie": f"session={renewed}"})
check("the new session has the new user", status == 200 and json.loads(data).get("username") == "BERT", data)
sid = renewed

status, cookies, data = request("GET", "/api-auth/logout", headers={"Cookie": f"session={sid}"})
check("logout", status == 200 and cookies == ["session=; Max-Age=0; HttpOnly; SameSite=Strict; Path=/"] and not data,
      (status, cookies, data))
status, _, _ = request("GET", "/api-auth/getUserInfo", headers={"Cookie": f"session={sid}"})
check("after logout", status == 401, status)

status, _, _ = request("GET", "/api-auth/unbekannt")
check("unknown operation", status == 404, status)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("OK")
