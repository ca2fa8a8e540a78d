// midiio: a small streaming library for reading and writing Standard MIDI Files.
#pragma once

#include "midiassert.h"
#include "midicopy.h"
#include "midierror.h"
#include "midinames.h"
#include "midiread.h"
#include "midisysex.h"
#include "miditiming.h"
#include "midiwrite.h"
