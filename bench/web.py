#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Times the browser page's conversions in headless Chromium beside the
native command line's, on the same files (see bench/README.md).

    bench/web.py --site SITE --cli CLI --reps N FILE...

For each file: the native time is the wall time of `quavora-cli --root DIR -q
FILE`; the browser's is the time from the file being chosen on the page to
its row being complete (the file read, handed to the worker, converted in
WebAssembly and its result handed back for download). Prints one row per
file with the best of N runs each and the ratio, and checks the results are
the same bytes.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402  (the test's server and Chromium settings)
from selenium.webdriver.common.by import By  # noqa: E402


def native(cli, path, reps):
    best = None
    for _ in range(reps):
        root = tempfile.mkdtemp(prefix="quavora-bench-")
        t = time.perf_counter()
        subprocess.run([cli, "--root", root, "-q", path], check=True)
        dt = time.perf_counter() - t
        out = browser.tree(root)
        shutil.rmtree(root)
        best = dt if best is None or dt < best else best
    return best, out


def page(driver, path, reps, downloads):
    best = None
    data = None
    for _ in range(reps):
        driver.find_element(By.ID, "clear").click()
        driver.execute_script("""
            window.benchstart = null; window.benchend = null;
            document.getElementById('files').addEventListener('change',
                () => { window.benchstart = performance.now(); }, {once: true});
            new MutationObserver((m, obs) => {
              const li = document.querySelector('#results > li');
              if (li && li.className !== 'waiting') { window.benchend = performance.now(); obs.disconnect(); }
            }).observe(document.getElementById('results'), {subtree: true, attributes: true, childList: true});""")
        driver.find_element(By.ID, "files").send_keys(path)
        browser.wait("the conversion", lambda: driver.execute_script("return window.benchend"), 300)
        dt = driver.execute_script("return (window.benchend - window.benchstart) / 1000")
        best = dt if best is None or dt < best else best
        row = browser.rows(driver)[0]
        if row["kind"] != "converted":
            raise SystemExit("bench/web.py: the page did not convert %s: %s" % (path, row["what"]))
    driver.find_element(By.CSS_SELECTOR, "#results a.download").click()
    data = browser.fetched(downloads, os.path.basename(path))
    return best, data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True)
    ap.add_argument("--cli", required=True)
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="quavora-bench-web-")
    server = browser.serve(os.path.abspath(a.site))
    driver = browser.browser(work)
    status = 0
    try:
        driver.get("http://127.0.0.1:%d/" % server.server_address[1])
        browser.wait("the converter", lambda: driver.execute_script(
            "return document.documentElement.dataset.converter === 'ready'"), 60)
        print("%-16s %8s %10s %10s %7s  %s" % ("case", "MB", "native s", "browser s", "ratio", "same bytes"))
        for f in a.files:
            n, out = native(os.path.abspath(a.cli), os.path.abspath(f), a.reps)
            b, data = page(driver, os.path.abspath(f), a.reps, work)
            same = list(out.values()) == [data]
            status |= 0 if same else 1
            case = ("merge " if "FORMAT0" in next(iter(out)) else "split ") + os.path.basename(f).split("-")[0]
            print("%-16s %8.2f %10.3f %10.3f %6.2fx  %s" % (case, os.path.getsize(f) / 1e6, n, b, b / n,
                                                          "yes" if same else "NO"))
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
