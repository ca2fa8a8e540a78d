#!/usr/bin/python3
"""Independent check of a conversion with mido.

  crosscheck.py merge SOURCE OUTPUT   OUTPUT must be SOURCE merged into format 0
  crosscheck.py split SOURCE OUTPUT   OUTPUT must be SOURCE split into format 1
  crosscheck.py format0 SOURCE DEST   writes DEST, a format 0 version of SOURCE made by mido
  crosscheck.py wellformed OUTPUT     OUTPUT must be a well-formed file

Events are compared as bytes at absolute ticks; a note-on with velocity 0 and a
note-off with velocity 0 count as the same event, since a writer may choose
either form; F0 and F7 events as they stand, each its own kind. Every track
chunk of SOURCE counts, whatever its header announces. OUTPUT must carry
SOURCE's chunks of unknown type unchanged, in order, behind its tracks, and
SOURCE's RIFF wrapper with its other chunks, with right sizes and padding
(rawsmf.py), and be well formed: every chunk and event length right, every
data byte below 128, one End of Track per track, last (checked on the bytes,
since mido reads with clip=True). For a repaired output SOURCE is the file as
repaired, well formed itself. Exit status 0 when the output is as expected;
otherwise the first difference is printed and the status is 1.
"""
import sys

import mido

import rawsmf


def key(msg):
    """The event as comparable bytes."""
    if msg.type == 'note_on' and msg.velocity == 0:
        return ('note_off', msg.channel, msg.note, 0)
    if msg.type == 'note_off' and msg.velocity == 0:
        return ('note_off', msg.channel, msg.note, 0)
    return tuple(msg.bytes())


def events(track):
    """(absolute tick, message) for every message of a track."""
    now = 0
    out = []
    for msg in track:
        now += msg.time
        out.append((now, msg))
    return out


def is_eot(msg):
    return msg.is_meta and msg.type == 'end_of_track'


def compare(label, want, got):
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g:
            print(f'{label}: event {i} differs: expected {w}, got {g}')
            return False
    if len(want) != len(got):
        print(f'{label}: expected {len(want)} events, got {len(got)}')
        if len(got) > len(want):
            print(f'  first extra: {got[len(want)]}')
        else:
            print(f'  first missing: {want[len(got)]}')
        return False
    return True


def body(track_events):
    """The events of an output track but its final End of Track, and that End's tick."""
    if not track_events or not is_eot(track_events[-1][1]):
        return None, None
    rest = [(t, key(m)) for t, m in track_events[:-1]]
    if any(is_eot(m) for _, m in track_events[:-1]):
        return None, None
    return rest, track_events[-1][0]


def load(source, output):
    """The two files as mido reads them, or None when OUTPUT does not carry
    what SOURCE holds besides its events."""
    srclayout, outlayout = rawsmf.load(source), rawsmf.load(output)
    why = rawsmf.carried(srclayout, outlayout) or rawsmf.wellformed(outlayout)
    if why:
        print(why)
        return None, None
    return srclayout.midifile(), outlayout.midifile()


def check_merge(source, output):
    src, out = load(source, output)
    if src is None:
        return False
    if out.type != 0 or len(out.tracks) != 1 or out.ticks_per_beat != src.ticks_per_beat:
        print(f'header: type {out.type}, {len(out.tracks)} tracks, division {out.ticks_per_beat}')
        return False
    merged = []
    end = 0
    for number, track in enumerate(src.tracks):
        evs = events(track)
        for order, (tick, msg) in enumerate(evs):
            last = order == len(evs) - 1
            if is_eot(msg):
                # A closing End of Track adds no time unless it is the track's only event.
                if not last or order == 0:
                    end = max(end, tick)
                continue
            end = max(end, tick)
            merged.append((tick, number, order, key(msg)))
    merged.sort()
    want = [(t, k) for t, _, _, k in merged]
    got, got_end = body(events(out.tracks[0]))
    if got is None:
        print('output track does not end with exactly one End of Track')
        return False
    if not compare('merged track', want, got):
        return False
    if got_end != end:
        print(f'End of Track at {got_end}, expected {end}')
        return False
    return True


def check_split(source, output):
    src, out = load(source, output)
    if src is None:
        return False
    if src.type != 0 or len(src.tracks) != 1:
        print('source is not a format 0 file with one track')
        return False
    evs = events(src.tracks[0])
    end = evs[-1][0] if evs else 0
    common = [(t, key(m)) for t, m in evs if not hasattr(m, 'channel') and not is_eot(m)]
    channels = sorted({m.channel for _, m in evs if hasattr(m, 'channel')})
    if out.type != 1 or len(out.tracks) != 1 + len(channels) or out.ticks_per_beat != src.ticks_per_beat:
        print(f'header: type {out.type}, {len(out.tracks)} tracks (expected {1 + len(channels)}), '
              f'division {out.ticks_per_beat}')
        return False
    wanted = [common] + [[(t, key(m)) for t, m in evs if getattr(m, 'channel', None) == c] for c in channels]
    for number, (want, track) in enumerate(zip(wanted, out.tracks)):
        got, got_end = body(events(track))
        if got is None:
            print(f'track {number + 1} does not end with exactly one End of Track')
            return False
        if not compare(f'track {number + 1}', want, got):
            return False
        if got_end != end:
            print(f'track {number + 1}: End of Track at {got_end}, expected {end}')
            return False
    return True


def format0(source, dest):
    src = rawsmf.load(source).midifile()
    merged = mido.merge_tracks(src.tracks)
    out = mido.MidiFile(type=0, ticks_per_beat=src.ticks_per_beat)
    out.tracks.append(merged)
    out.save(dest)
    return True


def check_wellformed(output):
    try:
        why = rawsmf.wellformed(rawsmf.load(output))
    except IOError as e:
        why = str(e)
    if why:
        print(why)
        return False
    return True


def main():
    if len(sys.argv) in (3, 4) and sys.argv[1] == 'wellformed':
        return 0 if check_wellformed(sys.argv[2]) else 1
    if len(sys.argv) != 4 or sys.argv[1] not in ('merge', 'split', 'format0'):
        print(__doc__)
        return 2
    what, source, other = sys.argv[1:]
    check = {'merge': check_merge, 'split': check_split, 'format0': format0}[what]
    return 0 if check(source, other) else 1


if __name__ == '__main__':
    sys.exit(main())
