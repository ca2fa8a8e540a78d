#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Independent check of `quavora-cli info --json` with Python's json module
and mido.

usage: infocheck.py JSONLINES FILE...

JSONLINES holds what `quavora-cli info --json FILE...` printed. Every line
must be one JSON object (parsed by json.loads), one per FILE, in order. For
every FILE that mido reads as format 0 or 1 with ticks per quarter note, the
object must agree with mido: format, division, tracks (message count, ticks,
channels), the first tempo, the length in seconds within a millisecond of
MidiFile.length, and the conversion's seconds: before it the same length,
after a merge the time of the last message that is no End of Track, after a
split the same length. Prints every disagreement; exit status 0 when there is
none.
"""
import json
import os
import sys

import mido

KEYS = {"file", "path", "format", "announced_tracks", "division", "tracks", "first_tempo", "tempo_changes",
        "first_time_signature", "length_ticks", "length_seconds", "damaged", "conversion"}


def lastevent(mid):
    """Seconds to the last message of `mid` that is no end of track, over all
    its tracks merged, every tempo change honoured: where a merge ends."""
    tempo, now, last = 500000, 0.0, 0.0
    for msg in mido.merge_tracks(mid.tracks):
        now += mido.tick2second(msg.time, mid.ticks_per_beat, tempo)
        if msg.type == "set_tempo":
            tempo = msg.tempo
        if msg.type != "end_of_track":
            last = now
    return last


def compare(info, path):
    """The disagreements between `info` and mido's reading of `path`."""
    try:
        mid = mido.MidiFile(path)
    except Exception:  # mido cannot read it: nothing to compare
        return [], False
    if mid.type == 2 or "ticks_per_quarter" not in info["division"]:
        return [], False  # no song length in mido's sense, or a division mido takes otherwise
    problems = []

    def same(what, ours, theirs):
        if ours != theirs:
            problems.append("%s: %s is %r, mido says %r" % (path, what, ours, theirs))

    same("format", info["format"], mid.type)
    same("division", info["division"], {"ticks_per_quarter": mid.ticks_per_beat})
    same("track count", len(info["tracks"]), len(mid.tracks))
    for n, (ours, track) in enumerate(zip(info["tracks"], mid.tracks), 1):
        same("track %d events" % n, ours["events"], len(track))
        same("track %d length" % n, ours["length_ticks"], sum(msg.time for msg in track))
        same("track %d channels" % n, ours["channels"],
             sorted({msg.channel + 1 for msg in track if hasattr(msg, "channel")}))
    tempos = []
    for track in mid.tracks:
        now = 0
        for msg in track:
            now += msg.time
            if msg.type == "set_tempo":
                tempos.append((now, msg.tempo))
    same("tempo changes", info["tempo_changes"], len(tempos))
    if tempos:
        first = min(t for t, _ in tempos)
        want = [tempo for t, tempo in tempos if t == first][-1]
        same("first tempo", (info["first_tempo"]["tick"], info["first_tempo"]["us_per_quarter"]), (first, want))
    seconds = mid.length
    if info["length_seconds"] is None or abs(info["length_seconds"] - seconds) > 1e-3:
        problems.append("%s: length %r s, mido says %r s" % (path, info["length_seconds"], seconds))
    conversion = info["conversion"]
    after = {"merge": lastevent(mid), "split": seconds}.get(conversion["action"])
    if after is not None and (conversion["seconds"]["after"] is None or
                              abs(conversion["seconds"]["after"] - after) > 1e-3):
        problems.append("%s: %r s after the conversion, mido says %r s" % (path, conversion["seconds"], after))
    return problems, True


def main():
    lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
    files = sys.argv[2:]
    problems = []
    if len(lines) != len(files):
        problems.append("%d lines for %d files" % (len(lines), len(files)))
    compared = 0
    for line, path in zip(lines, files):
        info = json.loads(line)
        # "path" gives the name's bytes back as the arguments decode them;
        # "file" is the name as text, read as Latin-1 where it is no UTF-8.
        raw = os.fsencode(path)
        try:
            display = raw.decode("utf-8")
        except UnicodeDecodeError:
            display = raw.decode("latin-1")
        if not isinstance(info, dict) or info.get("file") != display or info.get("path") != path:
            problems.append("not the object of %s: %s" % (path, line))
            continue
        if "error" in info:
            continue
        if "format" in info and set(info) != KEYS:
            problems.append("%s: keys %s" % (path, sorted(info)))
            continue
        conversion = info["conversion"]
        if conversion["action"] not in ("merge", "split", "leave", "fail"):
            problems.append("%s: conversion %r" % (path, conversion))
        # The length before is the song's; after, only for what converts.
        before, after = conversion["seconds"]["before"], conversion["seconds"]["after"]
        if conversion["action"] == "fail" and before is not None:
            problems.append("%s: seconds before a conversion that fails" % path)
        if conversion["action"] in ("merge", "split") and before != info["length_seconds"]:
            problems.append("%s: seconds before %r, the length is %r" % (path, before, info["length_seconds"]))
        if conversion["action"] in ("leave", "fail") and after is not None:
            problems.append("%s: seconds after %r without a conversion" % (path, after))
        if "format" in info and info["damaged"] is None:
            found, done = compare(info, path)
            problems += found
            compared += done
    for p in problems:
        print(p)
    print("%d objects parsed, %d compared with mido" % (len(lines), compared))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
