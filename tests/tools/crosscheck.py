#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Independent check of a conversion with mido.

  crosscheck.py merge SOURCE OUTPUT   OUTPUT must be SOURCE merged into format 0
  crosscheck.py split SOURCE OUTPUT   OUTPUT must be SOURCE split into format 1
  crosscheck.py format0 SOURCE DEST   writes DEST, a format 0 version of SOURCE made by mido
  crosscheck.py events SOURCE DUMP    DUMP must list every event of SOURCE in time order
  crosscheck.py wellformed OUTPUT     OUTPUT must be a well-formed file

Events are compared as bytes at absolute ticks; a note-on with velocity 0 and a
note-off with velocity 0 count as the same event, since a writer may choose
either form; F0 and F7 events as they stand, each its own kind. Every track
chunk of SOURCE counts, whatever its header announces.

Ports (FF 21) and channel prefixes (FF 20) hold for the rest of their track; a
track is on port 0 until its first port event and has no prefix until its
first. A port concerns every event but meta events, a prefix every event but
channel messages. The merge must write a track's port (or prefix) in front of
an event it concerns wherever the output has another one in force, and nowhere
else; every event must then stand on its source's port and under its prefix.
The split of a source whose channel messages are on more than port 0 must give
one track per port and channel used, in that order, each starting with its
port event. OUTPUT must carry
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


def is_channel(msg):
    """A channel message (a channel prefix, a meta event, has a channel too)."""
    return not msg.is_meta and hasattr(msg, 'channel')


def port_event(port):
    return (0xFF, 0x21, 0x01, port)


def prefix_event(channel):
    return (0xFF, 0x20, 0x01, channel)


class Placement:
    """The port and prefix in force, as events of one track pass."""

    def __init__(self):
        self.port = 0
        self.prefix = None

    def sets(self, msg):
        """True when msg is a port or prefix event; it is then in force."""
        if msg.is_meta and msg.type == 'midi_port':
            self.port = msg.port
        elif msg.is_meta and msg.type == 'channel_prefix':
            self.prefix = msg.channel
        else:
            return False
        return True

    def of(self, msg):
        """(port, prefix) that concern msg, None where one does not."""
        return (None if msg.is_meta else self.port, None if is_channel(msg) else self.prefix)


def placed(track_events):
    """(tick, event, port, prefix) for every event of a track but its port and
    prefix events and its End of Track."""
    place = Placement()
    out = []
    for tick, msg in track_events:
        if not place.sets(msg) and not is_eot(msg):
            out.append((tick, key(msg)) + place.of(msg))
    return out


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
        place = Placement()
        for order, (tick, msg) in enumerate(evs):
            last = order == len(evs) - 1
            if is_eot(msg):
                # A closing End of Track adds no time unless it is the track's only event.
                if not last or order == 0:
                    end = max(end, tick)
                continue
            end = max(end, tick)
            setter = place.sets(msg)
            merged.append((tick, number, order, key(msg), (None, None) if setter else place.of(msg), setter))
    merged.sort(key=lambda e: e[:3])
    want = []
    out_port, out_prefix = 0, None
    for tick, _, _, k, (port, prefix), setter in merged:
        if setter:
            if k[1] == 0x21 and k[2] == 1:
                out_port = k[3]
            elif k[1] == 0x20 and k[2] == 1:
                out_prefix = k[3]
        else:
            if port is not None and port != out_port:
                want.append((tick, port_event(port)))
                out_port = port
            if prefix is not None and prefix != out_prefix:
                want.append((tick, prefix_event(prefix)))
                out_prefix = prefix
        want.append((tick, k))
    got, got_end = body(events(out.tracks[0]))
    if got is None:
        print('output track does not end with exactly one End of Track')
        return False
    if not compare('merged track', want, got):
        return False
    # Every event on its own track's port and under its prefix (where that
    # track has one: none cannot be written).
    sources = sorted((t, n, o, k, p, q) for n, track in enumerate(src.tracks)
                     for o, (t, k, p, q) in enumerate(placed(events(track))))
    outputs = placed(events(out.tracks[0]))
    for (t, _, _, k, p, q), (_, _, gp, gq) in zip(sources, outputs):
        if p != gp or (q is not None and q != gq):
            print(f'event {k} at tick {t}: on port {gp} under prefix {gq} instead of port {p}, prefix {q}')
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
    common = [(t, key(m)) for t, m in evs if not is_channel(m) and not is_eot(m)]
    # Each channel message with the port in force at it.
    place = Placement()
    messages = []
    for t, m in evs:
        if not place.sets(m) and is_channel(m):
            messages.append((place.port, m.channel, t, key(m)))
    ported = any(port != 0 for port, _, _, _ in messages)
    parts = sorted({(port if ported else 0, c) for port, c, _, _ in messages})
    if out.type != 1 or len(out.tracks) != 1 + len(parts) or out.ticks_per_beat != src.ticks_per_beat:
        print(f'header: type {out.type}, {len(out.tracks)} tracks (expected {1 + len(parts)}), '
              f'division {out.ticks_per_beat}')
        return False
    wanted = [common]
    for port, c in parts:
        head = [(0, port_event(port))] if ported else []
        wanted.append(head + [(t, k) for p, ch, t, k in messages if ch == c and (p == port or not ported)])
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


def check_events(source, dump):
    """DUMP holds one line per event, "TICK TRACK HEX": the absolute tick, the
    track chunk's number from 1 and the event's bytes as a file holds them
    (status written out, meta type and length, F0/F7 length field); in the
    order tick, track, then the track's own order. End of Track included."""
    src = rawsmf.load(source).midifile()
    want = []
    for number, track in enumerate(src.tracks):
        for order, (tick, msg) in enumerate(events(track)):
            want.append((tick, number + 1, order, bytes(msg.bytes()).hex(' ').upper()))
    want.sort()
    want = [f'{t} {n} {b}' for t, n, _, b in want]
    with open(dump) as f:
        got = [line.rstrip('\n') for line in f]
    return compare('events', want, got)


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
    if len(sys.argv) != 4 or sys.argv[1] not in ('merge', 'split', 'format0', 'events'):
        print(__doc__)
        return 2
    what, source, other = sys.argv[1:]
    check = {'merge': check_merge, 'split': check_split, 'format0': format0, 'events': check_events}[what]
    return 0 if check(source, other) else 1


if __name__ == '__main__':
    sys.exit(main())
