#!/usr/bin/python3
"""Runs the program's command-line check over mutated corpus files and checks
every answer: valid JSON on standard output, an exit code from the documented
set, nothing from the sanitizers. Inputs that break a rule are kept.

  fuzz/check_mutations.py [--program build-test/lorva-rudizodod] [--corpus ../shared/corpus]
                          [--count 300] [--jobs 6] [--seed 1] [--keep build-fuzz/check-findings]
"""
import argparse
import collections
import concurrent.futures
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EXIT_CODES = {0, 1, 2, 3, 4, 10}
TOKENS = [b"<", b">", b"/>", b"</", b"<![CDATA[", b"]]>", b"<!--", b"-->", b"&amp;", b"&#0;", b"&#x110000;",
          b"<!DOCTYPE a [<!ENTITY e 'x'>]>", b'xmlns="urn:x"', b'xmlns:cbc=""', b"\xef\xbb\xbf", b"\xff\xfe",
          b"\x00", b"\xc3", b"\xe2\x82", b"\xf4\x90\x80\x80", b"1e400", b"-0", b"99999999999999999999.999",
          b"obj", b"endobj", b"stream", b"endstream", b"xref", b"trailer", b"startxref", b"/Length 999999",
          b"/Filter/FlateDecode", b"/Type/ObjStm", b"/AF", b"/EmbeddedFiles", b"<<", b">>", b"%%EOF",
          b"R", b" 0 R", b"/Encrypt"]


def mutate(data: bytes, rnd: random.Random) -> bytes:
    b = bytearray(data)
    for _ in range(rnd.randint(1, 8)):
        op = rnd.randrange(9)
        n = len(b)
        at = rnd.randrange(n + 1) if n else 0
        if op == 0 and n:  # flip bytes
            for _ in range(rnd.randint(1, 16)):
                b[rnd.randrange(n)] = rnd.randrange(256)
        elif op == 1:  # insert a token
            b[at:at] = rnd.choice(TOKENS)
        elif op == 2 and n:  # delete a range
            b[at:at + rnd.randint(1, 4096)] = b""
        elif op == 3 and n:  # duplicate a range
            end = min(n, at + rnd.randint(1, 2048))
            b[at:at] = bytes(b[at:end]) * rnd.randint(1, 50)
        elif op == 4 and n:  # truncate
            del b[at:]
        elif op == 5:  # deep nesting or many siblings
            tag = rnd.choice([b"a", b"cbc:Note", b"ram:IncludedNote"])
            k = rnd.choice([10, 300, 3000, 30000])
            b[at:at] = (b"<" + tag + b">") * k + (b"</" + tag + b">") * k if rnd.random() < .5 else (b"<" + tag + b"/>") * k
        elif op == 6:  # many attributes
            b[at:at] = b" ".join(b'a%d="1"' % i for i in range(rnd.choice([5, 500, 1500])))
        elif op == 7 and n:  # swap two ranges
            a2 = rnd.randrange(n)
            L = rnd.randint(1, 512)
            x, y = bytes(b[at:at + L]), bytes(b[a2:a2 + L])
            b[at:at + L], b[a2:a2 + L] = y, x
        elif op == 8 and n:  # change a digit run
            i = rnd.randrange(n)
            while i < n and not (48 <= b[i] <= 57):
                i += 1
            if i < n:
                b[i:i + 1] = str(rnd.choice([0, -1, 2**31, 2**63, 10**30])).encode()
    return bytes(b)


def run_one(args, path: Path, k: int, seed: int, work: Path):
    rnd = random.Random(seed * 1000003 + k)
    data = mutate(path.read_bytes(), rnd)
    case = work / f"m{k:05d}{path.suffix.lower()}"
    case.write_bytes(data)
    env = dict(os.environ, XDG_CONFIG_HOME=str(work / "cfg"), ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    env.pop("APPDATA", None)
    problems = []
    code = None
    try:
        p = subprocess.run([args.program, "--check", str(case)], capture_output=True, timeout=args.timeout, env=env)
    except subprocess.TimeoutExpired:
        problems.append(f"no answer within {args.timeout} s")
        p = None
    if p is not None:
        code = p.returncode
        if p.returncode not in EXIT_CODES:
            problems.append(f"exit code {p.returncode}")
        try:
            answer = json.loads(p.stdout.decode("utf-8"))
            if not isinstance(answer, dict) or "overall" not in answer:
                problems.append("answer without overall")
        except (ValueError, UnicodeDecodeError) as e:
            problems.append(f"no JSON: {e}")
        if p.stderr.strip():
            problems.append("standard error: " + p.stderr.decode("utf-8", "replace")[:300])
    if problems:
        keep = Path(args.keep)
        keep.mkdir(parents=True, exist_ok=True)
        shutil.copy(case, keep / case.name)
    case.unlink()
    return path, len(data), problems, code


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=str(ROOT / "build-test/lorva-rudizodod"))
    ap.add_argument("--corpus", default=str(ROOT.parent / "shared/corpus"))
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=int, default=180)
    ap.add_argument("--keep", default=str(ROOT / "build-fuzz/check-findings"))
    args = ap.parse_args()
    files = sorted(p for p in Path(args.corpus).rglob("*") if p.suffix.lower() in (".xml", ".pdf") and p.is_file())
    # The corpus holds no mails: the mail seeds of the harnesses stand in, weighted up.
    files += sorted(p for d in ("eml", "msg") for p in (ROOT / "fuzz/seeds" / d).glob("*.*")) * 20
    if not files:
        sys.exit("no corpus files")
    rnd = random.Random(args.seed)
    picks = [rnd.choice(files) for _ in range(args.count)]
    bad = 0
    codes = collections.Counter()
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        cfg = work / "cfg" / "LORVA EDV" / "R-Udizodod"
        cfg.mkdir(parents=True)
        (cfg / "terms.json").write_text('{"version":"2026-11-04"}')
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futures = [pool.submit(run_one, args, f, k, args.seed, work) for k, f in enumerate(picks)]
            for fut in concurrent.futures.as_completed(futures):
                path, size, problems, code = fut.result()
                codes[code] += 1
                if problems:
                    bad += 1
                    print(f"FEHLER {path.name} ({size} B): {'; '.join(problems)}", flush=True)
    print(f"{args.count} mutated files checked, {bad} with problems" + (f" (kept in {args.keep})" if bad else ""))
    print("exit codes: " + ", ".join(f"{c}: {n}" for c, n in sorted(codes.items(), key=lambda x: str(x[0]))))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
