// SPDX-License-Identifier: MIT
// The format 1 to format 0 merge: order of events, End of Track rules, long
// events, damaged inputs and the safety of the output.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convertjob.h"
#include "job.h"
#include "fixtures.h"

using quavora::Outcome;

namespace {

// An End of Track with delta time 0. It stands before the other constants because they are built
// from it at program start, and within one file such objects are initialized in the order they are
// written.
const Bytes eot = endoftrack();

// Wraps the expected events the way the merge should: format 0, one track, 96 ticks per quarter
// note. Nothing is added to them, so they must bring their own delta times and End of Track.
// Inputs with another division have to be compared with smf() directly.
Bytes merged(const Bytes& events) { return smf(0, 96, {events}); }

// Both tracks have events at ticks 0 and 96, so two ties must be settled. At tick 96 track 1's
// note-off carries the delta 0x60 and track 2's follows with delta 0. The two End of Track events
// become a single one.
TEST(Merge, TiesAreBrokenByTrackNumber) {
  convertjob::Job job;
  const Outcome o = job.convert("ties.mid", smf(1, 96,
                                                     {Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3E, 0x40, 0x60, 0x80,
                                                            0x3C, 0x40} + eot,
                                                      Bytes{0x00, 0x91, 0x40, 0x50, 0x60, 0x81, 0x40, 0x50} + eot}));
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  EXPECT_EQ(o.output, job.root() + "/FORMAT0/ties.mid");
  // Both of track 1's events at tick 0 come before track 2's; the second note
  // uses running status.
  EXPECT_EQ(job.result("FORMAT0", "ties.mid"),
            merged({0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40, 0x00, 0x91, 0x40, 0x50, 0x60, 0x80, 0x3C, 0x40, 0x00,
                    0x81, 0x40, 0x50, 0x00, 0xFF, 0x2F, 0x00}));
  // One conversion gives exactly one notice, with a title and a text that are both fixed.
  ASSERT_EQ(job.notifier.notices.size(), 1u);
  EXPECT_EQ(job.notifier.notices[0].first, "Quavora 1 to 0");
  EXPECT_EQ(job.notifier.notices[0].second, "The converted Midi File is in the \\FORMAT0 directory");
}

// The tempo and time signature stand in the first track, so the rule that breaks ties by track
// number puts them ahead of the note. The conductor's own End of Track at tick 0 must not appear
// in the middle of the result.
TEST(Merge, ConductorEventsAtTickZeroComeFirst) {
  convertjob::Job job;
  const Bytes conductor = Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08} + eot;
  const Bytes notes = Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + eot;
  ASSERT_EQ(job.convert("c.mid", smf(1, 96, {conductor, notes})).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "c.mid"),
            merged({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00,
                    0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
}

// The last notes are at ticks 10 and 20, while the first track closes only at 490. The result must
// end at tick 20: the closing End of Track gets delta 0, and the 480 ticks are dropped.
TEST(Merge, PauseBeforeClosingEndOfTrackIsNotCarried) {
  convertjob::Job job;
  const Bytes late = {0x0A, 0x90, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x2F, 0x00};  // End of Track 480 ticks later
  const Bytes early = Bytes{0x14, 0x91, 0x3C, 0x40} + eot;
  const Bytes empty = eot;  // only an End of Track at tick 0
  ASSERT_EQ(job.convert("late.mid", smf(1, 96, {late, empty, early})).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "late.mid"),
            merged({0x0A, 0x90, 0x3C, 0x40, 0x0A, 0x91, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
}

// The counterpart of the test above: a track that holds only an End of Track keeps its delay. 87
// 68 is 7 * 128 + 104 = 1000; the last note is at tick 10, so 990 ticks remain, written as 87 5E.
TEST(Merge, LoneEndOfTrackAfterADelaySetsTheEnd) {
  convertjob::Job job;
  const Bytes notes = Bytes{0x0A, 0x90, 0x3C, 0x40} + eot;
  const Bytes lone = {0x87, 0x68, 0xFF, 0x2F, 0x00};  // 1000 ticks
  ASSERT_EQ(job.convert("lone.mid", smf(1, 96, {notes, lone})).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "lone.mid"), merged({0x0A, 0x90, 0x3C, 0x40, 0x87, 0x5E, 0xFF, 0x2F, 0x00}));
}

// With one track there is nothing to reorder, so the events must come out byte for byte, among
// them a system exclusive message, a single F8 byte and a note that uses running status. The
// division is 480 here so that a fixed 96 in the output would show.
TEST(Merge, SingleTrackKeepsEveryEventAndTheDivision) {
  convertjob::Job job;
  const Bytes events = Bytes{0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g', 0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01,
                             0xF7, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xC0, 0x05, 0x10, 0xE0, 0x00, 0x40, 0x00,
                             0xF8, 0x30, 0x90, 0x3C, 0x40, 0x30, 0x3C, 0x00} + eot;
  Bytes input = smf(1, 480, {events});
  ASSERT_EQ(job.convert("one.mid", input).kind, Outcome::converted);
  // Differs from the input only in the format number of the header.
  Bytes want = smf(0, 480, {events});
  EXPECT_EQ(job.result("FORMAT0", "one.mid"), want);
}

// 3000 data bytes need a two-byte length, 97 38 (23 * 128 + 56). The varying values make a lost or
// repeated piece visible, and the note behind the event shows that reading goes on at the right
// place. The second track is only an End of Track at tick 0 and adds nothing to the result.
TEST(Merge, MetaLongerThanTheReadersWindowIsCarriedWhole) {
  convertjob::Job job;
  Bytes data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  const Bytes events = Bytes{0x00, 0xFF, 0x7F} + vlq(data.size()) + data + Bytes{0x10, 0x90, 0x3C, 0x40} + eot;
  ASSERT_EQ(job.convert("long.mid", smf(1, 96, {events, eot})).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "long.mid"), smf(0, 96, {events}));
}

// The first End of Track ends the track: what stands behind it inside the
// chunk is left out and said, and its time does not count.
TEST(Merge, EventsBehindTheFirstEndOfTrackAreLeftOut) {
  convertjob::Job job;
  const Bytes events = {0x00, 0x90, 0x3C, 0x40, 0x10, 0xFF, 0x2F, 0x00, 0x10, 0x80, 0x3C, 0x40};
  const Outcome o = job.convert("behind.mid", smf(1, 96, {events}));
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  // The End of Track stood at tick 16, but the only event left is at tick 0. The pause before a
  // closing End of Track is not carried, so the result ends with delta 0.
  EXPECT_EQ(job.result("FORMAT0", "behind.mid"), merged({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
  // The four bytes are the delta time 10 and the note-off 80 3C 40.
  EXPECT_EQ(o.notes, std::vector<std::string>{"track 1: left out 4 bytes behind its End of Track"});
}

// A track chunk of length 0 lacks even an End of Track; it is passed over instead of being
// reported as damage, and the result looks as if only the other track were there.
TEST(Merge, EmptyTrackChunkIsSkipped) {
  convertjob::Job job;
  const Bytes notes = Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + eot;
  ASSERT_EQ(job.convert("empty.mid", smf(1, 96, {Bytes{}, notes})).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "empty.mid"), smf(0, 96, {notes}));
}

// Eight of the big steps reach tick 2147483640, just 8 below 2^31; the ninth, in the first track
// only, goes to 2415919095. Held as a signed 32-bit number that time would be negative and sort
// before everything else. The first eight steps are also ties between the two tracks.
TEST(Merge, TimesPastTwoToThe31KeepTheirOrder) {
  convertjob::Job job;
  const Bytes big = {0xFF, 0xFF, 0xFF, 0x7F};  // 0x0FFFFFFF ticks
  Bytes first = {0x00, 0x90, 0x3C, 0x40};
  Bytes second = {0x00, 0x91, 0x3E, 0x40};
  for (int i = 0; i < 9; ++i) first = first + big + Bytes{0x3C, 0x00};
  for (int i = 0; i < 8; ++i) second = second + big + Bytes{0xFF, 0x01, 0x01, static_cast<unsigned char>('a' + i)};
  // Tick 2147483645: still below 2^31, and due before the first track's ninth event.
  second = second + Bytes{0x05, 0x3E, 0x00};
  ASSERT_EQ(job.convert("long.mid", smf(1, 96, {first + eot, second + eot})).kind, Outcome::converted);
  std::string report;
  // No expected bytes are written out here; the independent parser compares input and output, and
  // its report is shown when they disagree.
  EXPECT_EQ(convertjob::crosscheck("merge", job.dir.file("long.mid"), job.root() + "/FORMAT0/long.mid", &report), 0)
      << report;
}

// 32768 is one more than a signed 16-bit number can hold, so a track count kept in one would turn
// negative.
TEST(Merge, MoreThan32767TracksAreMerged) {
  convertjob::Job job;
  std::vector<Bytes> tracks(32768, eot);
  // Only the last track has a note, so the result is right only if the merge gets all the way to
  // it.
  tracks.back() = Bytes{0x05, 0x90, 0x3C, 0x40} + eot;
  ASSERT_EQ(job.convert("many.mid", smf(1, 96, tracks)).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "many.mid"), merged({0x05, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
}

// Tracks for the cases below: notes at ticks 5 and 15; a message in three
// packets at ticks 0, 10 and 20; an escape carrying a song select.
const Bytes twonotes = Bytes{0x05, 0x90, 0x3C, 0x40, 0x0A, 0x80, 0x3C, 0x40} + eot;
// The first packet opens the message with F0; the other two are F7 events, and only the last one
// ends with the closing F7 byte.
const Bytes packets = Bytes{0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x0A, 0xF7, 0x02, 0x01, 0x02, 0x0A, 0xF7, 0x02,
                            0x03, 0xF7} + eot;
// The merge of the two tracks above: packets at ticks 0, 10 and 20 with the notes at 5 and 15
// between them, so each step is 5 ticks. Joining the packets into one message would lose this
// timing.
const Bytes interleaved = {0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x05, 0x90, 0x3C, 0x40, 0x05, 0xF7, 0x02, 0x01, 0x02,
                           0x05, 0x80, 0x3C, 0x40, 0x05, 0xF7, 0x02, 0x03, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
// The event must keep its F7 status: written as F0, the same two bytes would become the start of a
// system exclusive message.
const Bytes escape = Bytes{0x00, 0xF7, 0x02, 0xF3, 0x01} + eot;

// A size beyond 65535, so a length kept in 16 bits would not do. The event has no delta time of
// its own; the case below puts a 0x00 in front of it.
const Bytes longsysex = sysexevent(70000);

// Chunks of types other than MThd and MTrk: the merge must carry them over unchanged and name them
// in its report.
const Bytes xfih = chunk("XFIH", {'h', 'e', 'a', 'd'});
const Bytes xfkm = chunk("XFKM", {0x01, 0x02, 0x03});
// The length inside is written lowest byte first, as RIFF has it: 03 00 00 00 covers S, o and the
// closing zero.
const Bytes list = riffchunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 0x03, 0x00, 0x00, 0x00, 'S', 'o', 0x00});
const Bytes disp = riffchunk("DISP", {0x01, 0x00, 0x00, 0x00, 'x'});

using convertjob::CarriedCase;

// Holds no state; it gives the parameterized cases their suite name.
class MergeCarries : public ::testing::TestWithParam<CarriedCase> {};

// Each file converts, byte for byte as expected, with its report lines, and
// the independent parser agrees.
TEST_P(MergeCarries, EveryEventAndChunk) { convertjob::expectcarried(GetParam(), "FORMAT0", "merge"); }

// A case gives a name, the file's title, the input, the expected output and the report lines; an
// empty list means that nothing may be reported. In LongSysexAmongEvents the other track's note
// falls at tick 8, so the note-off at tick 16 gets delta 8 instead of 16. In
// UnknownChunksGoBehindTheTrack XFIH stands between the tracks and still ends up behind the merged
// one, ahead of XFKM. The name goes into the test's name, where GoogleTest takes only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ValidFiles, MergeCarries,
    ::testing::Values(
        CarriedCase{"PacketsInterleaveWithAnotherTrack", "p.mid", smf(1, 96, {packets, twonotes}), merged(interleaved), {}},
        CarriedCase{"EscapeIsWrittenAsAnEscape", "e.mid", smf(1, 96, {escape}), merged(escape), {}},
        CarriedCase{"LongSysexAmongEvents", "l.mid",
                    smf(1, 96, {Bytes{0x00, 0x90, 0x3C, 0x40, 0x00} + longsysex + Bytes{0x10, 0x80, 0x3C, 0x40} + eot,
                                Bytes{0x08, 0x91, 0x3E, 0x40} + eot}),
                    merged(Bytes{0x00, 0x90, 0x3C, 0x40, 0x00} + longsysex +
                           Bytes{0x08, 0x91, 0x3E, 0x40, 0x08, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}),
                    {}},
        CarriedCase{"UnknownChunksGoBehindTheTrack", "x.mid",
                    mthd(1, 2, 96) + mtrk(packets) + xfih + mtrk(twonotes) + xfkm,
                    merged(interleaved) + xfih + xfkm, {"carried 2 unknown chunks (XFIH, XFKM)"}},
        CarriedCase{"RmidKeepsItsWrapper", "karaoke.rmi", rmid(smf(1, 96, {packets, twonotes}) + xfih, {disp}, {list}),
                    rmid(merged(interleaved) + xfih, {disp}, {list}), {"carried 1 unknown chunk (XFIH)"}},
        // The merged file has 31 bytes: its data chunk gets a pad byte.
        CarriedCase{"RmidOfOddLengthIsPadded", "odd.rmi", rmid(smf(1, 96, {escape}), {}, {list}),
                    rmid(merged(escape), {}, {list}), {}},
        CarriedCase{"MoreTracksThanAnnounced", "more.mid", mthd(1, 3, 96) + mtrk(packets) + mtrk(twonotes) + mtrk(eot) + mtrk(eot),
                    merged(interleaved), {"the header announces 3 tracks, the file holds 4: all 4 converted"}},
        CarriedCase{"FewerTracksThanAnnounced", "fewer.mid", mthd(1, 2, 96) + mtrk(twonotes), merged(twonotes),
                    {"the header announces 2 tracks, the file holds 1: it is converted"}},
        CarriedCase{"BytesBehindTheLastChunk", "tail.mid", smf(1, 96, {twonotes}) + Bytes{0x00, 0x00, 0x1A},
                    merged(twonotes), {"left out 3 bytes behind the last chunk, which are no chunk"}}),
    [](const ::testing::TestParamInfo<CarriedCase>& info) { return std::string(info.param.name); });

// Converts the same file twice, without and with the setting, so that only the closing delta time
// may differ. When it is kept, the latest End of Track counts: 490, not 220.
TEST(Merge, KeepLengthCarriesThePauseBeforeTheClosingEndOfTrack) {
  // Notes end at tick 20; the first track's End of Track is at 490, the
  // third's at 220.
  const Bytes late = {0x0A, 0x90, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x2F, 0x00};
  // 81 48 is 128 + 72 = 200 ticks, which puts this End of Track at 20 + 200 = 220.
  const Bytes early = Bytes{0x14, 0x91, 0x3C, 0x40} + Bytes{0x81, 0x48, 0xFF, 0x2F, 0x00};
  const Bytes file = smf(1, 96, {late, eot, early});
  convertjob::Job job;
  ASSERT_EQ(job.convert("short.mid", file).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "short.mid"), merged({0x0A, 0x90, 0x3C, 0x40, 0x0A, 0x91, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
  // The settings belong to the job and hold for its later conversions; the second result replaces
  // the first under the same title.
  job.settings.keeplength = true;
  ASSERT_EQ(job.convert("short.mid", file).kind, Outcome::converted);
  // 490 - 20 = 470 ticks: 83 56.
  EXPECT_EQ(job.result("FORMAT0", "short.mid"), merged({0x0A, 0x90, 0x3C, 0x40, 0x0A, 0x91, 0x3C, 0x40, 0x83, 0x56, 0xFF, 0x2F, 0x00}));
}

// A damaged file and a part of the message that its refusal must contain.
struct DamagedCase {
  const char* name;
  Bytes file;
  const char* reason;  // what the message must say
  // GoogleTest finds this function through the type and prints the case's name; without it a
  // failure would show the raw bytes of the structure.
  friend void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }
};

// Twelve bytes long, which fixes the offsets in the cases below: as first track its body covers
// bytes 22 to 33, the second chunk's head starts at 34 and its body at 42. An event behind a
// one-byte delta time there is at 43.
const Bytes good = Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + eot;

// Overwrites the first letter of the chunk type at `at`. An unprintable byte is used because a
// readable foreign type, such as XFIH above, would be carried along as an unknown chunk instead of
// being refused.
Bytes retagged(Bytes b, std::size_t at) {
  b[at] = 0x01;  // no chunk type at all: "\x01Trk"
  return b;
}

// Changes only the lowest of the four length bytes, which stand highest first behind the type.
// That sets the whole length as long as the upper three are zero, as they are for short tracks.
// The data itself stays as it is.
Bytes relengthed(Bytes b, std::size_t chunk, unsigned char len) {
  b[chunk + 7] = len;
  return b;
}

class MergeRefuses : public ::testing::TestWithParam<DamagedCase> {};

// A refusal must leave no trace: no notice to the user and nothing in the output directory. The
// reason is searched for as part of the message, so the cases need not spell out the whole text.
TEST_P(MergeRefuses, NamingWhatIsWrongAndWritingNothing) {
  convertjob::Job job;
  const DamagedCase& c = GetParam();
  const Outcome o = job.convert("bad.mid", c.file);
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
  EXPECT_TRUE(job.notifier.notices.empty());
  EXPECT_EQ(job.dir.list("root/FORMAT0"), std::vector<std::string>{});  // neither output nor temporary file
}

// The offsets point at the event's status byte, except in DeltaWithoutEvent, where 26 is the delta
// time left over after a note in bytes 22 to 25. EventPastChunkEnd lets the second track claim 6
// of its 12 bytes, which cuts the note-off right behind its status. In NoteByteAbove127AfterNoteOn
// the first event takes bytes 42 to 45 and a delta time byte 46, so the bad event starts at 47.
INSTANTIATE_TEST_SUITE_P(
    DamagedInputs, MergeRefuses,
    ::testing::Values(
        DamagedCase{"UndefinedStatus", smf(1, 96, {good, Bytes{0x00, 0xF4} + eot}),
                    "track 2, byte offset 43: undefined status byte"},
        DamagedCase{"SysexPastTrackEnd", smf(1, 96, {Bytes{0x00, 0xF0, 0x7F, 0x43, 0x12} + eot}),
                    "track 1, byte offset 23: system exclusive message runs past the end of its track chunk"},
        DamagedCase{"EscapePastTrackEnd", smf(1, 96, {good, Bytes{0x00, 0xF7, 0x09, 0xF8} + eot}),
                    "track 2, byte offset 43: F7 event runs past the end of its track chunk"},
        DamagedCase{"ChunkNotATrack", retagged(smf(1, 96, {good, good}), 14 + 8 + good.size()),
                    "track 2, byte offset 34: chunk is not a track chunk"},
        DamagedCase{"NoTrackAnnounced", mthd(1, 0, 96), "announces no track"},
        DamagedCase{"FileEndsInsideTrack", truncated(smf(1, 96, {good, good}), 5), "track 2: the chunk claims"},
        DamagedCase{"EndsInsideTheNextChunkHead", mthd(1, 2, 96) + mtrk(good) + Bytes{'M', 'T', 'r'},
                    "the file ends early: 4 bytes needed at byte offset 34, but the file has only 37 bytes"},
        DamagedCase{"EndsInsideAnExtraTrack", mthd(1, 1, 96) + mtrk(good) + truncated(mtrk(good), 2),
                    "track 2: the chunk claims"},
        DamagedCase{"DeltaWithoutEvent", smf(1, 96, {Bytes{0x00, 0x90, 0x3C, 0x40, 0x10}, good}),
                    "track 1, byte offset 26: a delta time at the end"},
        DamagedCase{"EventPastChunkEnd", relengthed(smf(1, 96, {good, good}), 34, 6),
                    "runs past the end of its track chunk"},
        // Found by fuzzing: the writer left out the repeated status, so the
        // note byte 0x82 was read back as a note-off status on channel 2.
        DamagedCase{"NoteByteAbove127AfterNoteOn",
                    smf(1, 96, {good, Bytes{0x00, 0x99, 0x3B, 0x7F, 0x00, 0x99, 0x82, 0x00} + eot}),
                    "track 2, byte offset 47: a channel message has a data byte above 127"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// The second conversion has the same title and fails in its second track, when an output from the
// first already exists. That file must keep its bytes, and no temporary file may be left beside
// it.
TEST(Merge, FailedConversionLeavesTheOlderOutputAsItWas) {
  convertjob::Job job;
  ASSERT_EQ(job.convert("song.mid", smf(1, 96, {good})).kind, Outcome::converted);
  const Bytes before = job.result("FORMAT0", "song.mid");
  EXPECT_EQ(job.convert("song.mid", smf(1, 96, {good, Bytes{0x00, 0xF4}})).kind, Outcome::failed);
  EXPECT_EQ(job.result("FORMAT0", "song.mid"), before);
  EXPECT_EQ(job.dir.list("root/FORMAT0"), std::vector<std::string>{"song.mid"});
}

TEST(Merge, SameTitleFromAnotherFolderReplacesTheOutput) {
  convertjob::Job job;
  ::mkdir((job.dir.file("a")).c_str(), 0777);
  ::mkdir((job.dir.file("b")).c_str(), 0777);
  writefile(job.dir.file("a/x.mid"), smf(1, 96, {good}));
  const Bytes other = Bytes{0x00, 0x92, 0x30, 0x30} + eot;
  writefile(job.dir.file("b/x.mid"), smf(1, 96, {other}));
  // With one argument, convert takes a file that is already in the job's directory.
  ASSERT_EQ(job.convert("a/x.mid").kind, Outcome::converted);
  ASSERT_EQ(job.convert("b/x.mid").kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "x.mid"), smf(0, 96, {other}));
  EXPECT_EQ(job.dir.list("root/FORMAT0"), std::vector<std::string>{"x.mid"});
}

// The input lies in the output directory under the very name the output would get. The conversion
// has to stop before it writes, since replacing the file would destroy the only copy of the input.
TEST(Merge, OutputThatWouldBeTheInputIsRefused) {
  convertjob::Job job;
  ::mkdir(job.root().c_str(), 0777);
  ::mkdir((job.root() + "/FORMAT0").c_str(), 0777);
  const Bytes input = smf(1, 96, {good, good});
  writefile(job.root() + "/FORMAT0/self.mid", input);
  const Outcome o = job.convert("root/FORMAT0/self.mid");
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_NE(o.reason.find("would replace the input file itself"), std::string::npos) << o.reason;
  EXPECT_EQ(job.result("FORMAT0", "self.mid"), input);
  EXPECT_EQ(job.dir.list("root/FORMAT0"), std::vector<std::string>{"self.mid"});
}

TEST(Merge, OutputDirectoryBlockedByAFileIsReported) {
  convertjob::Job job;
  ::mkdir(job.root().c_str(), 0777);
  // An ordinary file takes the name the directory needs, so the directory cannot be made.
  writefile(job.root() + "/FORMAT0", Bytes{'x'});
  const Outcome o = job.convert("song.mid", smf(1, 96, {good}));
  EXPECT_EQ(o.kind, Outcome::failed);
  // The message must give the full path, so that the user can find what is in the way.
  EXPECT_NE(o.reason.find("cannot make the output directory " + job.root() + "/FORMAT0"), std::string::npos)
      << o.reason;
}

// The title has 204 characters and must come back whole as the output's name, neither shortened
// nor changed.
TEST(Merge, TitleLongerThanEightDotThreeWorks) {
  convertjob::Job job;
  const std::string title = std::string(200, 'n') + ".mid";
  ASSERT_EQ(job.convert(title, smf(1, 96, {good})).kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", title), smf(0, 96, {good}));
}

// Every MIDI file that Debian ships in openttd-openmsx and mma, merged and
// checked event by event by an independent parser.
TEST(Merge, ShippedFilesMatchAnIndependentParser) {
  const std::vector<std::string> files = convertjob::shippedfiles();
  if (files.empty()) GTEST_SKIP() << "openttd-openmsx and mma are not installed";
  convertjob::Job job;
  // Counts the files converted so far; inside this test the name hides the helper merged() above.
  int merged = 0;
  for (const std::string& file : files) {
    const Bytes bytes = readfile(file);
    // Bytes 8 and 9 of a MIDI file hold the format, highest byte first, so the low one is enough
    // to pick out format 1. The size is tested first because byte 9 exists only in files of at
    // least 10 bytes.
    if (bytes.size() < 10 || bytes[9] != 1) continue;  // format 1 only
    // Numbered names keep files of the same title from replacing one another.
    const std::string name = "m" + std::to_string(merged) + ".mid";
    const Outcome o = job.convert(name, bytes);
    ASSERT_EQ(o.kind, Outcome::converted) << file << ": " << o.reason;
    std::string report;
    EXPECT_EQ(convertjob::crosscheck("merge", job.dir.file(name), o.output, &report), 0) << file << ": " << report;
    ++merged;
  }
  // Guards against a test that passes because the loop skipped nearly everything.
  EXPECT_GT(merged, 20);
}

}  // namespace
