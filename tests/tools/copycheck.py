#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Independent check of a copy with mido.

  copycheck.py SOURCE OUTPUT [MAP]

MAP has 16 comma-separated entries, one per source channel 0 to 15: the
output channel 0 to 15, or -1 for a dropped channel (default: the identity).
OUTPUT must have SOURCE's format, division and number of tracks, and each of
its tracks must hold the events of the source track at the same absolute
ticks, channel messages and channel prefixes moved or dropped as MAP says,
with exactly one End of Track, last, at the tick of the source's own (or of
the last event when that is later). A note-on with velocity 0 and a note-off
with velocity 0 count as the same event; F0 and F7 events are compared as
they stand. OUTPUT must also carry SOURCE's chunks of unknown type and RIFF
wrapper (rawsmf.py) and be well formed (rawsmf.wellformed). Exit status 0 when it holds; otherwise the first
difference is printed and the status is 1.
"""
import sys

import rawsmf


def key(msg):
    if msg.type in ('note_on', 'note_off') and msg.velocity == 0:
        return ('note_off', msg.channel, msg.note, 0)
    if msg.is_meta:
        return ('meta', msg.type, tuple(msg.bytes()))
    return tuple(msg.bytes())


def moved(msg, chmap):
    """The message as the copy must write it, or None when it is dropped."""
    if msg.is_meta and msg.type == 'channel_prefix':
        if msg.channel > 15:
            return msg
        return None if chmap[msg.channel] < 0 else msg.copy(channel=chmap[msg.channel])
    if not msg.is_meta and hasattr(msg, 'channel'):
        return None if chmap[msg.channel] < 0 else msg.copy(channel=chmap[msg.channel])
    return msg


def main():
    source, output = sys.argv[1], sys.argv[2]
    chmap = [int(x) for x in sys.argv[3].split(',')] if len(sys.argv) > 3 else list(range(16))
    srclayout, outlayout = rawsmf.load(source), rawsmf.load(output)
    why = rawsmf.carried(srclayout, outlayout) or rawsmf.wellformed(outlayout)
    if why:
        print(why)
        return 1
    src, out = srclayout.midifile(), outlayout.midifile()
    if (out.type, out.ticks_per_beat, len(out.tracks)) != (src.type, src.ticks_per_beat, len(src.tracks)):
        print(f'header: format {out.type}, division {out.ticks_per_beat}, {len(out.tracks)} tracks; '
              f'expected {src.type}, {src.ticks_per_beat}, {len(src.tracks)}')
        return 1
    for number, (s, o) in enumerate(zip(src.tracks, out.tracks), 1):
        want, now, end = [], 0, 0
        for msg in s:
            now += msg.time
            end = max(end, now)
            if msg.is_meta and msg.type == 'end_of_track':
                continue
            m = moved(msg, chmap)
            if m is not None:
                want.append((now, key(m)))
        want.append((end, ('meta', 'end_of_track', (0xFF, 0x2F, 0x00))))
        got, now = [], 0
        for msg in o:
            now += msg.time
            got.append((now, key(msg)))
        for i, (w, g) in enumerate(zip(want, got)):
            if w != g:
                print(f'track {number}: event {i} differs: expected {w}, got {g}')
                return 1
        if len(want) != len(got):
            print(f'track {number}: expected {len(want)} events, got {len(got)}')
            return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
