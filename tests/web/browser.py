#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Drives the browser page in headless Chromium and checks it against the
command line.

    tests/web/browser.py --site BUILD-WEB/site --cli BUILD/app/quavora-cli
                         [--screenshot FILE] [--screenshots DIR]

Serves the page on 127.0.0.1, gives it real MIDI files (the examples and the
files of Debian's openttd-openmsx and mma packages), a damaged file and a
file that is no MIDI file, and checks that each row says what the command
line says, that every download holds the command line's bytes, that the ZIP
of a folder holds the command line's -r tree, that the look inside a file is
what `quavora-cli info` prints with the piano roll of the notes mido reads,
that a stopped run tells stopped files from failed ones, that the console
stays clean, and that no request left the page once it was loaded. Keeps
screenshots at 1280 and 400 pixels in DIR (build-web/screenshots). Ends with the line "web: N passed, N failed"; exits 1 when a
check failed.
"""
import argparse
import base64
import glob
import http.server
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

import mido

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

passed = 0
failed = 0


def check(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok:", what)
    else:
        failed += 1
        print("FAILED:", what, detail)


class Log(http.server.SimpleHTTPRequestHandler):
    """Serves the page and records every request, with its time."""

    requests = []

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        Log.requests.append((time.monotonic(), self.command, self.path))
        super().do_GET()

    def do_POST(self):
        Log.requests.append((time.monotonic(), self.command, self.path))
        self.send_error(405)


def serve(site):
    handler = lambda *a, **k: Log(*a, directory=site, **k)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(downloads):
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    for arg in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1000,1400",
                "--proxy-server=http://127.0.0.1:9",
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                "--disable-background-networking", "--disable-component-update", "--no-first-run",
                "--disable-dev-shm-usage"]:
        opts.add_argument(arg)
    opts.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    opts.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def wait(what, cond, timeout=120):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = cond()
        if got:
            return got
        time.sleep(0.05)
    raise TimeoutError("timed out waiting for " + what)


def native(cli, args, cwd=None):
    return subprocess.run([cli] + args, cwd=cwd, capture_output=True, text=True)


def rows(driver):
    return driver.execute_script("""
        return [...document.querySelectorAll('#results > li')].map(li => ({
          kind: li.className, name: li.querySelector('.name').textContent,
          what: li.querySelector('.what').textContent,
          look: li.querySelector('.actions button.look') ?
              li.querySelector('.actions button.look').getAttribute('aria-label') : null,
          notes: [...li.querySelectorAll('.notes li')].map(n => n.textContent),
          download: !!li.querySelector('a.download')}));""")


def settled(driver, count):
    r = rows(driver)
    done = ("converted", "repaired", "leftalone", "failed", "stopped", "notstarted")
    return r if len(r) == count and all(x["kind"] in done for x in r) else None


def fetched(downloads, name, timeout=60):
    path = os.path.join(downloads, name)
    wait("the download " + name, lambda: os.path.exists(path) and not os.path.exists(path + ".crdownload"), timeout)
    time.sleep(0.1)
    with open(path, "rb") as f:
        data = f.read()
    os.unlink(path)
    return data


def tree(root):
    """The files under `root`, relative path: bytes."""
    out = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            p = os.path.join(dirpath, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, root)] = f.read()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--screenshot")
    ap.add_argument("--screenshots", default=os.path.join(SOURCE, "build-web", "screenshots"))
    a = ap.parse_args()
    cli = os.path.abspath(a.cli)
    work = tempfile.mkdtemp(prefix="quavora-web-")
    os.makedirs(a.screenshots, exist_ok=True)
    try:
        run(os.path.abspath(a.site), cli, work, a.screenshot, os.path.abspath(a.screenshots))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("web: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def inputs(work):
    """A flat folder of files to convert, and a folder with a subfolder for -r."""
    flat = os.path.join(work, "in")
    os.makedirs(flat)
    songs = sorted(glob.glob(os.path.join(SOURCE, "examples", "*.mid")))
    songs += sorted(glob.glob("/usr/share/games/openttd/baseset/openmsx/*.mid"))[:4]
    songs += sorted(glob.glob("/usr/share/mma/lib/*/*.mid"))[:3]
    names = []
    for s in songs:
        shutil.copy(s, flat)
        names.append(os.path.basename(s))
    # A good file cut in the middle of its first track: damaged.
    with open(songs[-1], "rb") as f:
        good = f.read()
    with open(os.path.join(flat, "cut-short.mid"), "wb") as f:
        f.write(good[: len(good) // 3])
    names.append("cut-short.mid")
    with open(os.path.join(flat, "notes.mid"), "wb") as f:
        f.write(b"This is a text file, not a song.\n")
    names.append("notes.mid")
    folder = os.path.join(work, "folder")
    os.makedirs(os.path.join(folder, "sub", "deeper"))
    for i, s in enumerate(songs[:6]):
        dest = [folder, os.path.join(folder, "sub"), os.path.join(folder, "sub", "deeper")][i % 3]
        shutil.copy(s, dest)
    shutil.copy(songs[0], os.path.join(folder, ".hidden.mid"))
    with open(os.path.join(folder, "readme.txt"), "w") as f:
        f.write("not a song\n")
    return flat, names, folder


def everyfile(work):
    """Copies every input of the identity check into work/every, under names
    of their own (NNN-name); returns the names."""
    found = sorted(glob.glob(os.path.join(SOURCE, "examples", "*.mid")))
    found += sorted(glob.glob(os.path.join(SOURCE, "fuzz", "corpus", "fuzz_merge", "*")))
    found += sorted(glob.glob(os.path.join(SOURCE, "fuzz", "corpus", "fuzz_split", "*")))
    found += sorted(glob.glob("/usr/share/games/openttd/baseset/openmsx/*.mid"))
    found += sorted(glob.glob("/usr/share/doc/mma/examples/**/*.mid", recursive=True))
    found += sorted(glob.glob("/usr/share/mma/lib/**/*.mid", recursive=True))
    dest = os.path.join(work, "every")
    os.makedirs(dest)
    names = []
    for i, f in enumerate(found):
        if not os.path.isfile(f):
            continue
        n = "%03d-%s" % (i, os.path.basename(f))
        shutil.copy(f, os.path.join(dest, n))
        names.append(n)
    return names


HINT = "; turn on Repair damaged files to convert what players play"


def mended(cli, work, name, cwd):
    """True when the command line's --repair converts the file: the page's
    reason of its failure ends with the hint then."""
    root = tempfile.mkdtemp(dir=work)
    return native(cli, ["--repair", "--root", os.path.join(root, "r"), name], cwd=cwd).returncode == 0


def roll(path):
    """The notes of a file as the page's piano roll shows them, read with
    mido: (lane, pitch, start, end), the lane a format 0 file's channel
    (from 1), else the track; a note struck again ends the one sounding."""
    f = mido.MidiFile(path)
    notes, last = [], 0
    opened = {}
    for t, track in enumerate(f.tracks, 1):
        tick = 0
        for m in track:
            tick += m.time
            last = max(last, tick)
            if m.type not in ("note_on", "note_off"):
                continue
            lane = m.channel + 1 if f.type == 0 else t
            key = (t, m.channel, m.note)
            if key in opened:
                notes.append((lane, m.note, opened.pop(key), tick))
            if m.type == "note_on" and m.velocity > 0:
                opened[key] = tick
    for (t, ch, pitch), start in opened.items():
        notes.append((ch + 1 if f.type == 0 else t, pitch, start, last))
    return sorted(notes), last


def screenshots(driver, shots, name, at=None, height=1400):
    """Keeps what a person sees at 1280 and at 400 pixels, scrolled to the
    element `at` (or to the top): shots/NAME-1280.png and NAME-400.png."""
    for width in (1280, 400):
        driver.set_window_size(width, height)
        if at is not None:
            driver.execute_script("arguments[0].scrollIntoView()", at)
        driver.save_screenshot(os.path.join(shots, "%s-%d.png" % (name, width)))
    driver.set_window_size(1000, 1400)


def drawn(driver, li, which):
    """What a piano roll of a row's look inside drew: its notes and rectangles."""
    return driver.execute_script("""
        const c = arguments[0].querySelectorAll('.inside canvas')[arguments[1]];
        return c ? c.roll : null;""", li, which)


def rollfixture(path):
    """A small format 1 song: a tempo track and two named tracks on two
    channels, a chord, a note struck again before its release, one never
    released."""
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    tempo = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=500000, time=0)])
    piano = mido.MidiTrack([mido.MetaMessage("track_name", name="Piano", time=0)])
    for pitch in (60, 64, 67):
        piano.append(mido.Message("note_on", channel=0, note=pitch, velocity=90, time=0))
    piano.append(mido.Message("note_off", channel=0, note=60, velocity=0, time=96))
    piano.append(mido.Message("note_on", channel=0, note=64, velocity=0, time=0))
    piano.append(mido.Message("note_off", channel=0, note=67, velocity=0, time=48))
    piano.append(mido.Message("note_on", channel=0, note=72, velocity=80, time=48))
    piano.append(mido.Message("note_on", channel=0, note=72, velocity=80, time=96))
    piano.append(mido.Message("note_off", channel=0, note=72, velocity=0, time=96))
    bass = mido.MidiTrack([mido.MetaMessage("track_name", name="Bass", time=0)])
    bass.append(mido.Message("note_on", channel=1, note=36, velocity=100, time=192))
    bass.append(mido.Message("note_off", channel=1, note=36, velocity=0, time=192))
    bass.append(mido.Message("note_on", channel=1, note=43, velocity=100, time=0))
    bass.append(mido.Message("control_change", channel=1, control=7, value=100, time=200))
    f.tracks.extend([tempo, piano, bass])
    f.save(path)


def nativelines(names, stdout, stderr):
    """What the command line said of each file: (row kind, row text, notes)."""
    said = {}
    for n in names:
        out = [l[len(n) + 2:] for l in stdout.splitlines() if l.startswith(n + ": ")]
        err = [l[len("quavora-cli: ") + len(n) + 2:] for l in stderr.splitlines()
               if l.startswith("quavora-cli: " + n + ": ")]
        if err and err[0].startswith("failed: "):
            said[n] = ("failed", "Failed: " + err[0][len("failed: "):], [])
        elif out and out[0].startswith("left alone: "):
            said[n] = ("leftalone", "Left alone: " + out[0][len("left alone: "):], [])
        else:
            said[n] = ("converted", None, [l for l in out if not l.startswith("converted: ")])
    return said


def run(site, cli, work, screenshot, shots):
    flat, names, folder = inputs(work)
    # A song of a megabyte (quavora-gen, beside the command line in the
    # build): its conversion reports its progress percent by percent.
    big = os.path.join(work, "large.mid")
    subprocess.run([os.path.join(os.path.dirname(os.path.dirname(cli)), "bench", "quavora-gen"), "f1x16", "1", big],
                   check=True)
    fixture = os.path.join(flat, "roll.mid")
    rollfixture(fixture)
    names.append("roll.mid")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)

    # What the command line makes of the same files.
    want = {}
    os.makedirs(os.path.join(work, "native"))  # --root makes the root alone, not its parents
    for n in names:
        root = os.path.join(work, "native", n)
        p = native(cli, ["--root", root, n], cwd=flat)
        line = (p.stdout + p.stderr).strip().splitlines()
        out = tree(root)
        want[n] = {"out": out, "lines": line}
    keep = os.path.join(work, "native-keep")
    native(cli, ["--root", keep, "--keep-length", names[1]], cwd=flat)
    # Format 0 only, as --to 0 makes it of every file.
    to0 = native(cli, ["--root", os.path.join(work, "native-to0"), "--to", "0"] + names, cwd=flat)
    said0 = nativelines(names, to0.stdout, to0.stderr)
    nativetree = os.path.join(work, "native-r")
    native(cli, ["-r", "--root", nativetree, folder])

    server = serve(site)
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    driver = browser(downloads)
    try:
        driver.get(url)
        wait("the page", lambda: driver.find_element(By.ID, "status").text == "No files yet.")
        wait("the converter", lambda: driver.execute_script(
            "return document.documentElement.dataset.converter === 'ready'"), 60)
        loaded = time.monotonic()
        loadtime = [r for r in Log.requests]
        check({p for _, _, p in loadtime} <= {"/", "/style.css", "/quavora.js", "/quavora.svg"},
              "the page loads only its own files", loadtime)
        check(not driver.find_element(By.ID, "again").is_displayed() and
              not driver.find_element(By.ID, "rest").is_displayed(), "an empty page shows no again button")
        # The module is made without a request: no policy violation, no
        # error, in the page's console or its worker's.
        console = driver.get_log("browser")
        check(console == [], "the console stays clean while the page loads", console)
        screenshots(driver, shots, "empty", height=900)

        # One file after the other, as chosen.
        driver.find_element(By.ID, "files").send_keys("\n".join(os.path.join(flat, n) for n in names))
        got = wait("the rows", lambda: settled(driver, len(names)))
        for n, row in zip(names, got):
            w = want[n]
            if w["out"]:
                (rel, data), = w["out"].items()
                arrow = "1 → 0" if rel.startswith("FORMAT0") else "0 → 1"
                check(row["kind"] == "converted" and row["what"].startswith(arrow), n + ": " + arrow, row)
                notes = [l.split(": ", 1)[1] for l in w["lines"][1:]]
                check(row["notes"] == notes, n + ": the report lines", (row["notes"], notes))
                link = driver.find_elements(By.CSS_SELECTOR, "#results > li")[names.index(n)].find_element(
                    By.CSS_SELECTOR, "a.download")
                check(link.get_attribute("download") == n, n + ": downloads under its own name")
                link.click()
                check(fetched(downloads, n) == data, n + ": the download holds the command line's bytes")
            else:
                # "FILE: failed: REASON" or "FILE: left alone: REASON", as the row says it.
                said = [l for l in w["lines"] if l.startswith("quavora-cli: " + n + ": ") or l.startswith(n + ": ")]
                check(said, n + ": the command line says what became of it", w["lines"])
                if not said:
                    continue
                line = said[0]
                kind, reason = line.split(n + ": ", 1)[1].split(": ", 1)
                label = {"failed": "Failed", "left alone": "Left alone"}[kind]
                if kind == "failed" and mended(cli, work, n, flat):
                    reason += HINT
                check(row["kind"] == kind.replace(" ", "") and row["what"] == label + ": " + reason,
                      n + ": " + kind + " with the command line's reason", (row, line))
                check(not row["download"], n + ": nothing to download")
        check(got[names.index("cut-short.mid")]["kind"] == "failed" and
              got[names.index("cut-short.mid")]["what"].endswith(HINT), "the damaged file failed, with the hint")
        check(not got[names.index("notes.mid")]["what"].endswith(HINT), "a file that is no song has no hint")
        check([r["look"] for r in got] == ["Look inside " + n for n in names], "each Look inside names its file")
        screenshots(driver, shots, "damaged",
                    driver.find_elements(By.CSS_SELECTOR, "#results > li")[names.index("cut-short.mid")])

        # A look inside, as `quavora-cli info` tells it, of the input and of
        # the result, with wrapped lines; the button says Hide while open.
        li = driver.find_elements(By.CSS_SELECTOR, "#results > li")[1]
        button = li.find_element(By.CSS_SELECTOR, ".actions button.look")
        button.click()
        wait("the look inside", lambda: li.find_elements(By.CSS_SELECTOR, "pre.info.after"))
        text = li.find_element(By.CSS_SELECTOR, "pre.info").text
        info = native(cli, ["info", names[1]], cwd=flat)
        check(text.strip() == (info.stdout + info.stderr).strip(), "the look inside is what info prints",
              (text, info.stdout))
        (rel, data), = want[names[1]]["out"].items()
        outfile = os.path.join(work, "native", names[1], rel)
        info = native(cli, ["info", os.path.basename(outfile)], cwd=os.path.dirname(outfile))
        text = li.find_element(By.CSS_SELECTOR, "pre.info.after").text
        check(text.strip() == (info.stdout + info.stderr).strip(), "the look inside shows the result as info prints it",
              (text, info.stdout))
        check(button.text == "Hide" and button.get_attribute("aria-expanded") == "true", "the open look's button says Hide")
        for width in (1280, 400):
            driver.set_window_size(width, 1400)
            fits = driver.execute_script("""
                return [...arguments[0].querySelectorAll('pre.info')].every(p =>
                  getComputedStyle(p).whiteSpace === 'pre-wrap' && p.scrollWidth <= p.clientWidth + 1);""", li)
            check(fits, "the look inside wraps its lines at %d px" % width)
        driver.set_window_size(1000, 1400)
        button.click()
        check(not li.find_elements(By.CSS_SELECTOR, ".inside") and button.text == "Look inside" and
              button.get_attribute("aria-expanded") == "false", "Hide closes the look inside")

        # The piano roll of a small song, before the merge and after it:
        # every note mido reads, as the rectangle the page drew for it.
        li = driver.find_elements(By.CSS_SELECTOR, "#results > li")[names.index("roll.mid")]
        li.find_element(By.CSS_SELECTOR, ".actions button.look").click()
        wait("the piano rolls", lambda: len(li.find_elements(By.CSS_SELECTOR, ".inside canvas")) == 2)
        (rel, _), = want["roll.mid"]["out"].items()
        for which, path in ((0, fixture), (1, os.path.join(work, "native", "roll.mid", rel))):
            notes, last = roll(path)
            r = drawn(driver, li, which)
            got_ = sorted((n["lane"], n["pitch"], n["start"], n["end"]) for n in r["notes"])
            check(got_ == notes and r["ticks"] == last and not r["reduced"],
                  "the piano roll %s the merge holds the notes mido reads" % ("before", "after")[which], (got_, notes))
            lo = min(p for _, p, _, _ in notes)
            hi = max(p for _, p, _, _ in notes)
            rects = sorted((n["x"], n["y"], n["w"], n["h"]) for n in r["notes"])
            width, row = r["width"], r["row"]
            want_rects = sorted((int(s_ * width // last), (hi - p) * row,
                                 max(1, -(-e * width // last) - int(s_ * width // last)), row) for _, p, s_, e in notes)
            check(r["lo"] == lo and r["hi"] == hi and rects == want_rects,
                  "the piano roll %s the merge draws each note at its time and pitch" % ("before", "after")[which],
                  (rects, want_rects))
        legends = driver.execute_script("""
            return [...arguments[0].querySelectorAll('.inside .legend')].map(l =>
              [...l.querySelectorAll('li')].map(i => i.textContent));""", li)
        check(legends == [["track 2: Piano", "track 3: Bass"], ["channel 1", "channel 2"]],
              "the piano rolls name the tracks before the merge and the channels after it", legends)

        if screenshot:
            driver.save_screenshot(screenshot)
        screenshots(driver, shots, "look-inside", li)

        # Keep song length, and the same files converted again with it.
        driver.find_element(By.ID, "keeplength").click()
        driver.find_element(By.ID, "again").click()
        wait("the rows again", lambda: settled(driver, len(names)))
        li = driver.find_elements(By.CSS_SELECTOR, "#results > li")[1]
        li.find_element(By.CSS_SELECTOR, "a.download").click()
        (data,) = tree(keep).values()
        check(fetched(downloads, names[1]) == data, "keep song length: the command line's --keep-length bytes")
        driver.find_element(By.ID, "keeplength").click()

        # Repair damaged files: the damaged file is repaired, a status of its
        # own, with the repairs the command line names.
        driver.find_element(By.ID, "repair").click()
        driver.find_element(By.ID, "again").click()
        got = wait("the rows with repair", lambda: settled(driver, len(names)))
        p = native(cli, ["--repair", "--root", os.path.join(work, "native-repair"), "cut-short.mid"], cwd=flat)
        notes = [l.split(": ", 1)[1] for l in p.stdout.splitlines()[1:]]
        row = got[names.index("cut-short.mid")]
        check(row["kind"] == "repaired" and row["what"].startswith("Repaired, 1 → 0") and row["notes"] == notes and
              row["download"], "a repaired file has a status of its own and names its repairs", (row, notes))
        check(all(r["kind"] != "repaired" for n, r in zip(names, got) if n != "cut-short.mid"),
              "only the damaged file is repaired", got)
        screenshots(driver, shots, "repaired",
                    driver.find_elements(By.CSS_SELECTOR, "#results > li")[names.index("cut-short.mid")])
        driver.find_element(By.ID, "repair").click()

        # Format 0 only: each row says what --to 0 says of its file.
        Select(driver.find_element(By.ID, "to")).select_by_value("1")
        driver.find_element(By.ID, "again").click()
        got = wait("the rows for format 0 only", lambda: settled(driver, len(names)))
        check(any(r["what"] == "Left alone: already format 0" for r in got), "a format 0 file is left alone", got)
        for n, row in zip(names, got):
            kind, what, _ = said0[n]
            if kind == "failed" and mended(cli, work, n, flat):
                what += HINT
            check(row["kind"] == kind and (what is None or row["what"] == what),
                  n + ": format 0 only as --to 0 says", (row, said0[n]))
        Select(driver.find_element(By.ID, "to")).select_by_value("0")

        # A folder: the ZIP holds the command line's -r tree.
        driver.find_element(By.ID, "clear").click()
        driver.find_element(By.ID, "folder").send_keys(folder)
        expected = tree(nativetree)
        wait("the folder's rows", lambda: settled(driver, len(expected)))
        driver.find_element(By.ID, "zip").click()
        z = zipfile.ZipFile(io.BytesIO(fetched(downloads, "quavora.zip")))
        inzip = {i.filename: z.read(i) for i in z.infolist()}
        report = inzip.pop("report.txt", b"").decode()
        check(len(expected) >= 6 and inzip == expected, "the ZIP of a folder holds the command line's -r tree",
              (sorted(inzip), sorted(expected)))
        p = native(cli, ["-r", "--root", nativetree, folder])
        lines = p.stdout.replace(nativetree + "/", "").replace(os.path.dirname(folder) + "/", "")
        check(sorted(report.splitlines()) == sorted(lines.splitlines()),
              "the ZIP's report says of each file what the command line says", (report, lines))
        # Names by format: the ZIP's and each download's.
        driver.find_element(By.ID, "suffix").click()
        link = driver.find_element(By.CSS_SELECTOR, "#results a.download")
        base, ext = os.path.splitext(link.text[len("Download "):])
        check(link.get_attribute("download") in (base + "-format0" + ext, base + "-format1" + ext),
              "a download named by its format", link.get_attribute("download"))
        driver.find_element(By.ID, "zip").click()
        z = zipfile.ZipFile(io.BytesIO(fetched(downloads, "quavora.zip")))
        inzip = {i.filename: z.read(i) for i in z.infolist() if i.filename != "report.txt"}
        suffixed = {}
        for k, v in expected.items():
            b_, e_ = os.path.splitext(k)
            suffixed[b_ + ("-format0" if k.startswith("FORMAT0/") else "-format1") + e_] = v
        check(inzip == suffixed, "the ZIP names its results by their format", (sorted(inzip), sorted(suffixed)))
        driver.find_element(By.ID, "suffix").click()

        # A folder with no MIDI file says so.
        driver.find_element(By.ID, "clear").click()
        empty = os.path.join(work, "nosongs")
        os.makedirs(empty)
        with open(os.path.join(empty, "readme.txt"), "w") as f:
            f.write("no song here\n")
        driver.find_element(By.ID, "folder").send_keys(empty)
        said = wait("the status of a folder without songs", lambda: (lambda t: t if "MIDI" in t else None)(
            driver.find_element(By.ID, "status").text), 30)
        check(said == "No MIDI files in nosongs.", "a folder without MIDI files says so where the person looks", said)

        # Every file the identity check converts (the examples, the fuzz
        # seeds, Debian's MIDI files), chosen at once: each row as the command
        # line reports the file, and the ZIP holds its outputs.
        driver.find_element(By.ID, "clear").click()
        every = everyfile(work)
        p = native(cli, ["--root", os.path.join(work, "native-every")] + every, cwd=os.path.join(work, "every"))
        said = nativelines(every, p.stdout, p.stderr)
        driver.find_element(By.ID, "files").send_keys("\n".join(os.path.join(work, "every", n) for n in every))
        got = wait("every file's row", lambda: settled(driver, len(every)), 240)
        wrong = []
        for n, row in zip(every, got):
            kind, text, notes = said[n]
            shown = row["what"]
            if kind == "failed" and shown.endswith(HINT):
                shown = shown[: -len(HINT)] if mended(cli, work, n, os.path.join(work, "every")) else None
            if row["kind"] != kind or (kind != "converted" and shown != text) or row["notes"] != notes:
                wrong.append((n, row, said[n]))
        check(not wrong and len(every) >= 40, "%d files: every row says what the command line says" % len(every), wrong)
        driver.find_element(By.ID, "zip").click()
        z = zipfile.ZipFile(io.BytesIO(fetched(downloads, "quavora.zip")))
        inzip = {i.filename: z.read(i) for i in z.infolist() if i.filename != "report.txt"}
        expected = tree(os.path.join(work, "native-every"))
        check(inzip == expected and len(expected) >= 30, "%d results: the ZIP holds the command line's bytes" %
              len(expected), (sorted(set(inzip) ^ set(expected))))

        # A file dropped onto the page (a drop as the browser delivers one
        # of a file by itself).
        driver.find_element(By.ID, "clear").click()
        with open(os.path.join(flat, names[0]), "rb") as f:
            song = f.read()
        driver.execute_script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const dt = new DataTransfer();
            dt.items.add(new File([bytes], arguments[1], {type: 'audio/midi'}));
            document.body.dispatchEvent(new DragEvent('dragover', {dataTransfer: dt, bubbles: true, cancelable: true}));
            document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));""",
                              base64.b64encode(song).decode(), "dropped.mid")
        got = wait("the dropped file's row", lambda: settled(driver, 1))
        driver.find_element(By.CSS_SELECTOR, "#results a.download").click()
        (data,) = want[names[0]]["out"].values()
        check(got[0]["name"] == "dropped.mid" and fetched(downloads, "dropped.mid") == data,
              "a dropped file is converted to the command line's bytes", got)
        # A drop that has the files but no items, as some browsers and
        # automation deliver it.
        driver.find_element(By.ID, "clear").click()
        driver.execute_script("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const drop = new Event('drop', {bubbles: true, cancelable: true});
            Object.defineProperty(drop, 'dataTransfer', {value: {
              files: [new File([bytes], arguments[1], {type: 'audio/midi'})], items: []}});
            document.body.dispatchEvent(drop);""", base64.b64encode(song).decode(), "itemless.mid")
        got = wait("the row of a drop without items", lambda: settled(driver, 1))
        check(got[0]["name"] == "itemless.mid" and got[0]["kind"] == "converted", "a drop without items is taken", got)

        # A song of a megabyte shows its progress percent by percent.
        driver.find_element(By.ID, "clear").click()
        driver.execute_script("""
            window.seen = [];
            new MutationObserver(() => {
              const bar = document.querySelector('#results progress');
              if (bar) window.seen.push(bar.value);
            }).observe(document.getElementById('results'), {subtree: true, attributes: true, childList: true});""")
        driver.find_element(By.ID, "files").send_keys(big)
        wait("the large file's row", lambda: settled(driver, 1))
        check(driver.execute_script("return window.seen.some(v => v > 0 && v < 100)"), "a conversion shows its progress")
        # Its piano roll is a reduced picture: a bounded number of
        # rectangles, whatever the number of notes.
        li = driver.find_element(By.CSS_SELECTOR, "#results > li")
        li.find_element(By.CSS_SELECTOR, ".actions button.look").click()
        wait("the large file's piano rolls", lambda: len(li.find_elements(By.CSS_SELECTOR, ".inside canvas")) == 2, 120)
        r = drawn(driver, li, 0)
        check(r["reduced"] and 0 < len(r["notes"]) <= 128 * 512, "a song of many notes draws a reduced picture",
              (r["reduced"], len(r["notes"])))

        # Stop, with the first conversion held in the worker: the file in
        # work is stopped, the one waiting not converted, neither failed;
        # Convert the rest takes them up, and the page converts again.
        driver.find_element(By.ID, "clear").click()
        driver.execute_script("document.documentElement.dataset.hold = 'next'")
        driver.find_element(By.ID, "files").send_keys(big + "\n" + os.path.join(flat, names[1]))
        wait("the held conversion", lambda: driver.execute_script("return document.documentElement.dataset.held"), 60)
        stopped = time.monotonic()
        driver.find_element(By.ID, "stop").click()
        got = wait("the stopped rows", lambda: settled(driver, 2))
        check([(r["kind"], r["what"]) for r in got] == [("stopped", "Stopped"),
                                                        ("notstarted", "Not converted (stopped)")] and
              not any(r["download"] for r in got), "Stop tells the file in work from the one not started", got)
        status = driver.find_element(By.ID, "status").text
        check(status == "2 files: 0 converted, 0 left alone, 0 failed, 2 not converted: stopped.",
              "the summary counts the stopped files apart", status)
        rest = driver.find_element(By.ID, "rest")
        check(rest.is_displayed(), "after a stop the page offers to convert the rest")
        screenshots(driver, shots, "stopped", driver.find_element(By.ID, "results-title"), height=900)
        wait("the fresh converter", lambda: driver.execute_script(
            "return document.documentElement.dataset.converter === 'ready'"), 60)
        rest.click()
        got = wait("the rest converted", lambda: (lambda r: r if r and all(x["kind"] == "converted" for x in r) else None)(
            settled(driver, 2)))
        check(not rest.is_displayed(), "Convert the rest converts the stopped files", got)
        driver.find_element(By.ID, "clear").click()
        driver.find_element(By.ID, "files").send_keys(os.path.join(flat, names[1]))
        got = wait("a row after the stop", lambda: settled(driver, 1))
        check(got[0]["kind"] == "converted", "after a stop the page converts again", got)
        console = [e for e in driver.get_log("browser")]
        check(console == [], "the console stays clean through the conversions", console)

        # Nothing left the page: the page may not reach even its own server.
        # A request of the page's own, refused by its policy (the violation
        # names the directive), never reaches the server.
        blocked = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            let said = null;
            document.addEventListener('securitypolicyviolation', (e) => { said = e.effectiveDirective; });
            fetch(location.origin + '/probe').then(() => done('sent'),
                () => setTimeout(() => done('blocked by ' + said), 100));""")
        check(blocked == "blocked by connect-src", "the page's policy forbids requests", blocked)
        # The worker is made as the page makes its own: from a blob: that
        # loads a script, under the page's policy.
        blocked = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const w = new Worker(URL.createObjectURL(new Blob(
                ["let said = null;" +
                 "self.addEventListener('securitypolicyviolation', (e) => { said = e.effectiveDirective; });" +
                 "fetch(location.origin + '/probe-worker').then(() => postMessage('sent')," +
                 "  () => setTimeout(() => postMessage('blocked by ' + said), 100))"],
                {type: 'text/javascript'})));
            w.onmessage = (e) => done(e.data);
            w.onerror = () => done('no worker');""")
        check(blocked == "blocked by connect-src", "a worker made as the page makes its own cannot send either",
              blocked)
        time.sleep(0.3)
        after = [r for r in Log.requests if loaded < r[0] < stopped]
        check(after == [], "no request reached the server after loading", after)
        # The fresh worker after a stop loads the page's own script again, and nothing else.
        restart = [r[1:] for r in Log.requests if r[0] > stopped]
        check(restart in ([], [("GET", "/quavora.js")]), "after a stop only the page's script is loaded again", restart)
        entries = driver.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
        check(all(e.startswith(url) for e in entries), "the page's resource entries are its own files", entries)
        sent = []
        for entry in driver.get_log("performance"):
            m = json.loads(entry["message"])["message"]
            if m["method"] == "Network.requestWillBeSent":
                u = m["params"]["request"]["url"]
                if not (u.startswith(url) or u.startswith("blob:") or u.startswith("data:")):
                    sent.append(u)
        check(sent == [], "the browser's network log holds no other request", sent)
    finally:
        driver.quit()
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
