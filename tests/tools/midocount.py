#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Independent account of a Standard MIDI File's tracks, read with mido.

usage: midocount.py [--events] FILE

For every track chunk prints "track <n> <messages> <ticks>": the number of
messages mido reads from the chunk (end of track included) and the sum of
their delta times. With --events, each track line is followed by one line
per message, "<delta> <kind> <fields>", in the canonical form the reader
tests produce:

  noteon CH NOTE VEL        note on with velocity above 0
  noteoff CH NOTE VEL       note off, and note on with velocity 0
  polyaftertouch CH NOTE V  control CH NUMBER V    program CH P
  aftertouch CH V           pitchbend CH V (0..16383, centre 8192)
  sysex HEX                 the bytes between F0 and F7
  meta TYPE HEX             type in decimal, data bytes in hex
  songpos P, songselect S, tunerequest, timingclock, start, cont, stop,
  activesense
"""
import sys

import mido


def hexbytes(data):
    return " ".join("%02X" % b for b in data)


def metadata(msg):
    raw = msg.bytes()  # FF, type, length quantity, data
    i = 2
    while raw[i] & 0x80:
        i += 1
    return raw[1], raw[i + 1:]


def canonical(msg):
    t = msg.type
    if msg.is_meta:
        kind, data = metadata(msg)
        return "meta %d %s" % (kind, hexbytes(data))
    if t == "note_on" and msg.velocity > 0:
        return "noteon %d %d %d" % (msg.channel, msg.note, msg.velocity)
    if t in ("note_on", "note_off"):
        return "noteoff %d %d %d" % (msg.channel, msg.note, msg.velocity)
    if t == "polytouch":
        return "polyaftertouch %d %d %d" % (msg.channel, msg.note, msg.value)
    if t == "control_change":
        return "control %d %d %d" % (msg.channel, msg.control, msg.value)
    if t == "program_change":
        return "program %d %d" % (msg.channel, msg.program)
    if t == "aftertouch":
        return "aftertouch %d %d" % (msg.channel, msg.value)
    if t == "pitchwheel":
        return "pitchbend %d %d" % (msg.channel, msg.pitch + 8192)
    if t == "sysex":
        return "sysex %s" % hexbytes(msg.data)
    if t == "songpos":
        return "songpos %d" % msg.pos
    if t == "song_select":
        return "songselect %d" % msg.song
    simple = {"tune_request": "tunerequest", "clock": "timingclock", "start": "start",
              "continue": "cont", "stop": "stop", "active_sensing": "activesense"}
    return simple[t]


def main(argv):
    events = "--events" in argv[1:]
    names = [a for a in argv[1:] if a != "--events"]
    if len(names) != 1:
        sys.stderr.write(__doc__)
        return 2
    mid = mido.MidiFile(names[0])
    out = sys.stdout
    for n, track in enumerate(mid.tracks, start=1):
        out.write("track %d %d %d\n" % (n, len(track), sum(m.time for m in track)))
        if events:
            for m in track:
                out.write(("%d %s" % (m.time, canonical(m))).rstrip() + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
