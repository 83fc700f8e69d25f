#!/usr/bin/python3
"""Drives the real window as a new user: first start with a fresh settings
store, the language picker, the translated main window, F1 on a task, the
preferences dialog and its Help button. Not part of the test command; run it
under the accessibility driver's Xvfb wrapper:

    HOME=$(mktemp -d) XDG_CONFIG_HOME=... XDG_DATA_HOME=... \
    run-under-xvfb.sh /usr/bin/python3 tests/gui/first_start_language.py build/asan/ui/gleaner SHOT_DIR

GUIDRIVE_DIR names the folder of the driver module (guidrive.py).
"""
import os
import pathlib
import sys
import time

sys.path.insert(0, os.environ.get("GUIDRIVE_DIR", "."))
import guidrive as g  # noqa: E402

PROG = sys.argv[1]
SHOTS = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "shots")
SHOTS.mkdir(parents=True, exist_ok=True)

g.launch([PROG])
picker = g.wait_for_window(r"Select your language")
rows = g.table_rows(g.find("tree", within=picker))
assert ["Deutsch"] in rows and ["English (Default)"] in rows, rows
g.screenshot(str(SHOTS / "picker.png"))
g.mouse_click(g.find("table cell", r"Deutsch", within=picker, cells=True), 20, 5, double=True)

g.wait_for_window(r"Gleaner 2")
g.find("push button", r"Weiter >")
g.screenshot(str(SHOTS / "main_german.png"))
g.click(r"Weiter >")
g.check(r"Dateien von einer zerkratzten CD/DVD kopieren", role="radio button")
g.key("F1")
help_window = g.wait_for_window(r"Gleaner 2 Hilfe - Copy files from a scratched CD/DVD disk")
g.screenshot(str(SHOTS / "help_cd_dvd.png"))
g.click(r"Schließen", role="push button", within=help_window, force=True)
g.wait_gone(help_window)

g.click(r"Menü\.\.\.")
time.sleep(0.5)
g.key("Down", times=3)
g.key("Return")
prefs = g.wait_for_window(r"Einstellungen")
g.screenshot(str(SHOTS / "preferences_german.png"))
g.click(r"Hilfe", role="push button", within=prefs)
help_window = g.wait_for_window(r"Gleaner 2 Hilfe - Preferences")
g.click(r"Schließen", role="push button", within=help_window, force=True)  # modal over the dialog
g.wait_gone(help_window)
g.click(r"Abbrechen", role="push button", within=prefs)
g.wait_gone(prefs)
print("ok")
g.close()
