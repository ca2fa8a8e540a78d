// SPDX-License-Identifier: MIT
// Carrying from a reader to a writer what does not fit the reader's window
// or is no event: event data longer than the window, streamed in pieces;
// chunks of unknown type; the RIFF wrapper of an RMID file.
#pragma once

#include "midiread.h"
#include "midiwrite.h"

#pragma GCC visibility push(default)

// Copies the next `len` bytes of `from` to the write position of `to`, in
// window-sized pieces. Throws MidiTruncated when `from` ends early.
void streambytes(MidiRead& from, MidiWrite& to, long len);
// Writes to `to` a meta event of type `what` whose `len` data bytes are the
// next bytes of `from`: the way to carry a meta event longer than the
// reader's window, which reaches the event operations without its data.
void streammeta(MidiRead& from, MidiWrite& to, int what, long len);
// Writes to `to` an F0 or F7 event (`status`) whose `len` bytes after the
// status, length field included, are the next bytes of `from`.
void streamsysex(MidiRead& from, MidiWrite& to, int status, long len);

// Hand a meta event, or an F0 or F7 event, to `to` as the reader delivered
// it: data the reader had (or none, for len 0) as it is, data longer than
// the window streamed from `from`. So no event is dropped or written without
// its data, whatever its length.
void copymeta(MidiRead& from, MidiWrite& to, int what, long len, const unsigned char* data);
void copysysex(MidiRead& from, MidiWrite& to, int status, long len, const unsigned char* data);

// Begins `to` in the wrapper of from's file: for an RMID file the RIFF head,
// the RIFF chunks in front of the data chunk, unchanged, and the data chunk's
// head; nothing for a plain file. Call after from.runhead() and before
// to.head(); `from` is left where it was.
void beginwrapper(MidiRead& from, MidiWrite& to);
// Ends `to` after its last track: copies every chunk of from's file that is
// neither the header nor a track chunk, unchanged and in order, behind the
// tracks; for an RMID file then ends the data chunk and copies the RIFF chunks
// behind it. Call after from.runhead(), on a file that run() has found whole
// (bytes that are no whole chunk end the copy); returns the number of chunks of unknown
// type carried. Throws MidiTruncated when from's file ends inside a chunk.
int endwrapper(MidiRead& from, MidiWrite& to);

#pragma GCC visibility pop
