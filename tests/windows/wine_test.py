#!/usr/bin/env python3
"""The Windows build of `pagelore`, run under wine, against the Linux build.

For the sample database and every census fixture, in every --format, alone and with --tables
and --problems, and in the header report, both programs must write the same bytes and end with
the same exit status. The only differences allowed: the database's absolute path, wherever the
output names it, which names the file the Windows way (Z:\\...), and OpenMetrics' scan
duration. A missing database, a directory, and an output that cannot be written give the same
statuses; a database and an output named with characters outside every ANSI code page work.
Every wine call has a time limit, and the wine server is ended however the test ends.

usage: wine_test.py LINUX_EXE WINDOWS_EXE WINE SAMPLES_DIR FIXTURES_DIR WORK_DIR
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

LINUX_EXE, WINDOWS_EXE, WINE, SAMPLES, FIXTURES, WORK = sys.argv[1:7]
FORMATS = ["text", "csv", "json", "openmetrics"]
# A run under wine takes well under a second; its first start in a new prefix up to a minute.
RUN_SECONDS = 120
BOOT_SECONDS = 600
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def wine_environment():
    env = dict(os.environ)
    # A prefix of the build's own, made once; wine's first start in a new prefix takes a while.
    env["WINEPREFIX"] = os.path.join(WORK, "wine-prefix")
    env["WINEDEBUG"] = "-all"
    # No .NET and no HTML engine: a program of ours needs neither, and without them the first
    # start does not wait for offers to download them. No menu builder: it would write desktop
    # entries and file associations into the user's home.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    # Wine turns Unix file names into UTF-16 by the locale's code set.
    env["LC_ALL"] = "C.UTF-8"
    # No window: nothing may wait for a display, and none is needed.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


WINE_ENV = wine_environment()
LINUX_ENV = dict(os.environ, LC_ALL="C")


def run(command, env, timeout=RUN_SECONDS):
    """Runs `command`; returns its exit status (None when it timed out) and standard output.
    Output goes through a file, not a pipe: wine's helper processes outlive the program and
    would hold a pipe open."""
    with open(os.path.join(WORK, "stdout"), "w+b") as out, \
            open(os.path.join(WORK, "stderr"), "w+b") as err:
        try:
            status = subprocess.run(command, env=env, stdout=out, stderr=err,
                                    stdin=subprocess.DEVNULL, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            check(False, f"no answer within {timeout} s: {' '.join(command)}")
            status = None
        out.seek(0)
        return status, out.read()


def run_linux(args):
    return run([LINUX_EXE] + args, LINUX_ENV)[0]


runs = 0
slowest = 0.0


def run_windows(args):
    global runs, slowest
    runs += 1
    start = time.monotonic()
    status = run([WINE, WINDOWS_EXE] + args, WINE_ENV)[0]
    slowest = max(slowest, time.monotonic() - start)
    return status


def last_stderr():
    """What the last run wrote to standard error, for a failure's message."""
    return read(os.path.join(WORK, "stderr")).decode(errors="replace").strip()


def windows_path(path):
    """How the Windows program names a file of this machine: drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def quoted(text):
    """`text` as JSON strings and OpenMetrics label values both write it."""
    return text.replace("\\", "\\\\").replace('"', '\\"').encode()


DURATION = re.compile(rb"^(pagelore_scan_duration_seconds\{.*\}) \S+$", re.MULTILINE)


def comparable(output, database, windows):
    """The output with the path written the Linux way, as text does and as JSON and OpenMetrics
    quote it, and the scan's duration left out."""
    if windows:
        output = output.replace(quoted(windows_path(database)), quoted(os.path.abspath(database)))
        output = output.replace(windows_path(database).encode(),
                                os.path.abspath(database).encode())
    return DURATION.sub(rb"\1 (duration)", output)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def compare_run(database, options, label):
    linux_out = os.path.join(WORK, "linux.out")
    windows_out = os.path.join(WORK, "windows.out")
    for path in (linux_out, windows_out):
        if os.path.exists(path):
            os.remove(path)
    linux_status = run_linux(options + [database, linux_out])
    windows_status = run_windows(options + [database, windows_out])
    check(linux_status == windows_status,
          f"{label}: exit status {windows_status} on Windows, {linux_status} on Linux; "
          f"Windows said: {last_stderr()!r}")
    expected = comparable(read(linux_out), database, False)
    got = comparable(read(windows_out), database, True) if os.path.exists(windows_out) \
        else b"(no output)"
    check(got == expected, f"{label}: the output differs from Linux's")
    return linux_status


def main():
    os.makedirs(WORK, exist_ok=True)
    prefix = WINE_ENV["WINEPREFIX"]
    start = time.monotonic()
    server = shutil.which("wineserver") or "wineserver"
    # Killed by ctest's time limit, the test still ends the wine server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("killed"))
    try:
        # Whatever a run killed before left behind in this prefix goes first.
        subprocess.run([server, "-k"], env=WINE_ENV, timeout=RUN_SECONDS)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            status = run([WINE, "wineboot", "--init"], WINE_ENV, BOOT_SECONDS)[0]
            if status != 0:
                print(f"FAIL: wineboot --init ended with {status}", file=sys.stderr)
                return 1
            print(f"wine prefix made in {time.monotonic() - start:.0f} s", flush=True)
        # One wine server, and with it wine's own services, for all the runs: started anew,
        # each run took 4 s instead of well under one. The server that wineboot started must
        # be gone first, or the persistent one would not start. It ends by itself a minute after
        # the last run should this test be killed hard.
        subprocess.run([server, "-w"], env=WINE_ENV, timeout=BOOT_SECONDS)
        subprocess.run([server, "-p60"], env=WINE_ENV, timeout=RUN_SECONDS)
        start = time.monotonic()
        run_all()
        print(f"{runs} runs under wine in {time.monotonic() - start:.0f} s, the slowest "
              f"{slowest:.1f} s", flush=True)
    finally:
        # Ends the server and whatever wine still runs in this prefix, and waits for them.
        subprocess.run([server, "-k"], env=WINE_ENV, timeout=RUN_SECONDS)
        subprocess.run([server, "-w"], env=WINE_ENV, timeout=RUN_SECONDS)
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    print("the Windows build agrees with the Linux build")
    return 0


def run_all():
    databases = [os.path.join(SAMPLES, "sample.fdb")]
    for kind in ("header", "scan"):
        folder = os.path.join(FIXTURES, kind)
        databases += sorted(os.path.join(folder, name) for name in os.listdir(folder))
    statuses = set()
    for database in databases:
        name = os.path.relpath(database, os.path.dirname(SAMPLES))
        for fmt in FORMATS:
            # The table alone, then with all it can add: per-table figures and damaged pages
            # (CSV has no damaged pages).
            extra = ["--tables"] if fmt == "csv" else ["--tables", "--problems"]
            for options in ([f"--format={fmt}"], [f"--format={fmt}"] + extra):
                statuses.add(compare_run(database, options, f"{name} {' '.join(options)}"))
        for fmt in ("text", "json"):
            options = ["--header", f"--format={fmt}"]
            compare_run(database, options, f"{name} {' '.join(options)}")
    check(statuses == {0, 1}, f"the fixtures should give statuses 0 and 1, gave {statuses}")
    sample = databases[0]
    compare_run(sample, ["--cached"], "sample --cached")

    # Standard output: the same bytes, CR LF not doubled by a text-mode stream.
    linux = run([LINUX_EXE, sample, "-"], LINUX_ENV)
    windows = run([WINE, WINDOWS_EXE, sample, "-"], WINE_ENV)
    check(windows == linux, "sample to standard output differs")

    # Failures: the same exit statuses.
    missing_dir = os.path.join(WORK, "no such folder")
    output = os.path.join(WORK, "status.out")
    cases = [
        ("a missing database", [os.path.join(WORK, "missing.fdb"), output], 1),
        ("a directory as the database", [WORK, output], 1),
        ("an output in a missing folder", [sample, os.path.join(missing_dir, "out.txt")], 2),
        ("a directory as the output", [sample, WORK], 2),
        ("the database as its own output", [sample, sample], 2),
        ("an unknown option", ["--no-such-option", sample, output], 2),
    ]
    for label, args, expected in cases:
        linux_status = run_linux(args)
        windows_status = run_windows(args)
        check(linux_status == expected and windows_status == expected,
              f"{label}: exit status {windows_status} on Windows, {linux_status} on Linux, "
              f"{expected} expected")

    # Names no ANSI code page holds: the program must take them as UTF-16 all the way.
    wide_folder = os.path.join(WORK, "Prüfung ß データ")
    os.makedirs(wide_folder, exist_ok=True)
    wide_database = os.path.join(wide_folder, "sämple Ωmega データ.fdb")
    shutil.copyfile(sample, wide_database)
    wide_output = os.path.join(wide_folder, "Ausgabe ü 出力.txt")
    if os.path.exists(wide_output):
        os.remove(wide_output)
    status = run_windows([wide_database, wide_output])
    linux_out = os.path.join(WORK, "linux-sample.out")
    run_linux([sample, linux_out])
    check(status == 0 and os.path.exists(wide_output) and read(wide_output) == read(linux_out),
          f"non-ASCII names: status {status}, or the table differs")
    report = run([WINE, WINDOWS_EXE, "--format=json", wide_database, "-"], WINE_ENV)[1]
    try:
        path = json.loads(report.decode("utf-8"))["path"]
    except (ValueError, KeyError):
        path = None
    check(path == windows_path(wide_database),
          f"non-ASCII names: the JSON report names {path!r}")


if __name__ == "__main__":
    sys.exit(main())
