#!/usr/bin/env python3
"""End to end: starts the real program with --api in a private world (HOME,
XDG_CONFIG_HOME, TMPDIR of its own), reads api.json and walks the interface
over 127.0.0.1. Prints one line per failed case and "N passed, N failed".

Usage: api_e2e.py <program> <corpus folder>
"""
import base64
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import jsonschema

PROGRAM, CORPUS = sys.argv[1], sys.argv[2]
VALID = os.path.join(CORPUS, "en16931/cii/examples/CII_example1.xml")
FAILING = os.path.join(CORPUS, "en16931/cii/examples/CII_example3.xml")
HYBRID = os.path.join(CORPUS, "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC/zugferd_2p1_BASIC_Einfach.pdf")
TERMS = '{"version":"2026-11-04"}'

passed = 0
failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {name} {detail}".rstrip(), flush=True)


root = tempfile.mkdtemp(prefix="lr-api-e2e-")
env = {k: v for k, v in os.environ.items() if k not in ("APPDATA", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME")}
for d in ("home", "xdg", "tmp"):
    os.makedirs(os.path.join(root, d))
env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "xdg"), TMPDIR=os.path.join(root, "tmp"))
config = os.path.join(root, "xdg", "LORVA EDV", "R-Udizodod")
api_json = os.path.join(config, "api.json")
upload_root = os.path.join(root, "tmp", f"lorva-rudizodod-{os.getuid()}", "lorva-rudizodod-api")

proc = subprocess.Popen([PROGRAM, "--api"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
info = None
for _ in range(300):
    try:
        with open(api_json, encoding="utf-8") as f:
            info = json.load(f)
        break
    except (OSError, ValueError):
        time.sleep(0.05)
if info is None:
    proc.kill()
    print("FAIL api.json never appeared:", proc.stderr.read().decode(errors="replace"))
    print("0 passed, 1 failed")
    sys.exit(1)

PORT, TOKEN = info["port"], info["token"]
HOST = f"127.0.0.1:{PORT}"
AUTH = {"Authorization": "Bearer " + TOKEN}


def request(method, path, headers=None, body=None, host=HOST, timeout=60):
    """One request on a fresh connection; the Host header exactly as given (None: none)."""
    conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=timeout)
    conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    if host is not None:
        conn.putheader("Host", host)
    for k, v in (headers or {}).items():
        conn.putheader(k, v)
    if body is not None:
        conn.putheader("Content-Length", str(len(body)))
    conn.endheaders(body)
    resp = conn.getresponse()
    data = resp.read()
    conn.close()
    ctype = resp.getheader("Content-Type") or ""
    record_check_answer(method, path, resp.status, ctype, data)
    return resp.status, ctype, data


check_answers = []  # every JSON answer of /api/v1/check with status 200


def record_check_answer(method, path, status, ctype, data):
    if method == "POST" and path.startswith("/api/v1/check") and status == 200 and ctype.startswith("application/json"):
        check_answers.append(json.loads(data))


def json_schema_of(node):
    """OpenAPI 3.0 to JSON Schema: "nullable" becomes an allowed null."""
    if isinstance(node, list):
        return [json_schema_of(n) for n in node]
    if not isinstance(node, dict):
        return node
    out = {k: json_schema_of(v) for k, v in node.items() if k not in ("nullable", "example")}
    if not node.get("nullable"):
        return out
    if "type" in out and "enum" not in out:
        out["type"] = [out["type"], "null"]
        return out
    return {"anyOf": [out, {"type": "null"}]}


def error_code(data):
    try:
        return json.loads(data).get("error")
    except ValueError:
        return None


def run_check_cli(args):
    return subprocess.run([PROGRAM, "--check", *args], env=env, capture_output=True).stdout


def raw_exchange(payload, wait=10):
    """Sends bytes as they are and reads the whole answer."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=wait) as s:
        s.sendall(payload)
        chunks = []
        try:
            while True:
                c = s.recv(65536)
                if not c:
                    break
                chunks.append(c)
        except socket.timeout:
            pass
    return b"".join(chunks)


def status_of(raw):
    try:
        return int(raw.split(b" ", 2)[1])
    except (IndexError, ValueError):
        return None


try:
    # api.json
    st = os.stat(api_json)
    check("api.json is 0600", st.st_mode & 0o777 == 0o600, oct(st.st_mode))
    check("api.json members", sorted(info) == ["apiVersion", "baseUrl", "pid", "port", "started", "token", "version"]
          and info["baseUrl"] == f"http://127.0.0.1:{PORT}/api/v1" and info["pid"] == proc.pid
          and len(TOKEN) == 64 and info["started"].endswith("+00:00"), json.dumps(info))

    # Ping without token; host and browser guards.
    s, t, d = request("GET", "/api/v1/ping")
    check("ping", s == 200 and json.loads(d) == {"apiVersion": "1.0", "name": "LORVA | Z-Adazezav Ezizoz",
                                                 "version": "1.0.4"} and t.startswith("application/json"), d)
    for path in ("/api/v1/ping/", "/api/v1/ping?x=1"):
        check("ping " + path, request("GET", path)[0] == 200)
    check(f"host localhost:{PORT}", request("GET", "/api/v1/ping", host=f"localhost:{PORT}")[0] == 200)
    for host in ("127.0.0.1", f"127.0.0.1:{PORT + 1}", None, f"example.org:{PORT}", f"localhost:{PORT}0",
                 f"xlocalhost:{PORT}", f"LOCALHOST:{PORT}", f"LocalHost:{PORT}"):
        s, _, d = request("GET", "/api/v1/ping", host=host)
        check(f"host {host}", s == 403 and error_code(d) == "host", (s, d))
    # A second Host header, even after a right one, makes the address ambiguous.
    for second in (f"127.0.0.1:{PORT}", "example.org"):
        raw = raw_exchange(f"GET /api/v1/ping HTTP/1.1\r\nHost: {HOST}\r\nHost: {second}\r\n\r\n".encode())
        check(f"two Host headers ({second})", status_of(raw) == 400 and b'"input"' in raw, raw[:200])
    for hdrs in ({"Origin": "null"}, {"Sec-Fetch-Site": "same-origin"}, {"Sec-Fetch-Site": "None"}):
        s, _, d = request("GET", "/api/v1/ping", headers=hdrs)
        check(f"browser {hdrs}", s == 403 and error_code(d) == "browser", (s, d))
    check("Sec-Fetch-Site none passes", request("GET", "/api/v1/ping", headers={"Sec-Fetch-Site": "none"})[0] == 200)
    s, _, d = request("GET", "/api-infos", headers={"Origin": "http://evil.example"})
    check("documents refused from a browser", s == 403 and error_code(d) == "browser")

    # Tokens.
    for name, hdrs in (("missing", {}), ("short", {"Authorization": "Bearer " + TOKEN[:-1]}),
                       ("long", {"X-Api-Token": TOKEN + "0"}),
                       ("wrong", {"Authorization": "Bearer " + ("0" * 64 if TOKEN[0] != "0" else "1" * 64)}),
                       ("bearer wrong, header right", {"Authorization": "Bearer " + "f" * 64, "X-Api-Token": TOKEN})):
        s, _, d = request("GET", "/api/v1/status", headers=hdrs)
        check(f"token {name}", s == 401 and error_code(d) == "auth", (s, d))
    check("token with trailing blanks", request("GET", "/api/v1/status",
                                                headers={"Authorization": "Bearer " + TOKEN + "  "})[0] == 200)
    check("lower-case bearer falls back to X-Api-Token", request(
        "GET", "/api/v1/status", headers={"Authorization": "bearer x", "X-Api-Token": TOKEN})[0] == 200)
    s, _, d = request("HEAD", "/api/v1/ping")
    check("HEAD ping without token", s == 401)
    check("HEAD ping with token", request("HEAD", "/api/v1/ping", headers=AUTH)[0] == 404)
    for path in ("/API/V1/STATUS", "/api/v1/st%61tus", "/api/v1/nothing"):
        s, _, d = request("GET", path, headers=AUTH)
        check(f"not found {path}", s == 404 and error_code(d) == "not_found", (s, d))

    # Status and the first-start confirmation.
    s, _, d = request("GET", "/api/v1/status", headers=AUTH)
    st = json.loads(d)
    check("status before confirmation", s == 200 and st["termsAccepted"] is False and len(st["resultCodes"]) == 8
          and st["formats"][0] == "XRechnung (UBL, CII)" and st["features"]["open"] is False, d)
    body = json.dumps({"paths": [VALID]}).encode()
    s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "application/json"}, body=body)
    check("check before confirmation", s == 403 and error_code(d) == "terms", (s, d))
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "terms.json"), "w") as f:
        f.write(TERMS)
    check("status after confirmation", json.loads(request("GET", "/api/v1/status", headers=AUTH)[2])["termsAccepted"])

    # Checks: the answers are those of --check.
    missing = os.path.join(root, "fehlt.xml")
    body = json.dumps({"paths": [VALID, FAILING, missing]}).encode()
    s, t, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "application/json"}, body=body)
    cli = run_check_cli([VALID, FAILING, missing])
    check("paths as JSON equal --check", s == 200 and t.startswith("application/json") and d + b"\n" == cli,
          (s, d[:200]))
    s, t, d = request("POST", "/api/v1/report", headers={**AUTH, "Content-Type": "Application/JSON; charset=UTF-8"},
                      body=json.dumps({"paths": [VALID, HYBRID]}).encode())
    cli = run_check_cli([VALID, HYBRID, "--text"])
    check("report equals --check --text", s == 200 and t.startswith("text/plain") and d + b"\n" == cli, d[:200])
    s, t, d = request("POST", "/api/v1/check?format=text", headers={**AUTH, "Content-Type": "application/json"},
                      body=json.dumps({"paths": [VALID]}).encode())
    check("format=text", s == 200 and t.startswith("text/plain") and d.startswith("LORVA | Z-Adazezav Ezizoz 1.0.4".encode()))
    s, _, d = request("POST", "/api/v1/check?full=1&xml=true", headers={**AUTH, "Content-Type": "application/json"},
                      body=json.dumps({"paths": [VALID]}).encode())
    r = json.loads(d)["results"][0]
    check("full and xml options", "invoiceData" in r and "xmlText" in r)

    with open(VALID, "rb") as f:
        valid_bytes = f.read()
    with open(FAILING, "rb") as f:
        failing_bytes = f.read()
    # Equal names: each upload has a folder of its own.
    files = [{"name": "x.xml", "contentBase64": base64.b64encode(valid_bytes).decode()},
             {"name": "x.xml", "contentBase64": " " + base64.b64encode(failing_bytes).decode() + "\n"}]
    s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "application/json"},
                      body=json.dumps({"files": files}).encode())
    resp = json.loads(d) if s == 200 else {}
    check("Base64 files", s == 200 and len(resp["results"]) == 2 and resp["results"][0]["result"]["code"] == "passed"
          and resp["results"][1]["result"]["code"] == "failed"
          and all(f["path"] is None for r in resp["results"] for f in r["files"]), d[:300])
    for name, files, message in (
            ("bad Base64", [{"name": "a.xml", "contentBase64": "QQ"}], "a.xml: contentBase64 ist kein gültiges Base64."),
            ("both", None, "Bitte entweder \"paths\" oder \"files\" verwenden, nicht beides."),
            ("none", [], "Bitte \"paths\" oder \"files\" angeben.")):
        req = {"files": files} if files is not None else {"paths": [VALID], "files": [{"name": "b", "contentBase64": ""}]}
        s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "application/json"},
                          body=json.dumps(req).encode())
        check(name, s == 400 and json.loads(d)["message"] == message, d)
    s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "application/json"},
                      body=json.dumps({"paths": [VALID] * 30, "files": [{}] * 30}).encode())
    check("more than 50 inputs", s == 400 and json.loads(d)["message"] == "Höchstens 50 Dateien je Anfrage.", d)
    s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "application/json"}, body=b"{")
    check("invalid JSON", s == 400 and json.loads(d)["message"].startswith("Ungültiges JSON: "), d)
    s, _, d = request("POST", "/api/v1/check", headers=AUTH, body=b"")
    check("empty raw body", s == 400 and json.loads(d)["message"] == "Keine Datei übergeben.", d)

    s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "X-Filename": "Rechnung%20M%C3%A4rz+1.xml"},
                      body=valid_bytes)
    r = json.loads(d)["results"][0] if s == 200 else {}
    check("raw body with X-Filename", s == 200 and r["files"][0]["name"] == "Rechnung März+1.xml"
          and r["files"][0]["path"] is None and r["result"]["code"] == "passed", d[:300])
    mail = ("From: Lieferant <rechnung@example.org>\r\nTo: buchhaltung@example.org\r\nSubject: Rechnung\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
            "Content-Type: text/plain\r\n\r\nAnbei die Rechnung.\r\n--b\r\nContent-Type: application/xml; name=\"re.xml\"\r\n"
            "Content-Disposition: attachment; filename=\"re.xml\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            + base64.encodebytes(valid_bytes).decode().replace("\n", "\r\n") + "--b--\r\n").encode()
    s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "X-Filename": "post.eml"}, body=mail)
    r = json.loads(d)["results"] if s == 200 else []
    check("uploaded mail", len(r) == 1 and r[0]["email"] is not None and r[0]["email"].get("path", 1) is None
          and r[0]["email"]["fileName"] == "post.eml" and r[0]["result"]["code"] == "passed", d[:400])
    s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "text/plain"}, body=b"kein XML")
    resp = json.loads(d)
    check("raw body that is no invoice", s == 200 and resp["overall"] is None and resp["errors"][0]["path"] == "rechnung",
          d)

    # Limits of the body: too large, and unreadable.
    raw = raw_exchange(f"POST /api/v1/check HTTP/1.1\r\nHost: {HOST}\r\nAuthorization: Bearer {TOKEN}\r\n"
                       f"Content-Length: 268435457\r\n\r\n".encode())
    check("413 at 256 MiB + 1", status_of(raw) == 413 and b'"size"' in raw, raw[:200])
    raw = raw_exchange(f"POST /api/v1/check HTTP/1.1\r\nHost: {HOST}\r\nAuthorization: Bearer {TOKEN}\r\n"
                       f"Transfer-Encoding: chunked\r\n\r\n10000001\r\nx".encode())
    check("413 for a chunk of 256 MiB + 1", status_of(raw) == 413 and b'"size"' in raw, raw[:200])
    big = os.path.join(root, "tmp", "big.bin")
    with open(big, "wb") as f:
        f.truncate(268435457)
    cp = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "Authorization: Bearer " + TOKEN,
                         "--data-binary", "@" + big, f"http://127.0.0.1:{PORT}/api/v1/check"], capture_output=True)
    os.remove(big)
    check("413 for curl's upload of 256 MiB + 1", cp.stdout == b"413", cp.stdout)
    raw = raw_exchange(f"POST /api/v1/check HTTP/1.1\r\nHost: {HOST}\r\nAuthorization: Bearer {TOKEN}\r\n"
                       f"Transfer-Encoding: chunked\r\n\r\nzz\r\nkaputt\r\n0\r\n\r\n".encode())
    check("unreadable body is no size problem", status_of(raw) == 400 and b'"input"' in raw, raw[:300])

    # Four checks whose bodies are still on their way hold no place among the
    # running checks: a fifth is checked at once. Each waits for the server's
    # "100 Continue", so its header has passed every guard.
    slow = []
    for _ in range(4):
        sk = socket.create_connection(("127.0.0.1", PORT), timeout=30)
        sk.sendall(f"POST /api/v1/check HTTP/1.1\r\nHost: {HOST}\r\nAuthorization: Bearer {TOKEN}\r\n"
                   f"X-Filename: slow.xml\r\nExpect: 100-continue\r\n"
                   f"Content-Length: {len(valid_bytes)}\r\n\r\n".encode())
        slow.append(sk)
    for sk in slow:
        got = b""
        while b"\r\n\r\n" not in got:
            c = sk.recv(1)
            if not c:
                break
            got += c
        check("trickling upload is asked for its body", got.startswith(b"HTTP/1.1 100"), got)
        sk.sendall(valid_bytes[:100])
    s, _, d = request("POST", "/api/v1/check", headers=AUTH, body=valid_bytes)
    check("check next to four trickling uploads", s == 200, (s, d[:200]))
    st = json.loads(request("GET", "/api/v1/status", headers=AUTH)[2])
    check("status answers next to trickling uploads", st["apiVersion"] == "1.0")
    s, _, d = request("POST", "/api/v1/open", headers=AUTH, body=json.dumps({"paths": [VALID]}).encode())
    check("open answers next to trickling uploads", s == 503 and error_code(d) == "ui", d)

    def finish(sk):
        sk.sendall(valid_bytes[100:])
        data = b""
        while b"\r\n\r\n" not in data or len(data) < 100:
            c = sk.recv(65536)
            if not c:
                break
            data += c
        return data

    rest = [finish(sk) for sk in slow]
    check("the trickled checks complete", all(status_of(x) == 200 for x in rest), [x[:60] for x in rest])
    for sk in slow:
        sk.close()

    # Paths the system would read otherwise than named are refused.
    for name, path, message in (
            ("NUL in a path", VALID + "\0.bak", "Ein Pfad enthält ein NUL-Zeichen und wird nicht geöffnet."),
            ("path over 4096 bytes", "/" + "a" * 4096, "Ein Pfad ist länger als 4096 Bytes und wird nicht geöffnet.")):
        s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "application/json"},
                          body=json.dumps({"paths": [VALID, path]}).encode())
        check(name, s == 400 and json.loads(d)["message"] == message, (s, d[:200]))
    s, _, d = request("POST", "/api/v1/open", headers=AUTH, body=json.dumps({"paths": [VALID + "\0x"]}).encode())
    check("open refuses a path with NUL", s == 400 and error_code(d) == "input", d)
    # A long non-ASCII upload name is cut to a name the system can store.
    long_name = "Rechnung-" + "ä" * 200 + ".xml"
    s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "application/json"},
                      body=json.dumps({"files": [{"name": long_name,
                                                  "contentBase64": base64.b64encode(valid_bytes).decode()}]}).encode())
    resp = json.loads(d) if s == 200 else {}
    check("long non-ASCII upload name", s == 200 and resp["errors"] == [] and resp["overall"] == "passed"
          and len(resp["results"][0]["files"][0]["name"].encode()) <= 255, d[:300])

    # Open and defect mail without a window.
    folder = os.path.join(root, "home")
    # Nothing opens without a window: never answered as opened.
    s, _, d = request("POST", "/api/v1/open", headers=AUTH,
                      body=json.dumps({"paths": [VALID, folder, missing, 7]}).encode())
    check("open without a window", s == 503 and error_code(d) == "ui" and "opened" not in json.loads(d), d)
    s, _, d = request("POST", "/api/v1/open", headers=AUTH, body=json.dumps({"paths": [folder, missing]}).encode())
    check("open without existing file", s == 400 and error_code(d) == "input", d)
    s, _, d = request("POST", "/api/v1/defect-mail", headers=AUTH, body=json.dumps({"paths": [VALID]}).encode())
    check("defect mail without front end", s == 503 and error_code(d) == "ui", d)
    s, _, d = request("POST", "/api/v1/defect-mail", headers=AUTH, body=json.dumps({"paths": []}).encode())
    check("defect mail without paths", s == 400 and "Bitte 1 bis 50 Dateien" in json.loads(d)["message"], d)

    # Documents.
    s, t, d = request("GET", "/api/v1/openapi.json")
    doc = json.loads(d) if s == 200 else {}
    check("openapi.json names the real port", s == 200 and doc["servers"][0]["url"] == info["baseUrl"]
          and "profile_not_checked" in doc["components"]["schemas"]["ResultCode"]["enum"], d[:200])
    for path in ("/", "///", "/api-infos/", "/api/v1/api-infos"):
        s, t, d = request("GET", path)
        check(f"page {path}", s == 200 and t.startswith("text/html") and d.startswith(b"<!doctype html>")
              and HOST.encode() in d and (PORT == 47931 or b"127.0.0.1:47931" not in d), (s, t))
    s, t, d = request("GET", "/api/v1/api-infos.md")
    check("markdown", s == 200 and t.startswith("text/markdown") and d.count(HOST.encode()) == 6)
    check("POST to a document takes the token road", request("POST", "/api-infos")[0] == 401)

    # Header bounds: a request with an oversized header is refused, the server stays.
    raw = raw_exchange(f"GET /api/v1/ping HTTP/1.1\r\nHost: {HOST}\r\nX-Big: {'a' * 20000}\r\n\r\n".encode())
    check("oversized header", status_of(raw) == 431 and b'"input"' in raw, raw[:200])
    many = "".join(f"X-{i}: 1\r\n" for i in range(150))
    raw = raw_exchange(f"GET /api/v1/ping HTTP/1.1\r\nHost: {HOST}\r\n{many}\r\n".encode())
    check("too many header fields", status_of(raw) == 431 and b'"input"' in raw, raw[:200])
    check("ping after the refusals", request("GET", "/api/v1/ping")[0] == 200)

    # Real answers against the served description: the answers of this walk
    # and of every fourth file of the corpus, in requests of up to 50 paths.
    corpus_files = sorted(os.path.join(d, f) for d, _, fs in os.walk(CORPUS) for f in fs
                          if f.lower().endswith((".xml", ".pdf", ".eml", ".msg")))[::4]
    for i in range(0, len(corpus_files), 50):
        s, _, d = request("POST", "/api/v1/check", headers={**AUTH, "Content-Type": "application/json"},
                          body=json.dumps({"paths": corpus_files[i:i + 50]}).encode(), timeout=120)
        check(f"corpus check {i}", s == 200, (s, d[:200]))
    doc = json.loads(request("GET", "/api/v1/openapi.json")[2])
    schema = {"$ref": "#/components/schemas/CheckResponse", "components": json_schema_of(doc["components"])}
    validator = jsonschema.Draft7Validator(schema)
    mismatches = {}
    results = 0
    for answer in check_answers:
        results += len(answer.get("results", []))
        for e in validator.iter_errors(answer):
            where = "/".join(str(p) for p in e.absolute_path if not isinstance(p, int))
            mismatches.setdefault(where, e.message)
    check(f"{len(check_answers)} check answers with {results} results match the served schema",
          len(check_answers) > 10 and results > 100 and not mismatches, json.dumps(mismatches, ensure_ascii=False)[:2000])

    # Nothing of the uploads is left.
    left = os.listdir(upload_root) if os.path.isdir(upload_root) else []
    check("upload folders removed", left == [], left)
    if os.path.isdir(upload_root):
        check("upload folder private", os.stat(upload_root).st_mode & 0o777 == 0o700)
finally:
    proc.send_signal(signal.SIGTERM)
    try:
        code = proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = None
    check("SIGTERM ends the process cleanly", code == 0, code)
    check("api.json gone after SIGTERM", not os.path.exists(api_json))
    check("upload folder gone after SIGTERM", not os.path.exists(upload_root))
    err = proc.stderr.read().decode(errors="replace")
    check("nothing on standard error", err == "", err[:2000])
    shutil.rmtree(root, ignore_errors=True)

print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
