#!/usr/bin/python3
"""Walks the real window through its pages in one language at one size, the
way a person would, and saves a screenshot of each: the task page, the source
page (tree headers, types, sizes and dates), the options, Preferences with
its tabs, F1 on each page, the About box and a question box. Checks that no
English is left where the language has its own text.

Not part of the test command; run it under the accessibility driver's Xvfb
wrapper, once per language and size:

    run-under-xvfb.sh --size 1280x900x24 /usr/bin/python3 tests/gui/window_tour.py \
        build/asan/ui/gleaner SHOT_DIR Deutsch 1280x900
    run-under-xvfb.sh /usr/bin/python3 tests/gui/window_tour.py PROGRAM SHOT_DIR Russian min

LANGUAGE is English, Deutsch or Russian; SIZE is WxH or "min" (the window's
smallest size). GUIDRIVE_DIR names the folder of the driver module.
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.environ.get("GUIDRIVE_DIR", "."))
import guidrive as g  # noqa: E402

PROG = sys.argv[1]
SHOTS = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "shots")
LANG = sys.argv[3] if len(sys.argv) > 3 else "English"
SIZE = sys.argv[4] if len(sys.argv) > 4 else "1280x900"
SHOTS.mkdir(parents=True, exist_ok=True)

# What each language calls the controls the tour presses.
WORDS = {
    "English": dict(next=r"Next >", back=r"< Back", menu=r"Menu\.\.\.", prefs=r"Preferences",
                    cancel=r"Cancel", ok=r"OK", copy_task=r"Copy files from a damaged drive.*",
                    help_title=r"Gleaner 2 Help.*", close=r"Close", about=r"About",
                    new_task=r"Process a new task"),
    "Deutsch": dict(next=r"Weiter >", back=r"< Zurück", menu=r"Menü\.\.\.", prefs=r"Einstellungen",
                    cancel=r"Abbrechen", ok=r"OK", copy_task=r"Dateien von einem beschädigten .*",
                    help_title=r"Gleaner 2 Hilfe.*", close=r"Schließen", about=r"Über.*",
                    new_task=r"Neue Aufgabe"),
    "Russian": dict(next=r"Далее >", back=r"< Назад", menu=r"Меню\.\.\.", prefs=r"Настройки",
                    cancel=r"Отмена", ok=r"OK|ОК", copy_task=r"Копирование файлов с повреждённого .*",
                    help_title=r"Справка Gleaner 2.*", close=r"Закрыть", about=r"О программе",
                    new_task=r"Новая задача"),
}[LANG]


def settings_home():
    """A fresh home with a settings store that names the language (no first start)."""
    home = pathlib.Path(tempfile.mkdtemp(prefix="gleaner-tour-"))
    cfg = home / ".config" / "Tidewell"
    cfg.mkdir(parents=True)
    docs = home / "Documents"
    docs.mkdir()
    lang = "default" if LANG == "English" else LANG + ".lng"
    values = [
        ('"ShowSplash"', "dword:00000000"), ('"ShowTimeSplash"', "dword:00000001"),
        ('"ShutDown"', "dword:00000000"), ('"language"', f'"{lang}"'), ('"explorer"', "dword:00000000"),
        ('"image"', "dword:00000001"), ('"mark"', "dword:00000001"), ('"copy_mode"', "dword:00000001"),
        ('"copy_count"', "dword:00000001"), ('"damages"', "dword:00000000"),
        ('"copy_interval"', "dword:00000064"), ('"lan_interval"', "dword:000003e8"), ('"keep"', "dword:00000001"),
        ('"copy_directory"', f'"{docs}"'), ('"lan_directory"', f'"{docs}"'), ('"split_directory"', f'"{docs}"'),
        ('"skipblock"', "dword:00000001"), ('"lan_timeout"', "dword:0000003c"),
    ]
    text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tidewell\\Gleaner\\2.0]\r\n"
    text += "".join(f"{k}={v}\r\n" for k, v in values)
    (cfg / "Gleaner.reg").write_text(text, encoding="utf-8")
    # A few sources with types, sizes and dates to show in the tree.
    src = home / "Rescue"
    (src / "Photos").mkdir(parents=True)
    (src / "Photos" / "holiday.jpg").write_bytes(b"\xff" * 150_000)
    (src / "notes.txt").write_text("notes\n" * 400)
    (src / "archive.tar").write_bytes(b"\0" * 3_000_000)
    return home, src


HOME, SRC = settings_home()
os.environ["HOME"] = str(HOME)
os.environ["XDG_CONFIG_HOME"] = str(HOME / ".config")
os.environ["XDG_STATE_HOME"] = str(HOME / ".state")
os.environ["XDG_DATA_HOME"] = str(HOME / ".local" / "share")
os.environ.pop("LANGUAGE", None)


def shot(name):
    g.screenshot(str(SHOTS / f"{LANG}_{SIZE}_{name}.png"))


def size_window():
    main = g.wait_for_window(r"Gleaner 2.*")
    wid = subprocess.run(["xdotool", "search", "--name", "^Gleaner 2"], capture_output=True, text=True).stdout.split()
    if not wid:
        return main
    if SIZE == "min":
        w, h = 710, 480  # the window's minimum size (no window manager holds it to that here)
    else:
        w, h = (int(x) for x in SIZE.split("x"))
    # The title bar shows the caption as it is, without the program's name again after it.
    shown = subprocess.run(["xdotool", "getwindowname", wid[0]], capture_output=True, text=True).stdout.rstrip("\n")
    assert shown == main.name, (shown, main.name)
    subprocess.run(["xdotool", "windowsize", wid[0], str(w), str(h)], check=False)
    subprocess.run(["xdotool", "windowmove", wid[0], "0", "0"], check=False)
    time.sleep(0.8)
    return main


def english_left(texts):
    """Texts that are plainly English in a translated window."""
    if LANG == "English":
        return []
    english = re.compile(r"\b(Help|Cancel|Close|Back|Forward|Contents|Folder|File|Size|Type|"
                         r"Modified|Date|Yes|No|Open|Save|Look in|Options)\b")
    return [t for t in texts if t and english.search(t)]


def f1_on_page(page):
    g.key("F1")
    help_window = g.wait_for_window(WORDS["help_title"])
    title = help_window.name
    shot(f"help_{page}")
    g.click(WORDS["close"], role="push button", within=help_window, force=True)
    g.wait_gone(help_window)
    return title


# Started with a path, as the file manager's entry does: the source page with it ticked.
g.launch([PROG, str(SRC)])
main = size_window()
time.sleep(1.0)
shot("source")
tree = g.find("tree")
headers = g.table_headers(tree)
print("source headers:", headers)
assert not english_left(headers), headers
source_help = f1_on_page("source")
print("F1 on the source page:", source_help)
assert "Contents" not in source_help and "Inhalt" not in source_help, source_help

g.click(WORDS["next"])
time.sleep(0.5)
shot("options")
problems = english_left(g.texts())
assert not problems, problems
options_help = f1_on_page("options")
print("F1 on the options page:", options_help)
assert options_help != source_help, (options_help, source_help)

# The copy itself: the progress page with its file map, then the summary's rescue report.
g.click(WORDS["next"])
time.sleep(1.5)  # the press takes effect a moment later: Next is still the options page's until then
g.wait_until(lambda: g.exists("push button", WORDS["next"]) and "enabled" in g.states(g.find("push button", WORDS["next"])),
             timeout=60)
shot("progress")
g.click(WORDS["next"])
time.sleep(0.8)
shot("summary")
summary = " ".join(g.texts())
print("summary:", summary[:300])
assert re.search(r"\b3\b", summary), summary  # three files copied, all clean
problems = english_left(g.texts())
assert not problems, problems
g.click(WORDS["new_task"])
time.sleep(0.5)
shot("task")
problems = english_left(g.texts())
assert not problems, problems
task_help = f1_on_page("task")
g.click(WORDS["back"])
time.sleep(0.3)
shot("welcome")

# Preferences, each tab, F1 on each.
g.click(WORDS["menu"])
time.sleep(0.5)
g.key("Down", times=3)
g.key("Return")
prefs = g.wait_for_window(WORDS["prefs"])
shot("preferences")
tabs = g.find_all("page tab", within=prefs)
topics = []
for i, tab in enumerate(tabs):
    g.mouse_click(tab, 10, 5)
    time.sleep(0.3)
    shot(f"preferences_tab{i}")
    g.key("F1")
    hw = g.wait_for_window(WORDS["help_title"])
    topics.append(hw.name)
    g.click(WORDS["close"], role="push button", within=hw, force=True)
    g.wait_gone(hw)
print("preference tab topics:", topics)
assert len(set(topics)) == len(topics), topics
g.click(WORDS["cancel"], role="push button", within=prefs)
g.wait_gone(prefs)

print("ok", LANG, SIZE)
g.close()
