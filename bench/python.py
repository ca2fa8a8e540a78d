# SPDX-License-Identifier: MIT
"""The Python module's figures, for bench/run: threads converting songs in
memory at once against one thread; quavora.convert against mido (both in
memory) on real songs and a large file; and quavora.convert_file against the
command line's own cost per song.

usage: PYTHONPATH=BUILD/python /usr/bin/python3 bench/python.py CLI WORK SONGS_LIST BIG_5MB... -- BIG_10MB

CLI is quavora-cli, WORK a scratch folder, SONGS_LIST a file naming the real
songs (one path a line), BIG_5MB the generated files of 5 MB the threads
convert (each taken 60 / n times), BIG_10MB a generated format 1 file of 10 MB.
Prints one "KEY VALUE" line per figure on standard output.
"""
import io
import os
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import mido
import quavora

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mido_merge  # noqa: E402
import mido_split  # noqa: E402


def best(f, reps=3):
    """The shortest of `reps` runs of f(), in seconds."""
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def threads(big):
    songs = [open(big[i % len(big)], "rb").read() for i in range(60)]
    cores = os.cpu_count()

    def one_by_one():
        for s in songs:
            assert quavora.convert(s).outcome == "converted"

    def at_once():
        with ThreadPoolExecutor(max_workers=cores) as pool:
            for r in pool.map(quavora.convert, songs):
                assert r.outcome == "converted"

    one = best(one_by_one, 2)
    many = best(at_once, 2)
    print("threads_cores", cores)
    print("threads_one", "%.4f" % one)
    print("threads_many", "%.4f" % many)


def peer(data):
    """mido's conversion of a song in memory by its format, saved to memory."""
    mid = mido.MidiFile(file=io.BytesIO(data))
    out = mido_split.split(mid) if mid.type == 0 else mido_merge.merge(mid)
    out.save(file=io.BytesIO())


def songs(cli, work, listed, big10):
    paths = [p for p in open(listed).read().splitlines() if p][:100]
    tree = os.path.join(work, "py-songs")
    for i, p in enumerate(paths):
        os.makedirs(os.path.join(tree, str(i)), exist_ok=True)
        shutil.copy(p, os.path.join(tree, str(i), os.path.basename(p)))
    copies = sorted(os.path.join(d, f) for d, _, fs in os.walk(tree) for f in fs)
    data = [open(p, "rb").read() for p in copies]
    for d in data:
        assert quavora.convert(d).outcome == "converted"
    root = os.path.join(work, "py-root")

    # Both into an empty root, file by file, as a first run over a
    # collection writes it.
    def module():
        shutil.rmtree(root, ignore_errors=True)
        for p in copies:
            quavora.convert_file(p, root=root)

    def command_line():
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run([cli, "-q", "-j", "1", "--root", root, "-r", tree], check=True)

    print("songs_count", len(copies))
    print("songs_memory", "%.6f" % best(lambda: [quavora.convert(d) for d in data]))
    print("songs_mido", "%.6f" % best(lambda: [peer(d) for d in data], 1))
    print("songs_module", "%.6f" % best(module))
    print("songs_cli", "%.6f" % best(command_line))
    big = open(big10, "rb").read()
    print("big_memory", "%.6f" % best(lambda: quavora.convert(big)))
    print("big_mido", "%.6f" % best(lambda: peer(big), 1))


def main(argv):
    cli, work, listed = argv[:3]
    split = argv.index("--")
    threads(argv[3:split])
    songs(cli, work, listed, argv[split + 1])


if __name__ == "__main__":
    main(sys.argv[1:])
