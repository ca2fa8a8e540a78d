// SPDX-License-Identifier: MIT
// Display names for notes and programs: General MIDI instruments, and the
// drum sets on channel 9 (the tenth MIDI channel).
#include <cstring>

#include "midinames.h"
#include "midiread.h"

// Turns note and program numbers into display text through fixed tables, with no file access and
// no reader state. Program lookup first splits on the channel: channel 9 searches the short drum
// table, and every other channel indexes this array directly. The array has external linkage only
// because midinames.h, included above, declares it extern; a namespace-scope const would otherwise
// be local to this file. Its order is the lookup key, so an entry moved or dropped shifts the
// names behind it.
const char* const GMProg[128] = {
    "Piano",      "BritePiano", "HammerPiano", "HonkyTonk",    "NewTines",    "DigiPiano",   "Harpsicord", "Clav",
    "Celesta",    "Glocken",    "MusicBox",    "Vibes",        "Marimba",     "Xylophon",    "Tubular",    "Santur",
    "FullOrgan",  "PercOrgan",  "BX-3Organ",   "ChurchPipe",   "Positive",    "Musette",     "Harmonica",  "Tango",
    "ClassicGtr", "A.Guitar",   "JazzGuitar",  "CleanGtr",     "MuteGuitar",  "OverDrive",   "DistGuitar", "RockMonics",
    "JazzBass",   "DeepBass",   "PickBass",    "FretLess",     "SlapBass1",   "SlapBass2",   "SynthBass1", "SynthBass2",
    "Violin",     "Viola",      "Cello",       "ContraBass",   "TremoloStr",  "Pizzicato",   "Harp",       "Timpani",
    "Marcato",    "SlowString", "AnalogPad",   "StringPad",    "Choir",       "DooVoice",    "Voices",     "OrchHit",
    "Trumpet",    "Trombone",   "Tuba",        "MutedTrumpet", "FrenchHorn",  "Brass",       "SynBrass1",  "SynBrass2",
    "SopranoSax", "AltoSax",    "TenorSax",    "BariSax",      "SweetOboe",   "EnglishHorn", "BasoonOboe", "Clarinet",
    "Piccolo",    "Flute",      "Recorder",    "PanFlute",     "Bottle",      "Shakuhachi",  "Whistle",    "Ocarina",
    "SquareWave", "SawWave",    "SynCalinope", "SynChiff",     "Charang",     "AirChorus",   "Rezzo4ths",  "Bass&Lead",
    "Fantasia",   "WarmPad",    "PolyPad",     "GhostPad",     "BowedGlas",   "MetalPad",    "HaloPad",    "Sweep",
    "IceRain",    "SoundTrack", "Crystal",     "Atmosphere",   "Brightness",  "Goblin",      "EchoDrop",   "StarTheme",
    "Sitar",      "Banjo",      "Shamisen",    "Koto",         "Kalimba",     "Scotland",    "Fiddle",     "Shanai",
    "MetalBell",  "Agogo",      "SteelDrums",  "Woodblock",    "Taiko",       "Tom",         "SynthTom",   "RevCymbal",
    "FretNoise",  "NoiseChiff", "Seashore",    "Birds",        "Telephone",   "Helicopter",  "Stadium!!",  "GunShot",
};

namespace {

// The empty text, for programs without a name.
char defname[10] = "";

struct DrumSet {
  int program;
  const char* name;
};

// Found by comparing program numbers, not by position, so the order is free and gaps are allowed;
// with a duplicate number the first entry wins.
const DrumSet drumsets[] = {
    {0, "Dr1"}, {16, "Dr2"}, {25, "Dr3"}, {32, "Dr4"}, {40, "Dr5"}, {64, "Dr6"}, {24, "Dr7"}, {48, "Dr8"},
};

const char* const notenames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

}  // namespace

// The remainder drops the octave: note 61 gives 61 % 12 = 1, "c#". The longest name takes three
// bytes with its terminator, which fits the buffer.
const char* MidiRead::notename(unsigned char note) {
  static char name[5];
  std::strcpy(name, notenames[note % 12]);
  return name;
}

const char* MidiRead::progname(int n, int channel) {
  if (channel == 9) {
    for (const DrumSet& d : drumsets) {
      if (d.program == n) return d.name;
    }
    // An unlisted drum program doesn't fall through to the instrument names: program 1 is empty
    // here but "BritePiano" on channel 0.
    return defname;
  }
  // Keeps a negative number or one above 127 from indexing outside the array.
  if (n >= 0 && n <= 127) return GMProg[n];
  return defname;
}
