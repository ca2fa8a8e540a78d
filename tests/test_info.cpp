// SPDX-License-Identifier: MIT
// quavora-cli info: what it says of files of both formats, SMPTE timing, a
// tempo map with changes, damaged and foreign files, and its JSON, which
// Python's json module parses and mido confirms (on Debian's MIDI files too).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "convertjob.h"
#include "fixtures.h"
#include "paths.h"

namespace {

using clirun::cli;
using clirun::CliRun;

// Builds a meta event as FF, the type, the length as a variable-length quantity, then the data.
// The delta time is not part of it, so the tracks below put delta() in front of it. name("Tempo")
// gives FF 03 05 and five letters. The length is computed from the data, so a track changed here
// stays well formed, but its size moves and with it the offsets the tests work out.
Bytes meta(int type, const Bytes& data) { return bytes({0xFF, type}) + vlq(static_cast<std::uint32_t>(data.size())) + data; }
Bytes name(const std::string& text) { return meta(0x03, Bytes(text.begin(), text.end())); }
// The tempo goes out as three bytes, highest first: 500000 is 0x07A120, so the data is 07 A1 20.
// The top byte is not masked, so us must stay below 2^24.
Bytes tempo(std::uint32_t us) { return meta(0x51, bytes({int(us >> 16), int(us >> 8 & 0xFF), int(us & 0xFF)})); }
// Marks a number as a delta time where a track is put together; 192 becomes 81 40, since 1 * 128 +
// 64 = 192.
Bytes delta(std::uint32_t ticks) { return vlq(ticks); }

// A tempo track: 3/4 at 120 bpm, 60 bpm from tick 192, the End of Track at 384.
const Bytes tempotrack = delta(0) + name("Tempo") + delta(0) + tempo(500000) + delta(0) +
                         meta(0x58, bytes({3, 2, 24, 8})) + delta(192) + tempo(1000000) + delta(192) +
                         meta(0x2F, {});
// Notes on channels 1 and 10, ending at tick 96.
const Bytes notetrack = delta(0) + name("Notes") + bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00,
                                                          0x99, 0x24, 0x64, 0x00, 0x89, 0x24, 0x00}) +
                        endoftrack();
// One track with notes on channels 2 and 3 and a tempo, 480 ticks long.
const Bytes onetrack = delta(0) + tempo(600000) + bytes({0x00, 0x91, 0x3C, 0x40, 0x00, 0x92, 0x40, 0x40, 0x83, 0x60,
                                                         0x81, 0x3C, 0x00, 0x00, 0x82, 0x40, 0x00}) +
                       endoftrack();

// The length of 3.000 s expected below comes from the tempo map: 192 ticks are two quarter notes
// of 0.5 s, and the 192 ticks after the change are two of 1 s. The first track ends at tick 384
// and the second at 96, so the longer one sets the length of the file.
const Bytes format1 = smf(1, 96, {tempotrack, notetrack});

// One row of the table: a file's bytes with the exit status and the text that info must give for
// them.
struct Case {
  const char* name;
  Bytes file;
  // 1 stands in the rows whose bytes are damaged or cut short. Rows that are merely not
  // convertible expect 0, even Format0WithTwoTracks, whose text says that a conversion would fail.
  int status;
  std::string text;  // what follows the line with the file's name
};

TEST(Info, SaysWhatAFileHoldsAndWhatAConversionWouldDo) {
  Bytes damaged = format1;
  // 14 bytes of header chunk, 8 of the first track's head, its 37 bytes and 8 of the second head
  // give 67. The track name event takes the first 9 bytes of the body and a delta time the tenth,
  // so the note-on status stands at 67 + 10 = 77.
  const std::size_t notes = 14 + 8 + tempotrack.size() + 8;  // the second track's body
  damaged[notes + 10] = 0xF4;                                // the first note-on's status byte
  Bytes highbyte = format1;
  // 0xC0 has its top bit set, which no data byte may have. The expected message still gives offset
  // 77, where the event's status byte stands, and not 79, where the bad byte is.
  highbyte[notes + 12] = 0xC0;  // its velocity
  // E9 alone is an e with acute accent in Latin-1 but no valid UTF-8; the expected output holds
  // the same letter as C3 A9.
  Bytes latin1 = smf(0, 96, {delta(0) + name("Caf\xE9") + endoftrack()});
  const Case cases[] = {
      {"Format1TempoChangesHonoured", format1, 0,
       "  format 1, 2 tracks, 96 ticks per quarter note\n"
       "  tempo 500000 microseconds per quarter note (120 bpm) at tick 0, 2 tempo changes\n"
       "  time signature 3/4 at tick 0\n"
       "  length 384 ticks, 3.000 s\n"
       "  track 1 \"Tempo\": 5 events, no channel messages, 384 ticks\n"
       "  track 2 \"Notes\": 6 events, channels 1,10, 96 ticks\n"
       "  conversion: merge into one track (format 0) from 2 tracks\n"},
      {"Format0SplitsByChannel", smf(0, 480, {onetrack}), 0,
       "  format 0, 1 track, 480 ticks per quarter note\n"
       "  tempo 600000 microseconds per quarter note (100 bpm) at tick 0, 1 tempo change\n"
       "  no time signature (4/4 assumed)\n"
       "  length 480 ticks, 0.600 s\n"
       "  track 1: 6 events, channels 2,3, 480 ticks\n"
       "  conversion: split into 3 tracks (format 1): the other events, then one track per channel\n"},
      {"SmpteTicksIgnoreTheTempo", smf(1, 0xE728, {delta(0) + tempo(1000000) + delta(1000) + meta(0x2F, {})}), 0,
       "  format 1, 1 track, SMPTE division: 25 frames per second, 40 ticks per frame\n"
       "  tempo 1000000 microseconds per quarter note (60 bpm) at tick 0, 1 tempo change\n"
       "  no time signature (4/4 assumed)\n"
       "  length 1000 ticks, 1.000 s\n"
       "  track 1: 2 events, no channel messages, 1000 ticks\n"
       "  conversion: merge into one track (format 0) from 1 track\n"},
      {"SmpteDropFrame", smf(0, 0xE302, {delta(60) + meta(0x2F, {})}), 0,
       "  format 0, 1 track, SMPTE division: 29.97 frames per second, 2 ticks per frame\n"
       "  no tempo (120 bpm assumed)\n"
       "  no time signature (4/4 assumed)\n"
       "  length 60 ticks, 1.001 s\n"
       "  track 1: 1 event, no channel messages, 60 ticks\n"
       "  conversion: split into 1 track (format 1): the other events, then one track per channel\n"},
      {"DamagedEventNamesTrackAndOffset", damaged, 1,
       "  format 1, 2 tracks, 96 ticks per quarter note\n"
       "  tempo 500000 microseconds per quarter note (120 bpm) at tick 0, 2 tempo changes\n"
       "  time signature 3/4 at tick 0\n"
       "  length 384 ticks, 3.000 s\n"
       "  track 1 \"Tempo\": 5 events, no channel messages, 384 ticks\n"
       "  track 2 \"Notes\": 2 events, no channel messages, 0 ticks\n"
       "  conversion: would fail: track 2, byte offset " + std::to_string(notes + 10) +
           ": undefined status byte F4\n"},
      {"DataByteAbove127", highbyte, 1,
       "  format 1, 2 tracks, 96 ticks per quarter note\n"
       "  tempo 500000 microseconds per quarter note (120 bpm) at tick 0, 2 tempo changes\n"
       "  time signature 3/4 at tick 0\n"
       "  length 384 ticks, 3.000 s\n"
       "  track 1 \"Tempo\": 5 events, no channel messages, 384 ticks\n"
       "  track 2 \"Notes\": 2 events, channel 1, 0 ticks\n"
       "  conversion: would fail: track 2, byte offset " + std::to_string(notes + 10) +
           ": a channel message has a data byte above 127\n"},
      {"TruncatedFile", truncated(smf(0, 96, {onetrack}), 5), 1,
       "  format 0, 1 track, 96 ticks per quarter note\n"
       "  tempo 600000 microseconds per quarter note (100 bpm) at tick 0, 1 tempo change\n"
       "  no time signature (4/4 assumed)\n"
       "  length 480 ticks, 3.000 s\n"
       "  track 1: 5 events, channels 2,3, 480 ticks\n"
       "  conversion: would fail: track 1: the chunk claims 28 bytes; 23 are left\n"},
      {"Format0WithTwoTracks", smf(0, 96, {endoftrack(), endoftrack()}), 0,
       "  format 0, 2 tracks, 96 ticks per quarter note\n"
       "  no tempo (120 bpm assumed)\n"
       "  no time signature (4/4 assumed)\n"
       "  length 0 ticks, 0.000 s\n"
       "  track 1: 1 event, no channel messages, 0 ticks\n"
       "  track 2: 1 event, no channel messages, 0 ticks\n"
       "  conversion: would fail: a format 0 file holds one track, but this one announces 2\n"},
      // Every track chunk counts, whatever the header says; chunks of another
      // type are no tracks.
      {"MoreTracksThanAnnounced", mthd(1, 1, 96) + mtrk(endoftrack()) + chunk("XFIH", {1}) + mtrk(endoftrack()), 0,
       "  format 1, 1 track, 96 ticks per quarter note\n"
       "  no tempo (120 bpm assumed)\n"
       "  no time signature (4/4 assumed)\n"
       "  length 0 ticks, 0.000 s\n"
       "  track 1: 1 event, no channel messages, 0 ticks\n"
       "  track 2: 1 event, no channel messages, 0 ticks\n"
       "  conversion: merge into one track (format 0) from 2 tracks\n"},
      {"Format2IsLeftAlone", smf(2, 96, {delta(10) + meta(0x2F, {})}), 0,
       "  format 2, 1 track, 96 ticks per quarter note\n"
       "  no tempo (120 bpm assumed)\n"
       "  no time signature (4/4 assumed)\n"
       "  length 10 ticks (the tracks of format 2 are separate songs)\n"
       "  track 1: 1 event, no channel messages, 10 ticks\n"
       "  conversion: left alone: format 2 (only formats 0 and 1 are converted)\n"},
      {"NotAMidiFile", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, 0,
       "  conversion: left alone: not a Standard MIDI File (a RIFF file, but not RMID)\n"},
      {"Latin1NameShownAsUtf8", latin1, 0,
       "  format 0, 1 track, 96 ticks per quarter note\n"
       "  no tempo (120 bpm assumed)\n"
       "  no time signature (4/4 assumed)\n"
       "  length 0 ticks, 0.000 s\n"
       "  track 1 \"Caf\xC3\xA9\": 2 events, no channel messages, 0 ticks\n"
       "  conversion: split into 1 track (format 1): the other events, then one track per channel\n"},
  };
  // One directory serves the whole table: f.mid is overwritten for each row, which is why the
  // expected first line is the same for all of them.
  TempDir dir;
  for (const Case& c : cases) {
    dir.write("f.mid", c.file);
    const CliRun r = cli(dir.path(), "info f.mid");
    EXPECT_EQ(r.status, c.status) << c.name;
    // The full text is compared, so an extra, missing or reordered line fails the row.
    EXPECT_EQ(r.out, "f.mid\n" + c.text) << c.name;
    // Damage inside a file is reported on standard output, in the conversion line; standard error
    // has to stay empty for the damaged rows too.
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// Keeps two kinds of failure apart: wrong usage gives status 2 and nothing on standard output,
// while a file that cannot be read gives status 1 and does not stop the others.
TEST(Info, UsageAndFilesThatCannotBeOpened) {
  TempDir dir;
  // The file has to exist so that the run with the unknown option can fail only because of that
  // option.
  dir.write("one.mid", format1);
  const CliRun help = cli(dir.path(), "info --help");
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 looks for the text at the very start only, so this tests a prefix and
  // leaves the rest of the help free to change.
  EXPECT_EQ(help.out.rfind("Usage: quavora-cli info [--json] [-q] FILE...\n", 0), 0u);
  // No file at all, an unknown option, and an option without a file.
  for (const char* args : {"info", "info --frobnicate one.mid", "info --json"}) {
    const CliRun r = cli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_EQ(r.err.rfind("quavora-cli info: ", 0), 0u) << args;
  }
  const CliRun folder = cli(dir.path(), "info .");
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(folder.err, "quavora-cli: .: is a folder\n");
  // The other files are still described; options may follow the files.
  const CliRun r = cli(dir.path(), "info missing.mid one.mid --json");
  // One file that cannot be opened is enough for status 1, although the other was described.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quavora-cli: cannot open missing.mid: No such file or directory\n");
  // With --json the failure shows up twice: as a message on standard error and as an object with
  // an "error" member on standard output, so a reader of the JSON gets one line per argument, in
  // the order given. The comparison stops after the format of the second object.
  EXPECT_EQ(r.out.rfind("{\"file\": \"missing.mid\", \"path\": \"missing.mid\", \"error\": \"cannot open missing.mid: "
                        "No such file or directory\"}\n"
                        "{\"file\": \"one.mid\", \"path\": \"one.mid\", \"format\": 1,", 0), 0u) << r.out;
}

// Runs info --json over `files` (paths relative to `dir`) and hands its
// output to the independent check; returns the check's report.
std::string jsoncheck(const TempDir& dir, const std::vector<std::string>& files, int* status) {
  std::string args = "info --json";
  std::string names;
  // The same quoted list serves both commands. Single quotes keep spaces, double quotes and
  // backslashes in a name literal for the shell; a name must not hold a single quote itself, since
  // that would end the quoting.
  for (const std::string& f : files) names += " '" + f + "'";
  const CliRun r = cli(dir.path(), args + names);
  // The exit status of info is not looked at here, because the lists may hold damaged or missing
  // files; what counts is the output, kept as raw bytes in a file for the check.
  writefile(dir.file("info.jsonl"), Bytes(r.out.begin(), r.out.end()));
  // The check starts in the same directory as info did, so relative names mean the same files to
  // both. 2>&1 brings Python's error messages into the report, where a failing test shows them.
  const std::string command = "cd '" + dir.path() + "' && " + testpaths::python() + " '" +
                              testpaths::source("tests/tools/infocheck.py") + "' info.jsonl" + names + " 2>&1";
  std::string report;
  std::FILE* p = ::popen(command.c_str(), "r");
  char buf[512];
  // Reads to the end of the output before pclose; closing earlier could cut off a check that is
  // still writing. If popen failed, p is null and the loop is not entered.
  for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) report.append(buf, n);
  // pclose returns a wait status, not an exit code, so it is unpacked below. A failed popen or a
  // check killed by a signal comes out as -1, which keeps it distinct from a check that ran and
  // found no error.
  const int st = p ? ::pclose(p) : -1;
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return report;
}

// Nine files written here, one that does not exist and the example from the source tree make the
// 11 objects expected at the end.
TEST(Info, JsonOfEveryKindOfFileParsesAndAgreesWithMido) {
  TempDir dir;
  Bytes damaged = format1;
  // The same place as in the first test, byte 77: the status of the first note-on.
  damaged[14 + 8 + tempotrack.size() + 8 + 10] = 0xF4;
  dir.write("format1.mid", format1);
  dir.write("format0.mid", smf(0, 480, {onetrack}));
  dir.write("smpte.mid", smf(1, 0xE728, {delta(0) + tempo(1000000) + delta(1000) + meta(0x2F, {})}));
  dir.write("damaged.mid", damaged);
  // Seven bytes are missing at the end, so the second track's head claims more than the file
  // holds.
  dir.write("cut.mid", truncated(format1, 7));
  dir.write("format2.mid", smf(2, 96, {endoftrack()}));
  dir.write("riff.mid", Bytes{'R', 'I', 'F', 'F'});
  // Quotes and a backslash in the file's name and a control character in the track's name: all of
  // them have to be escaped in JSON, or Python's parser rejects the line.
  dir.write("quote\"and\\back.mid", smf(0, 96, {delta(0) + name("say \"\x01\"") + endoftrack()}));
  dir.write("caf\xe9 latin-1.mid", format1);  // a name that is no UTF-8: "path" gives its bytes back
  // Starts as a failure; only jsoncheck can turn it into 0.
  int status = -1;
  const std::string report =
      jsoncheck(dir,
                {"format1.mid", "format0.mid", "smpte.mid", "damaged.mid", "cut.mid", "format2.mid", "riff.mid",
                 "quote\"and\\back.mid", "missing.mid", testpaths::source("examples/song-format1.mid"),
                 "caf\xe9 latin-1.mid"},
                &status);
  EXPECT_EQ(status, 0) << report;
  // Both counts are fixed, so a file that silently drops out of the output or of the comparison
  // fails the test. A change to the list above needs new numbers here.
  EXPECT_NE(report.find("11 objects parsed, 5 compared with mido"), std::string::npos) << report;
}

TEST(Info, SecondsOfDebianFilesMatchMidoUnderTheirTempoMaps) {
  const std::vector<std::string> files = convertjob::shippedfiles();
  // The files come from installed packages; without them there is nothing to compare, and the test
  // counts as skipped rather than passed.
  if (files.empty()) GTEST_SKIP() << "openttd-openmsx and mma are not installed";
  TempDir dir;
  int status = -1;
  const std::string report = jsoncheck(dir, files, &status);
  EXPECT_EQ(status, 0) << report;
  // Expects one object for each file found, however many the installed packages hold.
  EXPECT_NE(report.find(std::to_string(files.size()) + " objects parsed"), std::string::npos) << report;
}

}  // namespace
