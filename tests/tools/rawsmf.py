# SPDX-License-Identifier: MIT
"""What a Standard MIDI File holds besides what mido reads, for the checks.

mido reads a plain file of "MThd" and as many "MTrk" chunks as the header
announces, and turns F0 and F7 events alike into sysex messages without their
F0 and F7. This module reads, by the SMF and RIFF standards, the rest:

- the RIFF "RMID" wrapper: the "data" chunk holds the Standard MIDI File, the
  other RIFF chunks (little-endian sizes, padded to even lengths) are kept;
- a header chunk longer than 6 bytes, read by its first six;
- every "MTrk" chunk the file holds, whatever the header announces;
- chunks of unknown type, kept as raw bytes in their order;
- F0 and F7 events exactly as they stand (RawEvent), with their ticks.

load(path) gives a Layout; layout.midifile() the tracks as mido reads them.
"""
import io
import struct

import mido
from mido.midifiles import midifiles as _midifiles


class RawEvent:
    """An F0 or F7 event as it stands in the file: status, length field, bytes."""

    is_meta = False
    is_realtime = False

    def __init__(self, raw, time=0):
        self.raw = bytes(raw)
        self.time = time
        self.type = 'raw_sysex' if self.raw[0] == 0xF0 else 'raw_escape'

    def bytes(self):
        return list(self.raw)

    def copy(self, **changes):
        return RawEvent(self.raw, changes.get('time', self.time))

    def __repr__(self):
        return f'RawEvent({self.raw.hex(" ")}, time={self.time})'


def _read_sysex(infile, delta, clip=False):
    # Called by mido's track reader right behind the status byte.
    start = infile.tell() - 1
    length = _midifiles.read_variable_int(infile)
    _midifiles.read_bytes(infile, length)
    end = infile.tell()
    infile.seek(start)
    raw = infile.read(end - start)
    if raw[0] not in (0xF0, 0xF7):
        raise IOError('running status behind a system exclusive event')
    return RawEvent(raw, delta)


_midifiles.read_sysex = _read_sysex


def printable(tag):
    return all(0x20 <= b <= 0x7E for b in tag)


class Layout:
    """The parts of one file. `problems` lists where it is not well-formed
    (sizes, padding, order, count), as a written file must be."""

    def __init__(self, data):
        self.size = len(data)
        self.problems = []
        self.riff = None  # (chunks before "data", chunks behind it), raw without padding
        smf = self._unwrap(data)
        self._chunks(smf)

    def _unwrap(self, data):
        if data[:4] != b'RIFF' or data[8:12] != b'RMID':
            return data
        riffsize = struct.unpack('<L', data[4:8])[0]
        if riffsize != len(data) - 8:
            self.problems.append(f'RIFF size {riffsize}, but {len(data) - 8} bytes follow it')
        before, after, smf, at = [], [], None, 12
        while at + 8 <= len(data):
            tag = data[at:at + 4]
            size = struct.unpack('<L', data[at + 4:at + 8])[0]
            end = at + 8 + size
            if end > len(data):
                raise IOError(f'RIFF chunk {tag} runs past the end of the file')
            if size & 1 and (end >= len(data) or data[end] != 0):
                self.problems.append(f'RIFF chunk {tag} of odd size {size} has no pad byte')
            if tag == b'data' and smf is None:
                smf = data[at + 8:end]
            else:
                (before if smf is None else after).append(data[at:end])
            at = end + (size & 1)
        if at != len(data):
            self.problems.append(f'{len(data) - at} bytes behind the last RIFF chunk')
        if smf is None:
            raise IOError('RMID file without a data chunk')
        self.riff = (before, after)
        return smf

    def _chunks(self, smf):
        if smf[:4] != b'MThd':
            raise IOError('no MThd header')
        length = struct.unpack('>L', smf[4:8])[0]
        if length != 6:
            self.problems.append(f'header chunk of {length} bytes')
        self.format, self.announced, self.division = struct.unpack('>hHh', smf[8:14])
        self.tracks, self.unknown, self.trailing = [], [], 0
        at = 8 + length
        while at < len(smf):
            head = smf[at:at + 8]
            size = struct.unpack('>L', head[4:8])[0] if len(head) == 8 else 0
            whole = len(head) == 8 and at + 8 + size <= len(smf)
            if head[:4] == b'MTrk' and whole:
                if self.unknown:
                    self.problems.append('a track chunk behind a chunk of unknown type')
                self.tracks.append(smf[at:at + 8 + size])
            elif len(head) == 8 and printable(head[:4]) and head[:4] != b'MTrk' and whole:
                self.unknown.append(smf[at:at + 8 + size])
            elif len(self.tracks) >= self.announced and head[:4] != b'MTrk':
                self.trailing = len(smf) - at
                self.problems.append(f'{self.trailing} bytes behind the last chunk')
                break
            else:
                raise IOError(f'the file ends inside a chunk, or no chunk at byte {at}')
            at += 8 + size
        if self.announced != len(self.tracks):
            self.problems.append(f'the header announces {self.announced} tracks, the file holds {len(self.tracks)}')

    def midifile(self):
        """The tracks, as mido reads them, under a header of the true count."""
        head = b'MThd' + struct.pack('>LhHh', 6, self.format, len(self.tracks), self.division)
        return mido.MidiFile(file=io.BytesIO(head + b''.join(self.tracks)), clip=True)

    def unknowntypes(self):
        return [c[:4].decode('latin1') for c in self.unknown]


def load(path):
    with open(path, 'rb') as f:
        return Layout(f.read())


def _vlq(body, at):
    """The variable-length quantity at `at` and the position behind it, or
    None when it runs past the body or over four bytes."""
    value = 0
    for i in range(4):
        if at + i >= len(body):
            return None
        value = (value << 7) | (body[at + i] & 0x7F)
        if body[at + i] < 0x80:
            return value, at + i + 1
    return None


# The data lengths of the meta events that have a fixed one.
FIXED = {0x00: 2, 0x20: 1, 0x21: 1, 0x51: 3, 0x54: 5, 0x58: 4, 0x59: 2}


def _trackproblem(body):
    """Why a track body is not well formed, or None: every event inside the
    chunk, every data byte below 128, no status byte a file cannot hold, a
    meta event of a fixed length with that length, every system exclusive
    message closed by an F7 (at the end of its F0 event or of an F7 event
    behind it, for one sent in packets), and exactly one End of Track, the
    last event, ending the chunk."""
    at, running, ends, opened = 0, None, 0, None
    while at < len(body):
        got = _vlq(body, at)
        if got is None:
            return f'byte {at}: a delta time runs past the chunk'
        at = got[1]
        if at >= len(body):
            return f'byte {at}: a delta time with no event'
        if ends:
            return f'byte {at}: an event behind the End of Track'
        start = at
        if body[at] < 0x80:
            if running is None:
                return f'byte {at}: a data byte with no status'
            status = running
        else:
            status = body[at]
            at += 1
        if status < 0xF0 or status in (0xF2, 0xF3):
            n = 1 if (status & 0xE0) == 0xC0 or status == 0xF3 else 2
            data = body[at:at + n]
            if len(data) < n:
                return f'byte {start}: a message runs past the chunk'
            if any(b > 0x7F for b in data):
                return f'byte {start}: a data byte above 127'
            if status < 0xF0:
                running = status
            at += n
        elif status in (0xF0, 0xF7, 0xFF):
            if status == 0xFF:
                if at >= len(body):
                    return f'byte {start}: a meta event runs past the chunk'
                kind = body[at]
                at += 1
            got = _vlq(body, at)
            if got is None or got[1] + got[0] > len(body):
                return f'byte {start}: an event longer than its chunk'
            if status == 0xFF and kind == 0x2F:
                ends += 1
                if got[0] != 0:
                    return f'byte {start}: an End of Track with data'
            if status == 0xFF and kind in FIXED and got[0] != FIXED[kind]:
                return f'byte {start}: a meta event of type {kind:02X} with {got[0]} data bytes, not {FIXED[kind]}'
            closed = got[0] > 0 and body[got[1] + got[0] - 1] == 0xF7
            if status == 0xF0:
                if opened is not None:
                    return f'byte {opened}: a system exclusive message that is never closed'
                opened = None if closed else start
            elif status == 0xF7 and opened is not None and closed:
                opened = None
            at = got[1] + got[0]
        elif status not in (0xF6, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE):
            return f'byte {start}: status byte {status:02X}, which a file cannot hold'
    if opened is not None:
        return f'byte {opened}: a system exclusive message that is never closed'
    if ends != 1:
        return f'{ends} End of Track events'
    return None


def wellformed(layout):
    """Why the file is not well formed, or None: its chunks (see Layout) and
    every track's events."""
    if layout.problems:
        return '; '.join(layout.problems)
    for number, chunk in enumerate(layout.tracks):
        why = _trackproblem(chunk[8:])
        if why:
            return f'track {number + 1}: {why}'
    return None


def carried(source, output):
    """Why `output` does not carry what `source` holds besides its events, or
    None: the unknown chunks, unchanged and in order, behind the tracks; the
    RIFF wrapper and its other chunks; a well-formed file."""
    if output.problems:
        return 'output: ' + '; '.join(output.problems)
    if output.unknown != source.unknown:
        return f'unknown chunks {output.unknowntypes()}, expected {source.unknowntypes()} unchanged'
    if (output.riff is None) != (source.riff is None):
        return 'the RIFF wrapper was ' + ('added' if source.riff is None else 'lost')
    if output.riff is not None and output.riff != source.riff:
        return 'the RIFF chunks around the data chunk differ'
    return None
