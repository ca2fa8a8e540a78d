// SPDX-License-Identifier: MIT
// The command line's copy mode, run as a user runs it: its help, its
// argument errors, a copy with channels moved and dropped, and the failures
// it reports without touching the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "paths.h"
#include "fixtures.h"

using clirun::cli;
using clirun::CliRun;

namespace {

// Runs the program's copy command in a TempDir and judges it by exit status, output text and the
// files left in the folder. The statuses are kept apart: 0 for a copy made, 2 for arguments it
// cannot use, 1 for a file it cannot copy. Expected files are spelled out byte by byte, except for
// one installed song, whose copy a Python script compares with its source.
const Bytes eot = endoftrack();

// A note on channel 10 (9 in the file), a program change on channel 2 and a
// note on channel 1.
const Bytes events = Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x99, 0x24, 0x64, 0x10, 0xC1,
                           0x05, 0x10, 0x90, 0x3C, 0x40, 0x60, 0x89, 0x24, 0x40, 0x00, 0x80, 0x3C, 0x40} +
                     eot;

TEST(Copy, HelpSaysChannelsAreOneToSixteen) {
  TempDir dir;
  const CliRun help = cli(dir.path(), "copy --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("Usage: quavora-cli copy [--map FROM=TO]... [--ignore CH]... [--repair] [-q] INPUT OUTPUT\n"), 0u)
      << help.out;
  EXPECT_NE(help.out.find("Channels are numbered 1 to 16"), std::string::npos) << help.out;
  const CliRun main = cli(dir.path(), "--help");
  EXPECT_EQ(main.status, 0);
  EXPECT_NE(main.out.find("copy a file, moving or dropping channels 1 to 16 (copy --help)"), std::string::npos)
      << main.out;
}

TEST(Copy, ArgumentErrorsExitWithTwoAndWriteNothing) {
  struct Case {
    const char* args;
    const char* message;
  };
  // A channel must be written as plain 1 to 16: 0, 17, -1, 1.5 and even 016 with its leading zero
  // are refused. The rows attach values both with a space and with =, and '' is how the shell
  // passes an empty name.
  const Case cases[] = {
      {"", "no input and output given"},
      {"in.mid", "no output given"},
      {"in.mid out.mid third.mid", "one input and one output, but 3 files given"},
      {"--map 0=1 in.mid out.mid", "--map: '0' is not a channel; channels are 1 to 16"},
      {"--map 17=1 in.mid out.mid", "--map: '17' is not a channel; channels are 1 to 16"},
      {"--map 1=17 in.mid out.mid", "--map: '17' is not a channel; channels are 1 to 16"},
      {"--map=1=x in.mid out.mid", "--map: 'x' is not a channel; channels are 1 to 16"},
      {"--map 10 in.mid out.mid", "--map: '10' is not FROM=TO"},
      {"--map =3 in.mid out.mid", "--map: '' is not a channel; channels are 1 to 16"},
      {"in.mid out.mid --map", "--map needs FROM=TO"},
      {"--ignore 0 in.mid out.mid", "--ignore: '0' is not a channel; channels are 1 to 16"},
      {"--ignore -1 in.mid out.mid", "--ignore: '-1' is not a channel; channels are 1 to 16"},
      {"--ignore=016 in.mid out.mid", "--ignore: '016' is not a channel; channels are 1 to 16"},
      {"--ignore 1.5 in.mid out.mid", "--ignore: '1.5' is not a channel; channels are 1 to 16"},
      {"in.mid out.mid --ignore", "--ignore needs a channel"},
      {"--root x in.mid out.mid", "unknown option '--root'"},
      {"in.mid ''", "an empty file name"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writefile(dir.file("in.mid"), smf(0, 96, {events}));
    const CliRun r = cli(dir.path(), std::string("copy ") + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, std::string("quavora-cli copy: ") + c.message +
                         "\nTry 'quavora-cli copy --help' for more information.\n")
        << c.args;
    EXPECT_TRUE(r.out.empty()) << c.args;
    // The listing may hold just the input and .stderr, so an out.mid created before the arguments
    // were fully checked would fail the case.
    EXPECT_EQ(dir.list(""), std::vector<std::string>({".stderr", "in.mid"})) << c.args;
  }
}

TEST(Copy, CopiesWithChannelsMovedAndDropped) {
  TempDir dir;
  writefile(dir.file("in.mid"), smf(0, 96, {events}));
  // Channel 10 onto 4, channel 2 dropped (its delta goes to the next event).
  const CliRun r = cli(dir.path(), "copy --map 10=4 --ignore=2 in.mid out.mid");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "in.mid: copied: out.mid\n");
  EXPECT_TRUE(r.err.empty()) << r.err;
  // Moving 10 to 4 turns 99 into 93 and 89 into 83, since the low four bits hold the channel less
  // one. The program change C1 is dropped and its delta joins the next one, 10 + 10 = 20 hex, so
  // the note on channel 1 keeps its tick.
  EXPECT_EQ(readfile(dir.file("out.mid")),
            smf(0, 96,
                      {Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x93, 0x24, 0x64, 0x20, 0x90, 0x3C,
                             0x40, 0x60, 0x83, 0x24, 0x40, 0x00, 0x80, 0x3C, 0x40} +
                       eot}));
  EXPECT_EQ(dir.list(""), std::vector<std::string>({".stderr", "in.mid", "out.mid"}));
}

// Both channels are ignored first and then mapped to themselves, and the later option wins, so the
// copy equals the source. The -- ends the options. The first track, an End of Track alone, must
// come through too.
TEST(Copy, OptionsApplyInTheOrderGiven) {
  TempDir dir;
  const Bytes source = smf(1, 96, {eot, events});
  writefile(dir.file("in.mid"), source);
  const CliRun r = cli(dir.path(), "copy --ignore 2 --ignore 10 --map 2=2 --map 10=10 -- in.mid out.mid");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readfile(dir.file("out.mid")), source);
}

TEST(Copy, ShippedFileMatchesMido) {
  const std::string file = "/usr/share/games/openttd/baseset/openmsx/busy_schedule.mid";
  if (!exists(file)) GTEST_SKIP() << "openttd-openmsx is not installed";
  TempDir dir;
  const CliRun r = cli(dir.path(), "copy --map 10=1 --ignore 3 '" + file + "' out.mid");
  ASSERT_EQ(r.status, 0) << r.err;
  // The list gives the expected channel for each of 0 to 15, counted from 0: entry 9 is 0 for
  // --map 10=1 and entry 2 is -1 for --ignore 3. The script's error output is joined in, so a
  // failure can show it.
  const std::string command = std::string(testpaths::python()) + " '" +
                              testpaths::source("tests/tools/copycheck.py") + "' '" + file + "' '" + dir.file("out.mid") +
                              "' 0,1,-1,3,4,5,6,7,8,0,10,11,12,13,14,15 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string report;
  char buf[512];
  // Read to the end before pclose, so that the script is not cut off while it still writes.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) report.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << report;
}

TEST(Copy, ChunksOfUnknownTypeAreCarriedAndReported) {
  TempDir dir;
  // Stands between header and track in the input but behind the track in the copy, its bytes
  // unchanged.
  const Bytes xfih = chunk("XFIH", {'a', 'b'});
  writefile(dir.file("in.mid"), mthd(0, 1, 96) + xfih + mtrk(events));
  const CliRun r = cli(dir.path(), "copy in.mid out.mid");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "in.mid: copied: out.mid\nin.mid: carried 1 unknown chunk (XFIH)\n");
  EXPECT_EQ(readfile(dir.file("out.mid")), smf(0, 96, {events}) + xfih);
}

TEST(Copy, FailuresNameTheFileAndTheReasonAndLeaveTheOutputAlone) {
  struct Case {
    const char* name;
    Bytes input;  // empty: no input file, except for EmptyInput
    const char* output;
    std::string message;
  };
  // The offset 23 in two rows is where the event starts: 14 bytes of header chunk, 8 of track
  // chunk head and 1 of delta time. In the sysex row, 82 00 is a length of 2 * 128 + 0 = 256, far
  // more than the chunk holds.
  const Case cases[] = {
      {"MissingInput", {}, "out.mid", "cannot open in.mid: No such file or directory"},
      {"UndefinedStatus", smf(1, 96, {Bytes{0x00, 0xF4}}), "out.mid",
       "track 1, byte offset 23: undefined status byte F4"},
      {"SysexPastTheTrackEnd", smf(0, 96, {Bytes{0x00, 0xF0, 0x82, 0x00, 0x11, 0xF7} + eot}), "out.mid",
       "track 1, byte offset 23: system exclusive message runs past the end of its track chunk"},
      {"EmptyInput", {}, "out.mid", "empty file: not a MIDI file"},
      {"TruncatedFile", truncated(smf(0, 96, {events}), 10), "out.mid", "the chunk claims"},
      {"NotAMidiFile", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "out.mid", "not a Standard MIDI File"},
      {"OutputIsTheInput", smf(0, 96, {events}), "./in.mid", "would replace the input file itself"},
      {"OutputFolderMissing", smf(0, 96, {events}), "no/out.mid", "no such folder: no\n"},
  };
  const Bytes before = {'k', 'e', 'e', 'p'};
  for (const Case& c : cases) {
    TempDir dir;
    // A missing and an empty input both have no bytes in the table, so the name has to tell them
    // apart.
    const bool input = !c.input.empty() || std::string(c.name) == "EmptyInput";
    if (input) writefile(dir.file("in.mid"), c.input);
    // Rows that write to out.mid find a file already there, which must hold the same bytes after
    // the failure.
    if (std::string(c.output) == "out.mid") writefile(dir.file("out.mid"), before);
    const CliRun r = cli(dir.path(), std::string("copy in.mid ") + c.output);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err.rfind("quavora-cli: in.mid: failed: ", 0), 0u) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.name;
    if (input) {
      EXPECT_EQ(readfile(dir.file("in.mid")), c.input) << c.name;
    }
    std::vector<std::string> files = {".stderr"};
    if (input) files.push_back("in.mid");
    if (std::string(c.output) == "out.mid") {
      files.push_back("out.mid");
      EXPECT_EQ(readfile(dir.file("out.mid")), before) << c.name;
    }
    EXPECT_EQ(dir.list(""), files) << c.name << ": no temporary file may be left behind";
  }
}

}  // namespace
