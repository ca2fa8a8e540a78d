# SPDX-License-Identifier: MIT
"""The peer of the merge: mido reads a format 1 file, merges its tracks into
one track by absolute time and saves the result as format 0.

usage: /usr/bin/python3 bench/mido_merge.py IN OUT
"""
import sys

import mido


def merge(mid):
    """The format 0 version of the mido.MidiFile `mid`."""
    out = mido.MidiFile(type=0, ticks_per_beat=mid.ticks_per_beat)
    out.tracks.append(mido.merge_tracks(mid.tracks))  # one end of track, at the end
    return out


def main(src, dst):
    merge(mido.MidiFile(src)).save(dst)


if __name__ == "__main__":
    main(*sys.argv[1:3])
