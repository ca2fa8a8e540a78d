// Choosing the conversion by the file's header, and files left alone.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convertjob.h"
#include "smf.h"

using smf::Bytes;
using smf::operator+;
using quavora::Outcome;

namespace {

const Bytes notes = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};

Bytes withlength(Bytes b, unsigned char len) {
  b[7] = len;
  return b;
}

struct LeftAloneCase {
  const char* name;
  Bytes file;
  const char* reason;
};

class LeftAlone : public ::testing::TestWithParam<LeftAloneCase> {};

TEST_P(LeftAlone, WithoutOutputOrNotice) {
  convertjob::Job job;
  const Outcome o = job.convert("song.mid", GetParam().file);
  EXPECT_EQ(o.kind, Outcome::leftalone);
  EXPECT_NE(o.reason.find(GetParam().reason), std::string::npos) << o.reason;
  EXPECT_TRUE(job.notifier.notices.empty());
  EXPECT_FALSE(smf::exists(job.root() + "/FORMAT0/song.mid"));
  EXPECT_FALSE(smf::exists(job.root() + "/FORMAT1/song.mid"));
  EXPECT_NE(quavora::describe(o).find("song.mid: left alone: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    OtherFiles, LeftAlone,
    ::testing::Values(LeftAloneCase{"FormatTwo", smf::file(2, 96, {notes, notes}), "format 2"},
                      LeftAloneCase{"TextFile", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
                                    "not a Standard MIDI File"},
                      LeftAloneCase{"HeaderOfLengthEight", withlength(smf::file(1, 96, {notes}), 8),
                                    "not a Standard MIDI File"}),
    [](const ::testing::TestParamInfo<LeftAloneCase>& info) { return std::string(info.param.name); });

TEST(Dispatch, FormatOneIsMergedAndFormatZeroSplit) {
  convertjob::Job job;
  EXPECT_EQ(job.convert("one.mid", smf::file(1, 96, {notes})).output, job.root() + "/FORMAT0/one.mid");
  EXPECT_EQ(job.convert("zero.mid", smf::file(0, 96, {notes})).output, job.root() + "/FORMAT1/zero.mid");
  EXPECT_FALSE(smf::exists(job.root() + "/FORMAT1/one.mid"));
  EXPECT_FALSE(smf::exists(job.root() + "/FORMAT0/zero.mid"));
}

TEST(Dispatch, EmptyFileFailsAsEndingEarly) {
  convertjob::Job job;
  const Outcome o = job.convert("empty.mid", Bytes{});
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_NE(o.reason.find("the file ends early"), std::string::npos) << o.reason;
}

TEST(Dispatch, NameOfNoFileFails) {
  convertjob::Job job;
  const Outcome o = job.convert("missing.mid");
  EXPECT_EQ(o.kind, Outcome::failed);
  EXPECT_EQ(o.reason, "cannot open missing.mid: No such file or directory");
  EXPECT_EQ(quavora::describe(o), job.dir / "missing.mid" + ": failed: cannot open missing.mid: No such file or directory");
}

TEST(Dispatch, ConvertingTwiceReplacesTheOutputWithTheSame) {
  convertjob::Job job;
  const Outcome first = job.convert("twice.mid", smf::file(1, 96, {notes, notes}));
  const Bytes before = job.result("FORMAT0", "twice.mid");
  const Outcome second = job.convert("twice.mid");
  EXPECT_EQ(second.kind, Outcome::converted);
  EXPECT_EQ(job.result("FORMAT0", "twice.mid"), before);
  EXPECT_EQ(job.notifier.notices.size(), 2u);
  EXPECT_EQ(quavora::describe(second), job.dir / "twice.mid" + ": converted: " + second.output);
}

TEST(Dispatch, CurrentDirectoryIsRestored) {
  convertjob::Job job;
  char before[4096], after[4096];
  ASSERT_TRUE(::getcwd(before, sizeof before));
  job.convert("x.mid", smf::file(1, 96, {notes}));
  job.convert("missing.mid");
  ASSERT_TRUE(::getcwd(after, sizeof after));
  EXPECT_STREQ(before, after);
}

}  // namespace
