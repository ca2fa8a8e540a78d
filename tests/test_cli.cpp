// The command line program, run as a user runs it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli.h"
#include "fixtures.h"


namespace {

using clirun::cli;
using clirun::CliRun;

const Bytes notes = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};

TEST(Cli, HelpAndVersion) {
  TempDir dir;
  const CliRun help = cli(dir.path(), "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: quavora-cli [--root DIR] [--keep-length] [-q] FILE..."), std::string::npos);
  const CliRun version = cli(dir.path(), "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quavora-cli 1.5.0\n");
  EXPECT_EQ(cli(dir.path(), "-V").out, "quavora-cli 1.5.0\n");
}

TEST(Cli, UsageErrorsExitWithTwo) {
  TempDir dir;
  for (const char* args : {"", "--frobnicate x.mid", "--root", "--root= x.mid", "-j 0 x.mid", "-j many x.mid", "x.mid -j",
                           "-r", "--check", "-x x.mid", "."}) {
    const CliRun r = cli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("quavora-cli: "), std::string::npos) << args;
    EXPECT_TRUE(r.out.empty()) << args;
  }
}

TEST(Cli, ConvertsEveryFileAndReportsTheFailedOne) {
  TempDir dir;
  ::mkdir((dir.file("in")).c_str(), 0777);
  writefile(dir.file("in/one.mid"), smf(1, 96, {notes, notes}));
  writefile(dir.file("zero.mid"), smf(0, 96, {notes}));
  writefile(dir.file("in/bad.mid"), smf(1, 96, {Bytes{0x00, 0xF4}}));
  writefile(dir.file("two.mid"), smf(2, 96, {notes}));
  const CliRun r = cli(dir.path(), "--root out in/bad.mid in/one.mid zero.mid two.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "quavora-cli: in/bad.mid: failed: track 1, byte offset 23: undefined status byte F4\n");
  const std::string summary = r.err.substr(r.err.find('\n') + 1);
  int used = -1;
  std::sscanf(summary.c_str(), "2 converted, 1 left alone, 1 failed in %*d.%*1d s\n%n", &used);
  EXPECT_EQ(used, static_cast<int>(summary.size())) << r.err;
  const std::string root = dir.path() + "/out";
  EXPECT_EQ(r.out, "in/one.mid: converted: " + root + "/FORMAT0/one.mid\n"
                   "zero.mid: converted: " + root + "/FORMAT1/zero.mid\n"
                   "two.mid: left alone: format 2 (only formats 0 and 1 are converted)\n");
  EXPECT_TRUE(exists(root + "/FORMAT0/one.mid"));
  EXPECT_TRUE(exists(root + "/FORMAT1/zero.mid"));
  EXPECT_FALSE(exists(root + "/FORMAT0/bad.mid"));
}

TEST(Cli, ReportLinesFollowTheOutcomeAndQuietLeavesThemOut) {
  TempDir dir;
  writefile(dir.file("xf.mid"), mthd(1, 3, 96) + mtrk(notes) + chunk("XFIH", {1, 2}) + mtrk(notes) +
                                    chunk("XFKM", {3}));
  const CliRun r = cli(dir.path(), "--root out xf.mid");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "xf.mid: converted: " + dir.path() + "/out/FORMAT0/xf.mid\n"
                   "xf.mid: the header announces 3 tracks, the file holds 2: all 2 converted\n"
                   "xf.mid: carried 2 unknown chunks (XFIH, XFKM)\n");
  const CliRun quiet = cli(dir.path(), "-q --root out xf.mid");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_TRUE(quiet.out.empty());
}

TEST(Cli, KeepLengthEndsTheMergeAtTheLatestEndOfTrack) {
  TempDir dir;
  // The note track ends 480 ticks after its last note.
  writefile(dir.file("long.mid"), smf(1, 96, {notes, Bytes{0x00, 0x91, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x2F, 0x00}}));
  ASSERT_EQ(cli(dir.path(), "-q --root plain long.mid").status, 0);
  ASSERT_EQ(cli(dir.path(), "-q --keep-length --root kept long.mid").status, 0);
  const Bytes common = {0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40};
  EXPECT_EQ(readfile(dir.file("plain/FORMAT0/long.mid")), smf(0, 96, {common + Bytes{0x00, 0xFF, 0x2F, 0x00}}));
  EXPECT_EQ(readfile(dir.file("kept/FORMAT0/long.mid")), smf(0, 96, {common + Bytes{0x83, 0x00, 0xFF, 0x2F, 0x00}}));
}

TEST(Cli, RootComesFromTheEnvironmentAndQuietPrintsNothing) {
  TempDir dir;
  writefile(dir.file("one.mid"), smf(1, 96, {notes}));
  const CliRun r = cli(dir.path(), "-q one.mid", "QUAVORA_ROOT='" + dir.path() + "/env'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.empty());
  EXPECT_TRUE(exists(dir.path() + "/env/FORMAT0/one.mid"));
}

TEST(Cli, RootDefaultsToTheHomeDirectory) {
  TempDir dir;
  writefile(dir.file("one.mid"), smf(1, 96, {notes}));
  const CliRun r = cli(dir.path(), "one.mid", "env -u QUAVORA_ROOT HOME='" + dir.path() + "/home'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(dir.path() + "/home/FORMAT0/one.mid"));
}

}  // namespace
