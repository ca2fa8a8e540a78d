// SPDX-License-Identifier: MIT
// Timing conversion with the file's division (ticks per quarter note and
// SMPTE form) and the note and program names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fixtures.h"
#include "midinames.h"
#include "midiread.h"

namespace {

// A reader whose division is `division`, as runhead() reads it from a file.
struct Division {
  // The file has a header and no tracks. runhead() must have read the division from it before
  // microsec() or units() can convert, so the constructor calls it and expects 1. A division of 0
  // also passes here and shows up at the conversion.
  explicit Division(int division) : reader(dir.write("d.mid", smf(1, division, {})).c_str(), nullptr) {
    EXPECT_EQ(reader.runhead(), 1);
  }
  // Declared ahead of reader because members are built in this order and reader's initializer
  // writes its file through dir. Destruction runs the other way, so the reader goes before the
  // directory.
  TempDir dir;
  MidiRead reader;
};

// --- Ticks per quarter note -----------------------------------------------------

TEST(MidiTiming, TickConversionsTruncateAndWrapIn32Bits) {
  struct Case {
    const char* name;
    int division;
    bool tomicro;  // microsec(value, tempo), else units(value, tempo)
    std::uint32_t value;
    std::uint32_t tempo;
    std::uint32_t want;
  };
  // microsec() divides first: 500000 / 96 is 5208, and 5208 * 192 is 999936. With 1000000 ticks
  // the product 5208000000 loses 4294967296 and leaves 913032704. For units(), 60000 microseconds
  // at division 480 are 57.6 ticks, where dividing by the tempo first would give 0. Yet 1000001
  // over 500001 counts as one whole beat, 96 ticks, where multiplying first would give 191.
  const Case cases[] = {
      {"TwoBeatsLoseTheRemainderOfTheTempoDivision", 96, true, 192, 500000, 999936},
      {"ProductWrapsModulo2To32", 96, true, 1000000, 500000, 913032704},
      {"OneSecondIsTwoBeats", 96, false, 1000000, 500000, 192},
      {"ShortDurationTruncatesToZero", 96, false, 1000, 500000, 0},
      {"SmallDurationKeepsPrecision", 480, false, 60000, 500000, 57},
      {"OddTempoTruncatesBeforeMultiplying", 96, false, 1000001, 500001, 96},
  };
  for (const Case& c : cases) {
    Division d(c.division);
    const std::uint32_t got = c.tomicro ? d.reader.microsec(c.value, c.tempo) : d.reader.units(c.value, c.tempo);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// --- SMPTE divisions ----------------------------------------------------------------

TEST(MidiTiming, SmpteDivisionCountsFramesAndIgnoresTheTempo) {
  struct Case {
    const char* name;
    int division;  // high byte: minus the frames per second; low byte: ticks per frame
    bool tomicro;  // microsec(value, tempo), else units(value, tempo)
    std::uint32_t value;
    std::uint32_t want;
  };
  // 0xE728 splits into E7, which is -25 as a signed byte, and 28, which is 40. That makes 25 * 40
  // = 1000 ticks a second, so 1000 ticks last 1000000 microseconds.
  const Case cases[] = {
      {"TwentyFiveFramesOfFortyTicksAreMilliseconds", 0xE728, true, 1000, 1000000},
      {"MillisecondsBack", 0xE728, false, 1000000, 1000},
      {"PartOfATickTruncates", 0xE728, false, 1999, 1},
      {"TwentyFourFramesOfFourTicks", 0xE804, true, 96, 1000000},
      {"TwentyFourFramesBack", 0xE804, false, 1000000, 96},
      {"ThirtyFramesOfEightyTicks", 0xE250, true, 2400, 1000000},
      {"ThirtyFramesBack", 0xE250, false, 1000000, 2400},
      // 29.97 frames per second: 2997 ticks of 100 per frame last 999999 us,
      // and a second holds 2997.002 ticks.
      {"DropFrameIsTwentyNinePointNineSeven", 0xE364, true, 2997, 999999},
      {"DropFrameBack", 0xE364, false, 1000000, 2997},
      // 100000 * 1000000 does not fit in 32 bits; the result does.
      {"IntermediateDoesNotWrap", 0xE728, true, 100000, 100000000},
      {"IntermediateDoesNotWrapBack", 0xE250, false, 4000000000u, 9600000},
  };
  for (const Case& c : cases) {
    Division d(c.division);
    // Tempos this far apart would change the result if the tempo entered an SMPTE conversion at
    // all.
    for (std::uint32_t tempo : {500000u, 1u, 123457u}) {
      const std::uint32_t got = c.tomicro ? d.reader.microsec(c.value, tempo) : d.reader.units(c.value, tempo);
      EXPECT_EQ(got, c.want) << c.name << ", tempo " << tempo;
    }
  }
}

TEST(MidiTimingDeathTest, ZeroDivisionAndZeroTempoFailTheirAssertions) {
  Division zero(0);
  // EXPECT_DEATH runs the call in a child process and matches its error output, so the same reader
  // can be used again on the next line.
  EXPECT_DEATH(zero.reader.microsec(96, 500000), "Expression clicks_ != 0");
  EXPECT_DEATH(zero.reader.units(96, 500000), "Expression clicks_ != 0");
  Division d(96);
  EXPECT_DEATH(d.reader.units(1000, 0), "Expression msperbeat > 0");
  Division noticks(0xE700);
  EXPECT_DEATH(noticks.reader.microsec(96, 500000), "Expression ticksperframe != 0");
}

// --- Names ----------------------------------------------------------------------

TEST(MidiNames, NoteNamesHaveNoOctaveAndShareOneBuffer) {
  const char* const names[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
  for (int note = 0; note < 256; ++note) {
    EXPECT_STREQ(MidiRead::notename(static_cast<unsigned char>(note)), names[note % 12]) << note;
  }
  // The pointer is kept on purpose: after notename(62) it reads "d", so a caller that needs two
  // names at once must copy the first.
  const char* first = MidiRead::notename(60);
  EXPECT_STREQ(first, "c");
  EXPECT_STREQ(MidiRead::notename(61), "c#");
  EXPECT_STREQ(MidiRead::notename(62), "d");
  EXPECT_STREQ(first, "d");  // overwritten by the later call
  EXPECT_STREQ(MidiRead::notename(255), "d#");
}

TEST(MidiNames, ProgramNames) {
  struct Case {
    int program;
    int channel;
    const char* want;
  };
  // Channels count from 0, so 9 is the one with the drum kit names while 10 is an ordinary
  // channel. A number without a name gives an empty string, not null, on either kind of channel.
  const Case cases[] = {
      {0, 0, "Piano"},      {127, 3, "GunShot"},   {25, 9, "Dr3"},  {24, 9, "Dr7"},  {0, 9, "Dr1"},
      {16, 9, "Dr2"},       {32, 9, "Dr4"},        {40, 9, "Dr5"},  {64, 9, "Dr6"},  {48, 9, "Dr8"},
      {25, 0, "A.Guitar"},  {86, 15, "Rezzo4ths"}, {87, 1, "Bass&Lead"}, {126, 8, "Stadium!!"}, {1, 10, "BritePiano"},
      {1, 9, ""},           {128, 0, ""},          {-1, 5, ""},     {127, 9, ""},    {-1, 9, ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(MidiRead::progname(c.program, c.channel), c.want) << c.program << " on " << c.channel;
  }
}

TEST(MidiNames, GeneralMidiTableHasOneNameForEveryProgram) {
  for (int n = 0; n < 128; ++n) {
    ASSERT_NE(GMProg[n], nullptr) << n;
    EXPECT_GT(std::string(GMProg[n]).size(), 0u) << n;
    // On two char pointers EXPECT_EQ compares addresses, so progname() has to return the table's
    // own string and not a copy.
    EXPECT_EQ(MidiRead::progname(n, 0), GMProg[n]) << n;
    for (int m = 0; m < n; ++m) EXPECT_STRNE(GMProg[m], GMProg[n]) << m << " and " << n;
  }
  EXPECT_STREQ(GMProg[6], "Harpsicord");
  EXPECT_STREQ(GMProg[13], "Xylophon");
  EXPECT_STREQ(GMProg[70], "BasoonOboe");
}

}  // namespace
