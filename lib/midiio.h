// SPDX-License-Identifier: MIT
// midiio: a small streaming library for reading and writing Standard MIDI Files.
//
// MidiRead reads a file and calls one virtual operation per event; MidiWrite
// writes one; MidiCopy copies through a channel map; MidiTempoMap gives the
// time of a tick; midiio::events() gives the events of a file in a loop, in
// time order, on MidiMerge, the merge of a file's tracks that the
// conversion of format 1 to format 0 drives too. Results, not exceptions: the reader's traversal returns 1 or 0,
// and the writer keeps its state in good(); the callback interface throws
// only MidiTruncated, for a file that ends inside data the reader needs, and
// the loop midiio::Error for any file it cannot read (and std::bad_alloc
// where memory is taken). Names: the classes carry the
// Midi prefix, the writer's switches are midiio::compress and midiio::passa,
// the one macro is MIDI_ASSERT.
#pragma once

#include "midiassert.h"
#include "midicarry.h"
#include "midicopy.h"
#include "midierror.h"
#include "midievents.h"
#include "midifault.h"
#include "midimerge.h"
#include "midinames.h"
#include "midiread.h"
#include "midisysex.h"
#include "miditiming.h"
#include "miditrackorder.h"
#include "midiwrite.h"

#pragma GCC visibility push(default)

#pragma GCC visibility pop
