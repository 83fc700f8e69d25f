#!/usr/bin/python3
"""Copies a file with bad areas through the real window and checks what it
shows against the files the run left: the block map on the progress page
against the copy's rescue map, the rescue report's JSON against the same map.
Needs root and /dev/fuse (the fault-injecting file system of tests/faultfs).
Not part of the test command; run it under the accessibility driver's Xvfb
wrapper:

    run-under-xvfb.sh --size 1280x900x24 /usr/bin/python3 tests/gui/damaged_tour.py \\
        build/asan/ui/gleaner build/asan/tests/faultfs/gleaner-faultfs SHOT_DIR
"""
import glob
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.environ.get("GUIDRIVE_DIR", "."))
import guidrive as g  # noqa: E402

PROG, FAULTFS = sys.argv[1], sys.argv[2]
SHOTS = pathlib.Path(sys.argv[3] if len(sys.argv) > 3 else "shots")
SHOTS.mkdir(parents=True, exist_ok=True)

home = pathlib.Path(tempfile.mkdtemp(prefix="gleaner-damaged-"))
(home / ".config" / "Tidewell").mkdir(parents=True)
docs = home / "Documents"
docs.mkdir()
mirror, mount = home / "mirror", home / "medium"
mirror.mkdir()
mount.mkdir()
size = 4 * 1024 * 1024
(mirror / "film.bin").write_bytes(os.urandom(size))
bad_at, bad_len = 1024 * 1024, 64 * 1024
(home / "faults").write_text(f"file=film.bin eio={bad_at}+{bad_len}\n")
values = [('"ShowSplash"', "dword:00000000"), ('"ShowTimeSplash"', "dword:00000001"), ('"ShutDown"', "dword:00000000"),
          ('"language"', '"default"'), ('"explorer"', "dword:00000000"), ('"image"', "dword:00000001"),
          ('"mark"', "dword:00000001"), ('"copy_mode"', "dword:00000001"), ('"copy_count"', "dword:00000001"),
          ('"damages"', "dword:00000000"), ('"copy_interval"', "dword:00000032"), ('"lan_interval"', "dword:000003e8"),
          ('"keep"', "dword:00000000"), ('"copy_directory"', f'"{docs}"'), ('"lan_directory"', f'"{docs}"'),
          ('"split_directory"', f'"{docs}"'), ('"skipblock"', "dword:00000000"), ('"lan_timeout"', "dword:0000003c")]
reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner\\2.0]\r\n"
reg += "".join(f"{k}={v}\r\n" for k, v in values)
(home / ".config" / "Tidewell" / "Gleaner.reg").write_text(reg, encoding="utf-8")
for k, v in {"HOME": home, "XDG_CONFIG_HOME": home / ".config", "XDG_STATE_HOME": home / ".state",
             "XDG_DATA_HOME": home / ".local/share"}.items():
    os.environ[k] = str(v)

fs = subprocess.Popen([FAULTFS, "--config", str(home / "faults"), str(mirror), str(mount)])
try:
    for _ in range(100):
        if (mount / "film.bin").exists():
            break
        time.sleep(0.1)
    g.launch([PROG, str(mount / "film.bin")])
    g.wait_for_window(r"Gleaner 2.*")
    time.sleep(1.0)
    g.click(r"Next >")  # the options
    time.sleep(1.0)
    g.click(r"Next >")  # the run
    time.sleep(1.5)
    g.wait_until(lambda: "enabled" in g.states(g.find("push button", r"Next >")), timeout=240)
    time.sleep(1.2)
    g.screenshot(str(SHOTS / "damaged_progress.png"))
    block_map = g.find("filler", r"Map of the file being read") if g.exists("filler", r"Map of the file being read") else None
    shown = block_map.description if block_map is not None else ""
    print("block map says:", shown)
    g.click(r"Next >")
    time.sleep(1.0)
    g.screenshot(str(SHOTS / "damaged_summary.png"))
    maps = glob.glob(str(docs / "**" / "*.map"), recursive=True)
    print("maps:", maps)
    assert len(maps) == 1, maps
    lines = [l.split() for l in open(maps[0]) if l.strip() and not l.startswith("#")][1:]
    lost = sum(int(l[1], 16) for l in lines if l[2] == "-")
    print("map: bytes given up", lost)
    assert lost >= bad_len and lost <= bad_len + 8192, lost  # the bad area, to the sector
    reports = glob.glob(str(pathlib.Path(PROG).parent / "report_*.json")) + glob.glob(str(home / ".state" / "Gleaner" / "report_*.json"))
    report = json.load(open(max(reports, key=os.path.getmtime)))
    damaged = [f for f in report["files"] if f["status"] == "damaged"]
    print("report:", damaged)
    assert len(damaged) == 1 and damaged[0]["bytes_lost"] == lost and damaged[0]["map"] == maps[0], damaged
    # The block map the progress page showed at the end is the map on disk: the same bytes given up.
    assert f"({lost / 1024:.2f} KB)" in shown, (shown, lost)
    print("ok")
finally:
    try:
        g.close()
    except Exception:
        pass
    subprocess.run(["fusermount3", "-u", str(mount)], check=False)
    fs.wait(timeout=10)
