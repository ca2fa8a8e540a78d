# SPDX-License-Identifier: MIT
"""Quavora: lossless conversion of Standard MIDI Files between format 1 and format 0.

A format 1 file (several tracks played together) is merged into format 0 (one
track), a format 0 file is split into format 1 (one track per channel), every
event at its tick, to exactly the bytes the command line quavora-cli writes.

    import quavora
    result = quavora.convert(open("song.mid", "rb").read())
    if result.outcome == "converted":
        open("merged.mid", "wb").write(result.data)

Functions: convert (bytes in memory), convert_file (a file into a folder or a
file, safely), info (what a file holds), events and events_array (the events
of a file in time order). convert, convert_file and info release the
interpreter lock while they read and convert, so threads convert at once.

Errors: DamagedFile (a ValueError, with track, offset and reason) and NotMidi
(a ValueError, with reason) from the events; OSError for a file that cannot
be read. A conversion raises neither: its Result says what became of the song,
as the command line's --json does, so that one bad song of a dataset stops
nothing.
"""

import json as _json
from dataclasses import dataclass as _dataclass
from typing import List, Optional

__all__ = [
    "DamagedFile",
    "NotMidi",
    "Repair",
    "Result",
    "KINDS",
    "convert",
    "convert_file",
    "info",
    "events",
    "events_array",
]


class DamagedFile(ValueError):
    """A Standard MIDI File that cannot be read through.

    track is the track chunk's number from 1 (None when the damage belongs to
    no track), offset the byte offset of the damaged event or chunk (None when
    not known), reason the text of the damage without its place.
    """

    track: Optional[int] = None
    offset: Optional[int] = None
    reason: str = ""


class NotMidi(ValueError):
    """Bytes that are no Standard MIDI File (nor an RMID file holding one); reason says why."""

    reason: str = ""


from . import _quavora  # noqa: E402  (the compiled part raises the classes above)


@_dataclass(frozen=True)
class Repair:
    """One entry of the repair log: its kind ("clipped", "stray_status", ...),
    its track (0 for the file as a whole), the byte offset of its first
    occurrence and how many there were."""

    kind: str
    track: int
    offset: int
    count: int


@_dataclass(frozen=True)
class Result:
    """What became of one conversion, named as quavora-cli --json names it.

    outcome is "converted", "left_alone" or "failed"; direction "merge",
    "split" or None; data the output's bytes for convert() (None when nothing
    was converted, or the output went to a file); output the output's path
    for convert_file(); reason why the song was left alone or failed; notes
    the further lines of the report; repairs the repair log; check True for a
    check (nothing written: the result says what a conversion would do).
    """

    file: str
    outcome: str
    direction: Optional[str]
    data: Optional[bytes]
    output: Optional[str]
    reason: Optional[str]
    notes: List[str]
    repairs: List[Repair]
    input_bytes: Optional[int]
    output_bytes: Optional[int]
    check: bool = False


def _result(report, check=False):
    text, data = report
    o = _json.loads(text)
    return Result(
        file=o["file"],
        outcome=o["outcome"],
        direction=o["direction"],
        data=data,
        output=o["output"],
        reason=o["reason"],
        notes=o["notes"],
        repairs=[Repair(**r) for r in o["repairs"]],
        input_bytes=o["input_bytes"],
        output_bytes=o["output_bytes"],
        check=check,
    )


def _to(to):
    if to is None:
        return -1
    if to in (0, 1):
        return to
    raise ValueError("to must be 0, 1 or None, not %r" % (to,))


def convert(data, *, to=None, keep_length=False, repair=False, name="song.mid"):
    """Converts one song given as bytes (any bytes-like object) in memory.

    to=None merges format 1 and splits format 0; to=0 merges format 1 and
    leaves format 0 alone; to=1 splits format 0 and leaves format 1 alone.
    keep_length keeps the pause before each track's End of Track in a merge;
    repair repairs a damaged song the way players get past the damage (each
    repair in notes and repairs) instead of refusing it. name is what the
    result's file says. Returns a Result whose data holds the output's bytes,
    the same bytes quavora-cli writes; raises no error for a bad song.
    """
    return _result(_quavora.convert(data, name, _to(to), keep_length, repair))


def convert_file(path, *, root=None, output=None, to=None, keep_length=False, repair=False, check=False):
    """Converts the file at path as quavora-cli does.

    The output goes to output (a file name) when given, else into FORMAT0/
    (merge) or FORMAT1/ (split) under root (by default $QUAVORA_ROOT, else
    the home folder), made when missing. It is written to a temporary file
    beside its name and renamed over it when complete, and never written over
    its own source. check writes nothing and says what would be done. The
    other switches are convert()'s. Returns a Result (data is None).
    """
    return _result(_quavora.convert_file(path, root, output, _to(to), keep_length, repair, check), check)


def info(source):
    """What the file at a path (str or os.PathLike), or the song given as
    bytes-like data, holds, and what a conversion would do with it:
    the dict quavora-cli info --json prints. Raises OSError when the file
    cannot be read."""
    return _json.loads(_quavora.info(source))


KINDS = ("channel", "system", "sysex", "escape", "meta")
"""The kinds of events, in the order of events_array()'s kind codes."""


def events(source, *, track=None):
    """The events of the file at a path, or of a song given as bytes-like
    data, as an iterator of tuples (tick, track, kind, status, data).

    tick is the absolute tick from the track's start, track the track chunk's
    number from 1, kind one of KINDS, status the status byte (running status
    applied; 0xFF for a meta event), data the event's bytes: the data bytes of
    a channel or system message, a meta event's type followed by its data, the
    bytes of a system exclusive message or F7 event behind its length. Every
    track in time order (the lower track first among equal ticks), End of
    Track metas included; with track=N the events of track N alone.

    Raises NotMidi for bytes that are no MIDI file, DamagedFile where the file
    is damaged (from the loop, when the damage lies further on), OSError when
    the file cannot be read, ValueError for a track it does not hold.
    """
    if track is not None and track < 1:
        raise ValueError("track counts from 1, not %r" % (track,))
    return _quavora.EventIterator(source, track or 0)


def _dtype():
    import numpy

    return numpy.dtype(
        [("tick", numpy.uint64), ("track", numpy.uint16), ("kind", numpy.uint8),
         ("status", numpy.uint8), ("data", object)]
    )


def events_array(source, *, track=None):
    """The same events as events(), for a whole file at once, as a NumPy
    structured array with the fields tick (uint64), track (uint16), kind
    (uint8: an index into KINDS), status (uint8) and data (bytes objects).
    Needs NumPy; raises what events() raises."""
    import numpy

    code = {k: i for i, k in enumerate(KINDS)}
    rows = [(t, n, code[k], s, d) for t, n, k, s, d in events(source, track=track)]
    out = numpy.empty(len(rows), dtype=_dtype())
    if rows:
        out[:] = rows
    return out
