// SPDX-License-Identifier: MIT
// Choosing the conversion by the file's header, and files left alone.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convertjob.h"
#include "fixtures.h"

using quavora::Outcome;

namespace {

// Feeds files of many kinds to the conversion and checks which of three verdicts each gets.
// Formats 1 and 0 are converted, into FORMAT0 and FORMAT1; a file that is no MIDI file, or is of
// format 2, is left alone without output; a path that is missing or no regular file, or a header
// cut short, fails. Each test has a Job of its own, whose folder keeps what earlier calls in that
// test wrote.
const Bytes notes = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};

// Byte 7 is the last of the four bytes of the header chunk's length, high byte first, where 6 is
// normal; setting it to 5 declares the header too short without removing anything. The parameter
// is a copy, so the caller's bytes stay as they were. The file needs at least 8 bytes.
Bytes withlength(Bytes b, unsigned char len) {
  b[7] = len;
  return b;
}

struct LeftAloneCase {
  const char* name;
  Bytes file;
  const char* reason;
  friend void PrintTo(const LeftAloneCase& c, std::ostream* os) { *os << c.name; }
};

class LeftAlone : public ::testing::TestWithParam<LeftAloneCase> {};

TEST_P(LeftAlone, WithoutOutputOrNotice) {
  convertjob::Job job;
  const Outcome o = job.convert("song.mid", GetParam().file);
  EXPECT_EQ(o.kind, Outcome::leftalone);
  EXPECT_NE(o.reason.find(GetParam().reason), std::string::npos) << o.reason;
  EXPECT_TRUE(job.notifier.notices.empty());
  EXPECT_FALSE(exists(job.root() + "/FORMAT0/song.mid"));
  EXPECT_FALSE(exists(job.root() + "/FORMAT1/song.mid"));
  EXPECT_NE(quavora::describe(o).find("song.mid: left alone: "), std::string::npos);
}

// RIFF sizes are stored low byte first and count from the form name on: 4 covers WAVE alone, and
// 12 covers RMID and the 8-byte head of an empty LIST chunk.
INSTANTIATE_TEST_SUITE_P(
    OtherFiles, LeftAlone,
    ::testing::Values(LeftAloneCase{"FormatTwo", smf(2, 96, {notes, notes}), "format 2"},
                      LeftAloneCase{"TextFile", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
                                    "not a Standard MIDI File"},
                      LeftAloneCase{"HeaderOfLengthFive", withlength(smf(1, 96, {notes}), 5),
                                    "not a Standard MIDI File (header chunk shorter than 6 bytes)"},
                      LeftAloneCase{"RiffOfAnotherForm", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
                                    "not a Standard MIDI File (a RIFF file, but not RMID)"},
                      LeftAloneCase{"RmidWithoutData",
                                    Bytes{'R', 'I', 'F', 'F', 12, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T',
                                          0, 0, 0, 0},
                                    "not a Standard MIDI File (an RMID file without a data chunk)"}),
    [](const ::testing::TestParamInfo<LeftAloneCase>& info) { return std::string(info.param.name); });

TEST(Dispatch, FormatOneIsMergedAndFormatZeroSplit) {
  convertjob::Job job;
  EXPECT_EQ(job.convert("one.mid", smf(1, 96, {notes})).output, job.root() + "/FORMAT0/one.mid");
  EXPECT_EQ(job.convert("zero.mid", smf(0, 96, {notes})).output, job.root() + "/FORMAT1/zero.mid");
  EXPECT_FALSE(exists(job.root() + "/FORMAT1/one.mid"));
  EXPECT_FALSE(exists(job.root() + "/FORMAT0/zero.mid"));
}

// An empty file is no MIDI file, and gets the verdict of any other.
TEST(Dispatch, EmptyFileIsLeftAloneAsAnyFileThatIsNoMidiFile) {
  convertjob::Job job;
  const Outcome o = job.convert("empty.mid", Bytes{});
  EXPECT_EQ(o.kind, Outcome::leftalone);
  EXPECT_EQ(quavora::describe(o), job.dir.file("empty.mid") + ": left alone: empty file: not a MIDI file");
  EXPECT_EQ(job.convert("text.mid", Bytes{'h', 'i', '\n'}).kind, o.kind);
}

TEST(Dispatch, DirectoryGivenAsAFileFailsWithAPlainMessage) {
  convertjob::Job job;
  ASSERT_EQ(::mkdir(job.dir.file("songs.mid").c_str(), 0777), 0);
  const Outcome o = job.convert("songs.mid");
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_EQ(quavora::describe(o), job.dir.file("songs.mid") + ": failed: is a folder");
  EXPECT_FALSE(exists(job.root() + "/FORMAT0/songs.mid"));
}

// Reading /dev/null gives no bytes, yet the verdict differs from that of an empty file: it fails
// for being a device instead of being left alone.
TEST(Dispatch, DeviceGivenAsAFileFailsWithAPlainMessage) {
  convertjob::Job job;
  const Outcome o = quavora::convert(quavora::Source::file("/dev/null"), quavora::Target::infolder(job.root()), {}, &job.notifier);
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_EQ(o.reason, "not a regular file (a pipe or a device)");
}

// MThd is there, so this counts as a MIDI file cut short and fails instead of being left alone.
// The length field takes bytes 4 to 7, but the file ends after byte 5.
TEST(Dispatch, TooShortForAHeaderEndsEarlyWithTrueCounts) {
  convertjob::Job job;
  const Outcome o = job.convert("short.mid", Bytes{'M', 'T', 'h', 'd', 0, 0});
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_NE(o.reason.find("needed at byte offset 4, but the file has only 6 bytes"), std::string::npos) << o.reason;
}

TEST(Dispatch, LongerHeaderIsReadByItsSixBytesAndTheOutputGetsTheStandardOne) {
  convertjob::Job job;
  Bytes file = mthd(1, 1, 96);
  // The header now claims 8 bytes, so the two EE bytes belong to it and the track chunk begins at
  // 14 + 2 = 16. The output goes back to a length of 6, without them.
  file[7] = 8;
  file = file + Bytes{0xEE, 0xEE} + mtrk(notes);
  const Outcome o = job.convert("long.mid", file);
  ASSERT_EQ(o.kind, Outcome::converted) << o.reason;
  EXPECT_EQ(job.result("FORMAT0", "long.mid"), smf(0, 96, {notes}));
  EXPECT_TRUE(o.notes.empty());
}

TEST(Dispatch, NameOfNoFileFails) {
  convertjob::Job job;
  const Outcome o = job.convert("missing.mid");
  EXPECT_EQ(o.kind, Outcome::failed);
  // Named by its path as given, as info and copy name it.
  const std::string path = job.dir.file("missing.mid");
  EXPECT_EQ(o.reason, "cannot open " + path + ": No such file or directory");
  EXPECT_EQ(quavora::describe(o), path + ": failed: cannot open " + path + ": No such file or directory");
}

TEST(Dispatch, ConvertingTwiceReplacesTheOutputWithTheSame) {
  convertjob::Job job;
  const Outcome first = job.convert("twice.mid", smf(1, 96, {notes, notes}));
  const Bytes before = job.result("FORMAT0", "twice.mid");
  // Without bytes given, convert takes the file that the first call left in place.
  const Outcome second = job.convert("twice.mid");
  EXPECT_EQ(second.kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "twice.mid"), before);
  EXPECT_EQ(job.notifier.notices.size(), 2u);
  EXPECT_EQ(quavora::describe(second), job.dir.file("twice.mid") + ": converted: " + second.output);
}

TEST(Dispatch, CurrentDirectoryIsRestored) {
  convertjob::Job job;
  char before[4096], after[4096];
  ASSERT_TRUE(::getcwd(before, sizeof before));
  job.convert("x.mid", smf(1, 96, {notes}));
  // A failing conversion must leave the directory as it was, just like a successful one.
  job.convert("missing.mid");
  ASSERT_TRUE(::getcwd(after, sizeof after));
  EXPECT_STREQ(before, after);
}

}  // namespace
