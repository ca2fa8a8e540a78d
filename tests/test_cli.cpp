// SPDX-License-Identifier: MIT
// The command line program, run as a user runs it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <string>

#include "cli.h"
#include "fixtures.h"
#include "paths.h"
#include "quavora.h"
#include "walk.h"


namespace {

using clirun::cli;
using clirun::CliRun;

// One note for a whole track, 12 bytes: note 3C on at tick 0, off 60 hex = 96 ticks later, then
// the end of track with delta 0. Tests below count on both numbers, the 12 bytes in the cut file's
// message and the 96 ticks in the merged lengths.
const Bytes notes = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};

TEST(Cli, HelpAndVersion) {
  TempDir dir;
  const CliRun help = cli(dir.path(), "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: quavora-cli [--root DIR] [--to 0|1] [--keep-length] [--repair] [-n] [--json]\n"), std::string::npos);
  const CliRun version = cli(dir.path(), "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quavora-cli 1.5.0\n");
  EXPECT_EQ(cli(dir.path(), "-V").out, "quavora-cli 1.5.0\n");
  // One version everywhere: the project's, which the package and pkg-config say too.
  const Bytes project = readfile(testpaths::source("CMakeLists.txt"));
  // The bytes become a string so that find and substr can take the number out of the file.
  const std::string text(project.begin(), project.end());
  const std::size_t at = text.find("project(quavora VERSION ");
  ASSERT_NE(at, std::string::npos);
  // 24 is the length of "project(quavora VERSION ", so the number runs from there to the next
  // space. A space has to follow the version in CMakeLists.txt; with a closing bracket or a line
  // end straight after it, the cut would take in more than the number.
  const std::string number = text.substr(at + 24, text.find(' ', at + 24) - at - 24);
  EXPECT_EQ(version.out, "quavora-cli " + number + "\n");
  const Bytes pc = readfile(testpaths::binary("lib/midiio.pc"));
  // The line ends on both sides make this a match of a whole line: a version that merely begins
  // with the number, or another field that ends in "Version:", does not pass.
  EXPECT_NE(std::string(pc.begin(), pc.end()).find("\nVersion: " + number + "\n"), std::string::npos);
}

// The options of a usage form: every word that begins with a dash.
std::vector<std::string> optionsof(const std::string& form) {
  std::vector<std::string> words;
  // Each round finds the next dash and leaves `at` behind the run of dashes and small letters that
  // starts there, so the loop moves on even when nothing is taken.
  for (std::size_t at = 0; (at = form.find('-', at)) != std::string::npos;) {
    // The dash is in the set, so "--keep-length" stays one word. "[--to 0|1]" gives "--to", as the
    // space ends the run.
    const std::size_t end = form.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", at);
    // The run must be longer than the dash itself, which drops a lone "-", and must open the text
    // or follow a bracket or a space, which drops the "-cli" of quavora-cli.
    if (end > at + 1 && (at == 0 || form[at - 1] == '[' || form[at - 1] == ' '))
      words.push_back(form.substr(at, end - at));
    // With no end found the word reaches the end of the form, and the next find from form.size()
    // ends the loop.
    at = end == std::string::npos ? form.size() : end;
  }
  return words;
}

// --help's usage lines and the manual's synopsis give each form of the
// command the same options, in the same order.
TEST(Cli, UsageLinesAndTheManualsSynopsisAgree) {
  TempDir dir;
  const std::string help = cli(dir.path(), "--help").out;
  // A form starts at a line that names the program; more deeply indented lines below it are joined
  // on, and the first line that is neither ends the search.
  std::vector<std::string> forms;  // of --help, each on one line
  for (std::size_t at = 0; at < help.size();) {
    const std::size_t nl = help.find('\n', at);
    const std::string line = help.substr(at, nl - at);
    at = nl + 1;
    // rfind with position 0 looks at the start of the line alone, so it is a test for a prefix.
    // The seven spaces of the second pattern are as wide as "Usage: ".
    if (line.rfind("Usage: quavora-cli ", 0) == 0 || line.rfind("       quavora-cli ", 0) == 0)
      forms.push_back(line);
    else if (!forms.empty() && line.rfind("                   ", 0) == 0 && forms.size() <= 3)
      forms.back() += line;
    else if (!forms.empty())
      break;
  }
  const Bytes page = readfile(testpaths::source("app/cli/quavora-cli.1"));
  std::string man(page.begin(), page.end());
  // Cuts the page down to the forms that convert: from the heading to the first form that names
  // the copy subcommand, whose options --help's three forms are not compared with.
  man = man.substr(man.find(".SH SYNOPSIS"), man.find(".B quavora-cli copy") - man.find(".SH SYNOPSIS"));
  std::vector<std::string> synopsis;  // the manual's forms, its escapes undone
  // A form begins at a .B line that holds the program's name and nothing else, and runs to the
  // next .br. Stepping `at` by one keeps the next find from meeting the same form again.
  for (std::size_t at = 0; (at = man.find(".B quavora-cli\n", at)) != std::string::npos; ++at) {
    std::string form = man.substr(at, man.find(".br", at) - at), plain;
    // The page writes a dash as \- ; leaving out the backslash gives the plain dash that optionsof
    // looks for.
    for (std::size_t i = 0; i < form.size(); ++i)
      if (!(form[i] == '\\' && i + 1 < form.size() && form[i + 1] == '-')) plain += form[i];
    // An option at the start of a line of the page is then preceded by a space, which optionsof
    // needs to take it.
    for (char& c : plain)
      if (c == '\n') c = ' ';
    // Cuts off the leading .B request: the first space is the one behind it, so what is kept
    // starts at the program's name.
    synopsis.push_back(" " + plain.substr(plain.find(' ')));
  }
  // The number is checked before the forms are compared in pairs, since the loop below indexes
  // both lists with one counter.
  ASSERT_EQ(forms.size(), 3u) << help;
  ASSERT_EQ(synopsis.size(), forms.size());
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // Two empty lists would be equal as well; the lower bound shows that options were really read
    // from the help.
    EXPECT_GE(optionsof(forms[i]).size(), 7u) << forms[i];
    EXPECT_EQ(optionsof(forms[i]), optionsof(synopsis[i])) << forms[i];
  }
}

// A usage error is told from a failed file by its status, 2 and not 1. Among the cases are an
// option at the end without its argument, an empty --root, a folder without -r, standard input
// without -o, and --json together with a song on standard output, where both would write to the
// same stream.
TEST(Cli, UsageErrorsExitWithTwo) {
  TempDir dir;
  for (const char* args : {"", "--frobnicate x.mid", "--root", "--root= x.mid", "-j 0 x.mid", "-j many x.mid", "x.mid -j",
                           "-r", "--check", "-x x.mid", ".", "-", "--to 2 x.mid", "--json -o - x.mid"}) {
    const CliRun r = cli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("quavora-cli: "), std::string::npos) << args;
    // The complaint goes to standard error, so a script that reads standard output gets nothing it
    // could take for a report.
    EXPECT_TRUE(r.out.empty()) << args;
  }
}

// One bad file among four does not stop the others: two are converted, the format 2 file is left
// alone, and the status is 1 for the one failure. The bad file comes first on the command line, so
// the conversions after it show that the run went on.
TEST(Cli, ConvertsEveryFileAndReportsTheFailedOne) {
  TempDir dir;
  ::mkdir((dir.file("in")).c_str(), 0777);
  writefile(dir.file("in/one.mid"), smf(1, 96, {notes, notes}));
  writefile(dir.file("zero.mid"), smf(0, 96, {notes}));
  // The track holds a delta and then F4. The header takes 14 bytes, the chunk's name and length 8,
  // the delta 1, so the message below says byte offset 23.
  writefile(dir.file("in/bad.mid"), smf(1, 96, {Bytes{0x00, 0xF4}}));
  writefile(dir.file("two.mid"), smf(2, 96, {notes}));
  const CliRun r = cli(dir.path(), "--root out in/bad.mid in/one.mid zero.mid two.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "quavora-cli: in/bad.mid: failed: track 1, byte offset 23: undefined status byte F4\n");
  // What follows the first line of standard error has to be the summary and nothing more.
  const std::string summary = r.err.substr(r.err.find('\n') + 1);
  // sscanf stores the count through %n after everything before it has matched, so -1 remains when
  // the wording or a number differs. The time is read but not kept, with one digit after the
  // point.
  int used = -1;
  std::sscanf(summary.c_str(), "2 converted, 1 left alone, 1 failed in %*d.%*1d s\n%n", &used);
  EXPECT_EQ(used, static_cast<int>(summary.size())) << r.err;
  // The root was given as "out", but the report names each output by its full path.
  const std::string root = dir.path() + "/out";
  // The lines keep the order of the command line, without the failed file. The folder is named for
  // the format that comes out: the format 1 file goes to FORMAT0, the format 0 file to FORMAT1.
  EXPECT_EQ(r.out, "in/one.mid: converted: " + root + "/FORMAT0/one.mid\n"
                   "zero.mid: converted: " + root + "/FORMAT1/zero.mid\n"
                   "two.mid: left alone: format 2 (only formats 0 and 1 are converted)\n");
  EXPECT_TRUE(exists(root + "/FORMAT0/one.mid"));
  EXPECT_TRUE(exists(root + "/FORMAT1/zero.mid"));
  EXPECT_FALSE(exists(root + "/FORMAT0/bad.mid"));
}

TEST(Cli, ReportLinesFollowTheOutcomeAndQuietLeavesThemOut) {
  TempDir dir;
  // The header says 3 tracks and two follow, with one unknown chunk between them and one at the
  // end. That gives each of the two extra report lines its cause, and neither makes the run fail.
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
  // 83 60 is a delta of 3 * 128 + 96 = 480, so the second track ends at tick 480 while the first
  // one ends at tick 96.
  TempDir dir;
  // The note track ends 480 ticks after its last note.
  writefile(dir.file("long.mid"), smf(1, 96, {notes, Bytes{0x00, 0x91, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x2F, 0x00}}));
  ASSERT_EQ(cli(dir.path(), "-q --root plain long.mid").status, 0);
  ASSERT_EQ(cli(dir.path(), "-q --keep-length --root kept long.mid").status, 0);
  // Both notes start at tick 0, in the order of their tracks, and the first is released at tick
  // 96. Up to there the two outputs are the same; they differ in the delta of the end of track.
  const Bytes common = {0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40};
  EXPECT_EQ(readfile(dir.file("plain/FORMAT0/long.mid")), smf(0, 96, {common + Bytes{0x00, 0xFF, 0x2F, 0x00}}));
  // The last event stands at tick 96 and the longer track ends at 480, which leaves 384 = 3 * 128,
  // written 83 00. Without --keep-length the end follows the last event with delta 0.
  EXPECT_EQ(readfile(dir.file("kept/FORMAT0/long.mid")), smf(0, 96, {common + Bytes{0x83, 0x00, 0xFF, 0x2F, 0x00}}));
}

// A song piped in is converted, described and copied as the same song in a
// file is; without -o its output would have no name.
TEST(Cli, StandardInputIsASongForConvertInfoAndCopy) {
  TempDir dir;
  // The chunk after the tracks makes the report longer than one line, so the comparisons below
  // also cover what is said about carried chunks.
  writefile(dir.file("one.mid"), smf(1, 96, {notes, notes}) + chunk("XFIH", {1, 2}));
  writefile(dir.file("zero.mid"), smf(0, 96, {notes}));
  writefile(dir.file("empty.mid"), Bytes{});
  for (const char* song : {"one.mid", "zero.mid"}) {
    ASSERT_EQ(cli(dir.path(), std::string("-q -o file.mid ") + song).status, 0);
    // The third argument of cli is put before the command as its environment, here empty; the
    // fourth names the file that is fed to standard input.
    const CliRun piped = cli(dir.path(), "-o piped.mid -", "", song);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Just the first line is compared, as one.mid has a second one about its unknown chunk.
    EXPECT_EQ(piped.out.substr(0, piped.out.find('\n') + 1), "-: converted: " + dir.file("piped.mid") + "\n");
    EXPECT_EQ(readfile(dir.file("piped.mid")), readfile(dir.file("file.mid"))) << song;
    const CliRun json = cli(dir.path(), "--json -o piped.mid -", "", song);
    EXPECT_EQ(json.out.rfind("{\"file\": \"-\", \"outcome\": \"converted\"", 0), 0u) << json.out;
    // The size is that of the song itself, though a pipe has no length to ask for beforehand.
    EXPECT_NE(json.out.find("\"input_bytes\": " + std::to_string(readfile(dir.file(song)).size()) + ","),
              std::string::npos)
        << json.out;
  }
  const CliRun file = cli(dir.path(), "-o file.mid one.mid");
  const CliRun piped = cli(dir.path(), "-o piped.mid -", "", "one.mid");
  // With the names exchanged the two reports must be equal to the last character, the line about
  // the chunk included.
  EXPECT_EQ(replaced(piped.out, "-: ", "one.mid: "), replaced(file.out, "file.mid", "piped.mid"));

  const CliRun info = cli(dir.path(), "info one.mid");
  const CliRun infopiped = cli(dir.path(), "info -", "", "one.mid");
  EXPECT_EQ(infopiped.status, 0) << infopiped.err;
  // The report of info opens with the file's name; cutting that off and putting "-" in its place
  // gives what the piped song must print.
  EXPECT_EQ(infopiped.out, "-" + info.out.substr(std::string("one.mid").size()));
  EXPECT_EQ(cli(dir.path(), "info --json -", "", "one.mid").out.rfind("{\"file\": \"-\", \"path\": \"-\", \"format\": 1", 0),
            0u);

  ASSERT_EQ(cli(dir.path(), "copy --ignore 1 one.mid c1.mid").status, 0);
  const CliRun copy = cli(dir.path(), "copy --ignore 1 - c2.mid", "", "one.mid");
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.out, "-: copied: c2.mid\n-: carried 1 unknown chunk (XFIH)\n");
  EXPECT_EQ(readfile(dir.file("c2.mid")), readfile(dir.file("c1.mid")));

  // Nothing piped in: the reason every face gives for an empty file.
  const CliRun none = cli(dir.path(), "-o x.mid -", "", "empty.mid");
  // Status 1, as the command line was in order and the song was not; the missing -o below is a
  // usage error with status 2.
  EXPECT_EQ(none.status, 1);
  // An empty song is no MIDI file, left alone; as -o asked for x.mid, that fails.
  EXPECT_EQ(none.err, "quavora-cli: -: x.mid not written: left alone: empty file: not a MIDI file\n");
  EXPECT_FALSE(exists(dir.file("x.mid")));
  const CliRun noname = cli(dir.path(), "-", "", "one.mid");
  EXPECT_EQ(noname.status, 2);
  EXPECT_NE(noname.err.find("- reads the song from standard input and needs -o OUTPUT"), std::string::npos);
}

TEST(Cli, RootComesFromTheEnvironmentAndQuietPrintsNothing) {
  TempDir dir;
  writefile(dir.file("one.mid"), smf(1, 96, {notes}));
  // The assignment is placed before the command in a shell line, so the single quotes keep a path
  // with spaces in one piece.
  const CliRun r = cli(dir.path(), "-q one.mid", "QUAVORA_ROOT='" + dir.path() + "/env'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.empty());
  EXPECT_TRUE(exists(dir.path() + "/env/FORMAT0/one.mid"));
}

TEST(Cli, RootDefaultsToTheHomeDirectory) {
  TempDir dir;
  writefile(dir.file("one.mid"), smf(1, 96, {notes}));
  // env -u takes QUAVORA_ROOT away first; a value set where the tests run would otherwise win over
  // HOME. FORMAT0 then lies directly in the home folder, which did not exist before the run.
  const CliRun r = cli(dir.path(), "one.mid", "env -u QUAVORA_ROOT HOME='" + dir.path() + "/home'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(dir.path() + "/home/FORMAT0/one.mid"));
}

}  // namespace

namespace {

// --- One message per kind of input -----------------------------------------------

struct Input {
  // Also the stem of the file's name; ".mid" is added except for a folder.
  const char* name;
  Bytes bytes;         // the file's bytes; for a folder none
  bool folder;
  // May be null: the test then takes the reason from the conversion's own message and holds the
  // other subcommands to it.
  const char* reason;  // what every subcommand says of it
  mode_t special = 0;  // a pipe (S_IFIFO) or a device (S_IFCHR) made in place of a file
  bool alone = false;  // no MIDI file: left alone by a conversion (copy still fails)
};

// A folder, an empty file, a pipe, a device and damaged files are described
// in the same words by a conversion, its check, a copy and info's judgement;
// none of them waits for a pipe's writer.
TEST(Cli, EveryKindOfInputIsNamedInOneMessageAcrossTheSubcommands) {
  const Bytes good = smf(1, 96, {notes, notes});
  Bytes badstatus = good;
  badstatus[14 + 8 + 1] = 0xF4;  // the first event's status byte
  // The last track has 12 bytes of events. Taking 7 from the end leaves its length field untouched
  // and 5 of those bytes, the numbers in the message expected below.
  const Bytes cut(good.begin(), good.end() - 7);
  for (const Input& in : {
           // Two groups share this table. With `alone` set the bytes do not even begin as a song,
           // and a conversion passes over them with status 0. A file that begins as one and then
           // breaks off or goes wrong is a failure, as are a pipe and a device.
           Input{"folder", {}, true, "is a folder"},
           Input{"empty", {}, false, "empty file: not a MIDI file", 0, true},
           Input{"text", Bytes{'h', 'i', '\n'}, false, "not a Standard MIDI File (no MThd header)", 0, true},
           Input{"badstatus", badstatus, false, "track 1, byte offset 23: undefined status byte F4"},
           // A cut download: named by what the chunk claims and what is left.
           Input{"cut", cut, false, "track 2: the chunk claims 12 bytes; 5 are left"},
           // Begins as a MIDI file, but its header claims more than the file holds: damaged.
           Input{"longheader", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 0x20, 0, 1, 0, 1, 0, 0x60}, false,
                 "not a Standard MIDI File (header chunk longer than the file)"},
           Input{"pipe", {}, false, "not a regular file (a pipe or a device)", S_IFIFO},
           Input{"device", {}, false, "not a regular file (a pipe or a device)", S_IFCHR},
       }) {
    // A folder for each input, so no output of an earlier round can satisfy or upset the checks of
    // this one.
    TempDir dir;
    const std::string file = std::string(in.name) + (in.folder ? "" : ".mid");
    if (in.folder) {
      ::mkdir(dir.file(file).c_str(), 0777);
    } else if (in.special) {
      // An ordinary user may make a pipe with mknod but not a device node. The device number
      // counts for S_IFCHR alone; 1, 3 is the null device on Linux.
      if (::mknod(dir.file(file).c_str(), in.special | 0666, in.special == S_IFCHR ? makedev(1, 3) : 0) != 0) {
        std::printf("skipped the input %s: %s\n", in.name, std::strerror(errno));  // not root: no device
        // Drops this one input, and the remaining ones still run; GTEST_SKIP would leave the whole
        // test.
        continue;
      }
    } else {
      writefile(dir.file(file), in.bytes);
    }
    const CliRun convert = cli(dir.path(), "--root out " + file);
    // The wording the subcommands below are held to, each with its own words around it.
    std::string reason = in.reason ? in.reason : "";
    if (in.folder) {
      // A folder is the one input here that counts as a usage error, since -r would have made it
      // valid. Its message is longer than the table's for that reason, and copy and info give the
      // short one.
      EXPECT_EQ(convert.status, 2);
      EXPECT_EQ(convert.err.substr(0, convert.err.find('\n')),
                "quavora-cli: " + file + ": is a folder; give -r to convert what is inside");
    } else if (in.alone) {
      // Left alone is an outcome and no failure: status 0, with the line on standard output.
      // --check says the same with "would be".
      EXPECT_EQ(convert.status, 0) << in.name;
      EXPECT_EQ(convert.out, file + ": left alone: " + reason + "\n") << in.name;
      const CliRun check = cli(dir.path(), "--check --root out " + file);
      EXPECT_EQ(check.out, file + ": would be left alone: " + reason + "\n") << in.name;
    } else {
      EXPECT_EQ(convert.status, 1) << in.name;
      const std::string head = "quavora-cli: " + file + ": failed: ";
      ASSERT_EQ(convert.err.rfind(head, 0), 0u) << convert.err;
      if (!in.reason) reason = convert.err.substr(head.size(), convert.err.find('\n') - head.size());
      // The whole of standard error is compared, so a run with one file prints its message without
      // the summary that a run over several files adds.
      EXPECT_EQ(convert.err, head + reason + "\n") << in.name;
      const CliRun check = cli(dir.path(), "--check --root out " + file);
      EXPECT_EQ(check.err, "quavora-cli: " + file + ": would fail: " + reason + "\n") << in.name;
    }
    const CliRun copy = cli(dir.path(), "copy " + file + " copied.mid");
    // A copy has no "left alone": it was asked for an output, so an empty or text file fails here
    // too.
    EXPECT_EQ(copy.status, 1) << in.name;
    EXPECT_EQ(copy.err, "quavora-cli: " + file + ": failed: " + reason + "\n") << in.name;
    const CliRun info = cli(dir.path(), "info " + file);
    EXPECT_EQ(info.status, in.alone ? 0 : 1) << in.name;
    // info has three ways to say it. For a file it can read it prints its report on standard
    // output with a "conversion:" line, also when the status is 1; a folder, pipe or device gets
    // no report, just the message on standard error.
    if (in.alone)
      EXPECT_NE(info.out.find("  conversion: left alone: " + reason + "\n"), std::string::npos) << info.out;
    else if (in.folder || in.special)
      EXPECT_EQ(info.err, "quavora-cli: " + file + ": " + reason + "\n");
    else
      EXPECT_NE(info.out.find("  conversion: would fail: " + reason + "\n"), std::string::npos)
          << in.name << "\n" << info.out;
    EXPECT_FALSE(exists(dir.file("copied.mid"))) << in.name;
  }
}

// --- Options ------------------------------------------------------------------------

TEST(Cli, OptionsBeforeASubcommandAreTakenOrRefused) {
  TempDir dir;
  writefile(dir.file("one.mid"), smf(1, 96, {notes}));
  const CliRun info = cli(dir.path(), "-q info one.mid");
  EXPECT_EQ(info.status, 0) << info.err;
  // -q silences info as well, although its report is all it has to give; what is left is the
  // status.
  EXPECT_EQ(info.out, "");
  const CliRun copy = cli(dir.path(), "--quiet copy one.mid two.mid");
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.out, "");
  EXPECT_TRUE(exists(dir.file("two.mid")));
  EXPECT_EQ(cli(dir.path(), "copy -q one.mid three.mid").out, "");
  EXPECT_EQ(cli(dir.path(), "info --quiet --json one.mid").out, "");
  // The last case joins -q with -j in one word: the q alone would pass, but the j behind it has
  // the whole word refused.
  for (const char* args : {"--root out info one.mid", "-j 2 info one.mid", "-r copy one.mid x.mid", "-qj2 info one.mid"}) {
    const CliRun r = cli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find(" is not taken; only -q may come first"), std::string::npos) << args << r.err;
  }
  // The refusal comes before any work, so the root named in the first case was not made.
  EXPECT_FALSE(exists(dir.file("out")));
  // A word that only stands where an option's argument goes is that argument.
  const CliRun root = cli(dir.path(), "--root info one.mid");
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_TRUE(exists(dir.file("info/FORMAT0/one.mid")));
}

TEST(Cli, TheRootIsMadeButNotTheTreeAboveIt) {
  TempDir dir;
  writefile(dir.file("one.mid"), smf(1, 96, {notes}));
  // One missing folder, the root itself, is made, as the last run shows. Here two folders above it
  // are missing; the message names the parent, and none of them is created.
  const CliRun deep = cli(dir.path(), "--root missing/deep/root one.mid");
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.err, "quavora-cli: no such folder: missing/deep\n");
  EXPECT_FALSE(exists(dir.file("missing")));
  const CliRun check = cli(dir.path(), "--check --root missing/deep/root one.mid");
  EXPECT_EQ(check.status, 1);
  // --check gives the same words and status as the real run, so it foretells this failure too.
  EXPECT_EQ(check.err, deep.err);
  const CliRun fresh = cli(dir.path(), "--root fresh one.mid");
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_TRUE(exists(dir.file("fresh/FORMAT0/one.mid")));
}

TEST(Cli, TheGeneratorOfLargeFilesHasHelp) {
  TempDir dir;
  const std::string gen = "'" + testpaths::binary("bench/quavora-gen") + "'";
  // popen hands over standard output alone; 2>&1 brings error text into the same string, where a
  // failed comparison will show it.
  std::FILE* p = ::popen((gen + " --help 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose returns the status as wait does, and WEXITSTATUS takes the exit code out of it.
  EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0);
  EXPECT_EQ(out.rfind("usage: quavora-gen KIND SIZE_MB OUTFILE\n", 0), 0u) << out;
}

// --- One file to a path of one's own ---------------------------------------------

TEST(Cli, OutputOptionWritesTheOneFileWhereAsked) {
  TempDir dir;
  const Bytes long1 = smf(1, 96, {notes, Bytes{0x00, 0x91, 0x3C, 0x40, 0x83, 0x60, 0xFF, 0x2F, 0x00}});
  writefile(dir.file("long.mid"), long1);
  ::mkdir(dir.file("here").c_str(), 0777);
  const CliRun r = cli(dir.path(), "--keep-length -o here/merged.mid long.mid");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "long.mid: converted: " + dir.file("here/merged.mid") + "\n");
  ASSERT_EQ(cli(dir.path(), "-q --keep-length --root kept long.mid").status, 0);
  // Where the output goes has no influence on its bytes: the same options with --root give an
  // equal file.
  EXPECT_EQ(readfile(dir.file("here/merged.mid")), readfile(dir.file("kept/FORMAT0/long.mid")));
  EXPECT_EQ(dir.list("here"), (std::vector<std::string>{"merged.mid"}));  // no temporary file left
  // Relative to where the command runs, also for a file in another folder.
  ::mkdir(dir.file("in").c_str(), 0777);
  writefile(dir.file("in/zero.mid"), smf(0, 96, {notes}));
  EXPECT_EQ(cli(dir.path(), "-o split.mid in/zero.mid").status, 0);
  // The format is a two-byte number at offset 8, after "MThd" and the four-byte length, so byte 9
  // is its low byte. The format 0 input came out as format 1.
  EXPECT_EQ(readfile(dir.file("split.mid")).at(9), 1);
}

TEST(Cli, OutputOptionKeepsTheOlderOutputOnFailureAndNeverWritesTheInput) {
  TempDir dir;
  const Bytes good = smf(1, 96, {notes});
  writefile(dir.file("song.mid"), good);
  writefile(dir.file("bad.mid"), smf(1, 96, {Bytes{0x00, 0xF4}}));
  const Bytes older = {'o', 'l', 'd'};
  writefile(dir.file("out.mid"), older);
  const CliRun failed = cli(dir.path(), "-o out.mid bad.mid");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "quavora-cli: bad.mid: failed: track 1, byte offset 23: undefined status byte F4\n");
  EXPECT_EQ(readfile(dir.file("out.mid")), older);
  // Nothing of the failed write is left over: apart from .stderr, which the runs themselves leave,
  // there are just the three files written above.
  EXPECT_EQ(dir.list(""), (std::vector<std::string>{".stderr", "bad.mid", "out.mid", "song.mid"}));
  // The output is spelled differently from the input but is the same file, so comparing the two
  // names as text would not be enough to notice it.
  const CliRun self = cli(dir.path(), "-o ./song.mid song.mid");
  EXPECT_EQ(self.status, 1);
  EXPECT_NE(self.err.find("quavora-cli: song.mid: failed: "), std::string::npos) << self.err;
  EXPECT_EQ(readfile(dir.file("song.mid")), good);
  const CliRun nofolder = cli(dir.path(), "-o nowhere/x.mid song.mid");
  EXPECT_EQ(nofolder.status, 1);
  EXPECT_EQ(nofolder.err, "quavora-cli: song.mid: failed: no such folder: " + dir.file("nowhere") + "\n");
  ::mkdir(dir.file("folder").c_str(), 0777);
  for (const char* to : {"folder", "folder/"}) {
    const CliRun r = cli(dir.path(), std::string("-o ") + to + " song.mid");
    EXPECT_EQ(r.status, 1) << to;
    // The message keeps the slash that was typed, and the folder is refused in both spellings; the
    // listing below shows that nothing was put inside it either.
    EXPECT_EQ(r.err, "quavora-cli: song.mid: failed: the output " + dir.file(to) + " is a folder, not a file name\n");
  }
  EXPECT_EQ(dir.list("folder"), std::vector<std::string>());
  // Two inputs, a folder walk and no input at all: -o takes exactly one file, so each is a usage
  // error.
  for (const char* args : {"-o x.mid song.mid bad.mid", "-r -o x.mid song.mid", "-o x.mid"}) {
    const CliRun r = cli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
  // What -o does not use is refused, not silently ignored.
  for (const auto& [args, option] : {std::pair{"-o x.mid -r song.mid", "-r"}, {"-o x.mid --root r song.mid", "--root"},
                                      {"--jobs 2 -o x.mid song.mid", "-j"}}) {
    const CliRun r = cli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args;
    // The message names the option by one fixed spelling: --jobs was typed in the last case, and
    // -j is reported.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), std::string("quavora-cli: -o writes one file; it does not go with ") + option);
  }
  EXPECT_FALSE(exists(dir.file("x.mid")));
}


// --- What an output names ----------------------------------------------------------

// Makes what OUTPUT (out.mid in the test's folder) is before a face writes
// it; false when the system does not let this process make it.
using Maker = std::function<bool(const TempDir&)>;

// Leaves a socket file at `path`. bind is what creates it in the file system, and it stays there
// after the descriptor is closed.
bool makesocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  // sun_path is a small fixed array. A path as long as the array is refused too, so that one byte
  // remains for the closing zero.
  if (fd < 0 || path.size() >= sizeof addr.sun_path) return false;
  // string::copy adds no closing zero; the one that ends the path comes from `addr` being zeroed
  // above.
  path.copy(addr.sun_path, path.size());
  const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return made;
}

// One thing that may stand at out.mid before the run. Each case sets either `refused` or `written`
// and leaves the other null, and the test chooses its checks by whether `refused` is set.
struct OutputCase {
  // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
  // or underscores.
  const char* name;
  Maker make;
  const char* refused;  // the kind of a file refused ("a device"), or null when written
  const char* written;  // where the bytes go, below the test's folder, when written
};

// GoogleTest finds this by its argument when it prints a parameter; without it the case would be
// shown as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

// Needs no state of its own: the base class hands each test its case through GetParam.
class Outputs : public ::testing::TestWithParam<OutputCase> {};

// Not a song, so an output that still holds these bytes was plainly not written.
const Bytes older = {'o', 'l', 'd'};

// -o and copy write through a symbolic link at its target, keep the link and
// the permission bits of what they replace, and refuse what is no regular
// file before anything is written.
TEST_P(Outputs, AreWrittenOrRefusedAlikeByBothFaces) {
  const OutputCase& c = GetParam();
  // Both faces meet the same case, each in a new folder, since the first run has changed what
  // stood at out.mid.
  for (const bool copy : {false, true}) {
    TempDir dir;
    writefile(dir.file("song.mid"), smf(1, 96, {notes, notes}));
    // Skipping returns from the whole test, so the round for copy is left out as well.
    if (!c.make(dir)) GTEST_SKIP() << "this process cannot make " << c.name << ": " << std::strerror(errno);
    // The same command first writes to an ordinary new name. Its bytes are the reference for what
    // must arrive through out.mid, and the file is removed again before the listing is taken.
    const CliRun want = cli(dir.path(), copy ? "copy song.mid plain.mid" : "-o plain.mid song.mid");
    ASSERT_EQ(want.status, 0) << want.err;
    const Bytes reference = readfile(dir.file("plain.mid"));
    ::unlink(dir.file("plain.mid").c_str());
    // Taken after a first run, so the .stderr it leaves is already in the list and cannot make the
    // later comparison fail.
    const std::vector<std::string> before = dir.list("");
    // stat follows a link, so this holds the mode of the target. For a link to nothing it fails
    // and st_mode stays 0, which turns off the comparison of permissions further down.
    struct stat was = {};
    ::stat(dir.file("out.mid").c_str(), &was);
    const CliRun r = cli(dir.path(), copy ? "copy song.mid out.mid" : "-o out.mid song.mid");
    if (c.refused) {
      // -o names the output by its full path, copy as given.
      const std::string named = copy ? "out.mid" : dir.file("out.mid");
      EXPECT_EQ(r.status, 1) << copy;
      EXPECT_EQ(r.err, "quavora-cli: song.mid: failed: " + named + ": not a regular file (" + c.refused + ")\n") << copy;
      EXPECT_EQ(dir.list(""), before) << copy;  // nothing made, nothing replaced
      // lstat looks at out.mid itself. A pipe, a device, a socket or a link is still there; a
      // regular file would mean that it had been replaced.
      struct stat now = {};
      ::lstat(dir.file("out.mid").c_str(), &now);
      EXPECT_FALSE(S_ISREG(now.st_mode)) << copy;
      continue;
    }
    EXPECT_EQ(r.status, 0) << copy << r.err;
    EXPECT_TRUE(readfile(dir.file(c.written)) == reference) << copy;
    struct stat link = {};
    ::lstat(dir.file("out.mid").c_str(), &link);
    // When the bytes go elsewhere, out.mid was a link, and it must still be one: renaming a
    // temporary file onto out.mid would have put a regular file in its place.
    if (std::string(c.written) != "out.mid") EXPECT_TRUE(S_ISLNK(link.st_mode)) << copy << ": the link was replaced";
    struct stat now = {};
    ::stat(dir.file(c.written).c_str(), &now);
    // Just the nine permission bits are compared, and just when there was a file before the run
    // whose mode could be kept.
    if (was.st_mode != 0) EXPECT_EQ(now.st_mode & 0777, was.st_mode & 0777) << copy;
    // No temporary file is left beside the link or beside its target.
    for (const char* sub : {"", "far"})
      for (const std::string& name : dir.list(sub)) EXPECT_NE(name.rfind(".quavora-", 0), 0u) << name;
  }
}

// The makers run inside the test, not here, so listing the cases touches no file. The last
// function turns the name of a case into the end of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cli, Outputs,
    ::testing::Values(
        OutputCase{"AFileKeepsItsPermissions",
                   [](const TempDir& d) {
                     writefile(d.file("out.mid"), older);
                     return ::chmod(d.file("out.mid").c_str(), 0640) == 0;
                   },
                   nullptr, "out.mid"},
        OutputCase{"ALinkIsWrittenAtItsTarget",
                   [](const TempDir& d) {
                     writefile(d.file("target.mid"), older);
                     ::chmod(d.file("target.mid").c_str(), 0600);
                     return ::symlink("target.mid", d.file("out.mid").c_str()) == 0;
                   },
                   nullptr, "target.mid"},
        OutputCase{"ALinkToNothingMakesItsTarget",
                   [](const TempDir& d) { return ::symlink("new.mid", d.file("out.mid").c_str()) == 0; }, nullptr,
                   "new.mid"},
        OutputCase{"ALinkIntoAnotherFolderWritesThere",
                   [](const TempDir& d) {
                     ::mkdir(d.file("far").c_str(), 0777);
                     writefile(d.file("far/t.mid"), older);
                     // A relative target counts from the folder that holds the link, so this leads
                     // to far/t.mid whatever folder the command runs in.
                     return ::symlink("far/t.mid", d.file("out.mid").c_str()) == 0;
                   },
                   nullptr, "far/t.mid"},
        OutputCase{"ADeviceIsRefused",
                   [](const TempDir& d) { return ::mknod(d.file("out.mid").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
                   "a device", nullptr},
        OutputCase{"APipeIsRefused", [](const TempDir& d) { return ::mkfifo(d.file("out.mid").c_str(), 0666) == 0; },
                   "a pipe", nullptr},
        OutputCase{"ASocketIsRefused", [](const TempDir& d) { return makesocket(d.file("out.mid")); }, "a socket",
                   nullptr},
        OutputCase{"ALinkToAPipeIsRefused",
                   [](const TempDir& d) {
                     // The link resolves to a pipe, so the kind reported is the pipe's, while the
                     // message still names out.mid and not fifo.
                     return ::mkfifo(d.file("fifo").c_str(), 0666) == 0 &&
                            ::symlink("fifo", d.file("out.mid").c_str()) == 0;
                   },
                   "a pipe", nullptr}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// "-" is standard output for both faces; the report goes to standard error.
TEST(Cli, ADashWritesStandardOutput) {
  TempDir dir;
  writefile(dir.file("song.mid"), smf(1, 96, {notes, notes}));
  for (const bool copy : {false, true}) {
    ASSERT_EQ(cli(dir.path(), copy ? "copy song.mid plain.mid" : "-o plain.mid song.mid").status, 0);
    const Bytes reference = readfile(dir.file("plain.mid"));
    const CliRun r = cli(dir.path(), copy ? "copy song.mid -" : "-o - song.mid");
    EXPECT_EQ(r.status, 0) << r.err;
    // Standard output holds the song and nothing else: one report line among the bytes would break
    // the equality.
    EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == reference) << copy;
    EXPECT_EQ(r.err, std::string("song.mid: ") + (copy ? "copied" : "converted") + ": standard output\n");
    // "-" is not taken as a file name, so no file of that name turns up.
    EXPECT_FALSE(exists(dir.file("-")));
  }
  // A failure writes nothing there.
  writefile(dir.file("bad.mid"), smf(1, 96, {Bytes{0x00, 0xF4}}));
  const CliRun bad = cli(dir.path(), "-o - bad.mid");
  EXPECT_EQ(bad.status, 1);
  // The song is found bad before its first byte goes out, so a reader at the other end gets
  // nothing instead of half a file.
  EXPECT_TRUE(bad.out.empty());
}

// -o asks for OUTPUT: a file left alone fails, and an older OUTPUT stays.
TEST(Cli, OutputOfAFileLeftAloneIsNotWritten) {
  TempDir dir;
  writefile(dir.file("two.mid"), smf(2, 96, {notes}));
  writefile(dir.file("out.mid"), older);
  const CliRun r = cli(dir.path(), "-o out.mid two.mid");
  // The same file without -o is left alone with status 0, as the next test shows; here an output
  // was asked for and is missing.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quavora-cli: two.mid: out.mid not written: left alone: format 2 (only formats 0 and 1 are converted)\n");
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(readfile(dir.file("out.mid")), older);
  const CliRun check = cli(dir.path(), "--check -o out.mid two.mid");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err,
            "quavora-cli: two.mid: out.mid would not be written: left alone: format 2 (only formats 0 and 1 are converted)\n");
}

// A control byte in a file name is escaped as ls -b writes it, so that each
// file keeps one line of the report.
TEST(Cli, ReportLinesEscapeControlBytesInNames) {
  TempDir dir;
  writefile(dir.file("new\nline.mid"), smf(1, 96, {notes, notes}));
  writefile(dir.file("tab\t.mid"), smf(2, 96, {notes}));
  // Inside single quotes the shell passes the line end and the tab on as they are, so the program
  // gets the raw names.
  const CliRun r = cli(dir.path(), "--root out 'new\nline.mid' 'tab\t.mid'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "new\\nline.mid: converted: " + dir.file("out/FORMAT0/new\\nline.mid") + "\n" +
                       "tab\\t.mid: left alone: format 2 (only formats 0 and 1 are converted)\n");
  // The escapes belong to the report; on disk the output keeps the real line end in its name.
  EXPECT_TRUE(exists(dir.file("out/FORMAT0/new\nline.mid")));
  // A control byte without a letter of its own becomes three octal digits: 01 gives \001, and 7F,
  // which is 127, gives \177. The backslash in the input stays single. The length 5 counts the
  // bytes a, 01, 7F, backslash and b.
  EXPECT_EQ(quavora::oneline(std::string("a\x01\x7f\\b", 5)), "a\\001\\177\\b");
  const CliRun copy = cli(dir.path(), "copy 'new\nline.mid' 'x\ry.mid'");
  EXPECT_EQ(copy.out, "new\\nline.mid: copied: x\\ry.mid\n");
}
}  // namespace

namespace {

// What the bash completion offers in `dir` for the word after `previous`
// (an option) on the command line, one per line, sorted.
std::string completions(const TempDir& dir, const std::string& previous) {
  // Plays the part of bash when Tab is pressed: three words with an empty one at index 2, the
  // cursor at the end of the line, and the function called with the command, the current word and
  // the previous one. COMPREPLY then holds the offers. Sorting in the C locale makes the order the
  // same on each machine.
  const std::string script =
      "source /usr/share/bash-completion/bash_completion; source '" + testpaths::source("app/cli/quavora-cli.bash") +
      "'; COMP_WORDS=(quavora-cli " + previous + " ''); COMP_CWORD=2; COMP_LINE='quavora-cli " + previous +
      " '; COMP_POINT=${#COMP_LINE}; _quavora_cli quavora-cli '' " + previous +
      "; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
  // The script has quotes of its own, so it goes into a file and need not be quoted again for
  // popen's shell. The file lies in the folder being completed, but its .sh name is not among
  // those offered.
  writefile(dir.file("complete.sh"), Bytes(script.begin(), script.end()));
  // The command changes into the folder first, because the completion offers names from where it
  // runs. Error text is taken along, so a script that cannot be loaded shows up in the comparison.
  std::FILE* p = ::popen(("cd '" + dir.path() + "' && bash complete.sh 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The bash completion offers for -r exactly the names the walk takes, and
// the folders to reach them; for --to the two formats.
TEST(Cli, CompletionOffersWhatTheWalkTakes) {
  TempDir dir;
  // Mixed case shows that the ending is compared without regard to it; h.smfx shows that a known
  // ending followed by more does not count.
  const std::vector<std::string> names = {"a.mid", "b.MIDI", "c.Kar", "d.rmi", "e.Smf", "f.txt", "g.MiD", "h.smfx"};
  // One byte is no song: the names alone decide what is offered.
  for (const std::string& n : names) writefile(dir.file(n), Bytes{1});
  ::mkdir(dir.file("sub").c_str(), 0777);
  const std::string out = completions(dir, "-r");
  EXPECT_EQ(completions(dir, "--to"), "0\n1\n");
  // Built in byte order, as the sorted offers are.
  std::string want;
  for (const std::string& n : {"a.mid", "b.MIDI", "c.Kar", "d.rmi", "e.Smf", "g.MiD", "sub"}) {
    // The folder is offered so that one can reach what is inside, not for its name, so ismidiname
    // is not asked about it.
    EXPECT_TRUE(n == "sub" || quavora::ismidiname(n)) << n;
    want += n + "\n";
  }
  // The other direction: each name that is not expected among the offers must be refused by the
  // walk's own test, so the two cannot drift apart on these names.
  for (const std::string& n : names)
    if (want.find(n + "\n") == std::string::npos) EXPECT_FALSE(quavora::ismidiname(n)) << n;
  EXPECT_EQ(out, want);
}

}  // namespace
