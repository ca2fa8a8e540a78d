# SPDX-License-Identifier: MIT
"""The peer of the split: mido reads a format 0 file and saves it as format 1
with a first track of every message that is not a channel message and then one
track per channel used, in ascending channel order; every message keeps its
absolute time.

usage: /usr/bin/python3 bench/mido_split.py IN OUT
"""
import sys

import mido


def split(mid):
    """The format 1 version of the mido.MidiFile `mid`."""
    first = []
    channels = {}
    now = 0
    for track in mid.tracks:
        now = 0
        for msg in track:
            now += msg.time
            if msg.type == "end_of_track":
                continue
            if hasattr(msg, "channel") and not msg.is_meta:
                channels.setdefault(msg.channel, []).append((now, msg))
            else:
                first.append((now, msg))
    end = now  # the source's end of track
    out = mido.MidiFile(type=1, ticks_per_beat=mid.ticks_per_beat)
    for events in [first] + [channels[c] for c in sorted(channels)]:
        track = mido.MidiTrack()
        last = 0
        for at, msg in events:
            track.append(msg.copy(time=at - last))
            last = at
        track.append(mido.MetaMessage("end_of_track", time=max(end - last, 0)))
        out.tracks.append(track)
    return out


def main(src, dst):
    split(mido.MidiFile(src)).save(dst)


if __name__ == "__main__":
    main(*sys.argv[1:3])
