// The command line program, run as a user runs it.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli.h"
#include "fixtures.h"
#include "paths.h"
#include "walk.h"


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
  // One version everywhere: the project's, which the package and pkg-config say too.
  const Bytes project = readfile(testpaths::source("CMakeLists.txt"));
  const std::string text(project.begin(), project.end());
  const std::size_t at = text.find("project(quavora VERSION ");
  ASSERT_NE(at, std::string::npos);
  const std::string number = text.substr(at + 24, text.find(' ', at + 24) - at - 24);
  EXPECT_EQ(version.out, "quavora-cli " + number + "\n");
  const Bytes pc = readfile(testpaths::binary("lib/midiio.pc"));
  EXPECT_NE(std::string(pc.begin(), pc.end()).find("\nVersion: " + number + "\n"), std::string::npos);
}

TEST(Cli, UsageErrorsExitWithTwo) {
  TempDir dir;
  for (const char* args : {"", "--frobnicate x.mid", "--root", "--root= x.mid", "-j 0 x.mid", "-j many x.mid", "x.mid -j",
                           "-r", "--check", "-x x.mid", ".", "-", "--to 2 x.mid", "--json -o - x.mid"}) {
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

// A song piped in is converted, described and copied as the same song in a
// file is; without -o its output would have no name.
TEST(Cli, StandardInputIsASongForConvertInfoAndCopy) {
  TempDir dir;
  writefile(dir.file("one.mid"), smf(1, 96, {notes, notes}) + chunk("XFIH", {1, 2}));
  writefile(dir.file("zero.mid"), smf(0, 96, {notes}));
  writefile(dir.file("empty.mid"), Bytes{});
  for (const char* song : {"one.mid", "zero.mid"}) {
    ASSERT_EQ(cli(dir.path(), std::string("-q -o file.mid ") + song).status, 0);
    const CliRun piped = cli(dir.path(), "-o piped.mid -", "", song);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, piped.out.find('\n') + 1), "-: converted: " + dir.file("piped.mid") + "\n");
    EXPECT_EQ(readfile(dir.file("piped.mid")), readfile(dir.file("file.mid"))) << song;
    const CliRun json = cli(dir.path(), "--json -o piped.mid -", "", song);
    EXPECT_EQ(json.out.rfind("{\"file\": \"-\", \"outcome\": \"converted\"", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("\"input_bytes\": " + std::to_string(readfile(dir.file(song)).size()) + ","),
              std::string::npos)
        << json.out;
  }
  const CliRun file = cli(dir.path(), "-o file.mid one.mid");
  const CliRun piped = cli(dir.path(), "-o piped.mid -", "", "one.mid");
  EXPECT_EQ(replaced(piped.out, "-: ", "one.mid: "), replaced(file.out, "file.mid", "piped.mid"));

  const CliRun info = cli(dir.path(), "info one.mid");
  const CliRun infopiped = cli(dir.path(), "info -", "", "one.mid");
  EXPECT_EQ(infopiped.status, 0) << infopiped.err;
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
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "quavora-cli: -: failed: empty file: not a MIDI file\n");
  EXPECT_FALSE(exists(dir.file("x.mid")));
  const CliRun noname = cli(dir.path(), "-", "", "one.mid");
  EXPECT_EQ(noname.status, 2);
  EXPECT_NE(noname.err.find("- reads the song from standard input and needs -o OUTPUT"), std::string::npos);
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

namespace {

// --- One message per kind of input -----------------------------------------------

struct Input {
  const char* name;
  Bytes bytes;         // the file's bytes; for a folder none
  bool folder;
  const char* reason;  // what every subcommand says of it
};

// A folder, an empty file and damaged files are described in the same words
// by a conversion, its check, a copy and info's judgement.
TEST(Cli, EveryKindOfInputIsNamedInOneMessageAcrossTheSubcommands) {
  const Bytes good = smf(1, 96, {notes, notes});
  Bytes badstatus = good;
  badstatus[14 + 8 + 1] = 0xF4;  // the first event's status byte
  const Bytes cut(good.begin(), good.end() - 7);
  for (const Input& in : {
           Input{"folder", {}, true, "is a folder"},
           Input{"empty", {}, false, "empty file: not a MIDI file"},
           Input{"badstatus", badstatus, false, "track 1, byte offset 23: undefined status byte F4"},
           Input{"cut", cut, false, nullptr},
       }) {
    TempDir dir;
    const std::string file = std::string(in.name) + (in.folder ? "" : ".mid");
    if (in.folder)
      ::mkdir(dir.file(file).c_str(), 0777);
    else
      writefile(dir.file(file), in.bytes);
    const CliRun convert = cli(dir.path(), "--root out " + file);
    std::string reason = in.reason ? in.reason : "";
    if (in.folder) {
      EXPECT_EQ(convert.status, 2);
      EXPECT_EQ(convert.err.substr(0, convert.err.find('\n')),
                "quavora-cli: " + file + ": is a folder; give -r to convert what is inside");
    } else {
      EXPECT_EQ(convert.status, 1) << in.name;
      const std::string head = "quavora-cli: " + file + ": failed: ";
      ASSERT_EQ(convert.err.rfind(head, 0), 0u) << convert.err;
      if (!in.reason) reason = convert.err.substr(head.size(), convert.err.find('\n') - head.size());
      EXPECT_EQ(convert.err, head + reason + "\n") << in.name;
      const CliRun check = cli(dir.path(), "--check --root out " + file);
      EXPECT_EQ(check.err, "quavora-cli: " + file + ": would fail: " + reason + "\n") << in.name;
    }
    const CliRun copy = cli(dir.path(), "copy " + file + " copied.mid");
    EXPECT_EQ(copy.status, 1) << in.name;
    EXPECT_EQ(copy.err, "quavora-cli: " + file + ": failed: " + reason + "\n") << in.name;
    const CliRun info = cli(dir.path(), "info " + file);
    EXPECT_EQ(info.status, 1) << in.name;
    if (in.folder)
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
  EXPECT_EQ(info.out, "");
  const CliRun copy = cli(dir.path(), "--quiet copy one.mid two.mid");
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.out, "");
  EXPECT_TRUE(exists(dir.file("two.mid")));
  EXPECT_EQ(cli(dir.path(), "copy -q one.mid three.mid").out, "");
  EXPECT_EQ(cli(dir.path(), "info --quiet --json one.mid").out, "");
  for (const char* args : {"--root out info one.mid", "-j 2 info one.mid", "-r copy one.mid x.mid", "-qj2 info one.mid"}) {
    const CliRun r = cli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find(" is not taken; only -q may come first"), std::string::npos) << args << r.err;
  }
  EXPECT_FALSE(exists(dir.file("out")));
  // A word that only stands where an option's argument goes is that argument.
  const CliRun root = cli(dir.path(), "--root info one.mid");
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_TRUE(exists(dir.file("info/FORMAT0/one.mid")));
}

TEST(Cli, TheRootIsMadeButNotTheTreeAboveIt) {
  TempDir dir;
  writefile(dir.file("one.mid"), smf(1, 96, {notes}));
  const CliRun deep = cli(dir.path(), "--root missing/deep/root one.mid");
  EXPECT_EQ(deep.status, 1);
  EXPECT_EQ(deep.err, "quavora-cli: no such folder: missing/deep\n");
  EXPECT_FALSE(exists(dir.file("missing")));
  const CliRun check = cli(dir.path(), "--check --root missing/deep/root one.mid");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.err, deep.err);
  const CliRun fresh = cli(dir.path(), "--root fresh one.mid");
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_TRUE(exists(dir.file("fresh/FORMAT0/one.mid")));
}

TEST(Cli, TheGeneratorOfLargeFilesHasHelp) {
  TempDir dir;
  const std::string gen = "'" + testpaths::binary("bench/quavora-gen") + "'";
  std::FILE* p = ::popen((gen + " --help 2>&1").c_str(), "r");
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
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
  EXPECT_EQ(readfile(dir.file("here/merged.mid")), readfile(dir.file("kept/FORMAT0/long.mid")));
  EXPECT_EQ(dir.list("here"), (std::vector<std::string>{"merged.mid"}));  // no temporary file left
  // Relative to where the command runs, also for a file in another folder.
  ::mkdir(dir.file("in").c_str(), 0777);
  writefile(dir.file("in/zero.mid"), smf(0, 96, {notes}));
  EXPECT_EQ(cli(dir.path(), "-o split.mid in/zero.mid").status, 0);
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
  EXPECT_EQ(dir.list(""), (std::vector<std::string>{".stderr", "bad.mid", "out.mid", "song.mid"}));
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
    EXPECT_EQ(r.err, "quavora-cli: song.mid: failed: the output " + dir.file(to) + " is a folder, not a file name\n");
  }
  EXPECT_EQ(dir.list("folder"), std::vector<std::string>());
  for (const char* args : {"-o x.mid song.mid bad.mid", "-r -o x.mid song.mid", "-o x.mid"}) {
    const CliRun r = cli(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
  EXPECT_FALSE(exists(dir.file("x.mid")));
}

}  // namespace

namespace {

// What the bash completion offers in `dir` for the word after `previous`
// (an option) on the command line, one per line, sorted.
std::string completions(const TempDir& dir, const std::string& previous) {
  const std::string script =
      "source /usr/share/bash-completion/bash_completion; source '" + testpaths::source("app/cli/quavora-cli.bash") +
      "'; COMP_WORDS=(quavora-cli " + previous + " ''); COMP_CWORD=2; COMP_LINE='quavora-cli " + previous +
      " '; COMP_POINT=${#COMP_LINE}; _quavora_cli quavora-cli '' " + previous +
      "; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
  writefile(dir.file("complete.sh"), Bytes(script.begin(), script.end()));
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
  const std::vector<std::string> names = {"a.mid", "b.MIDI", "c.Kar", "d.rmi", "e.Smf", "f.txt", "g.MiD", "h.smfx"};
  for (const std::string& n : names) writefile(dir.file(n), Bytes{1});
  ::mkdir(dir.file("sub").c_str(), 0777);
  const std::string out = completions(dir, "-r");
  EXPECT_EQ(completions(dir, "--to"), "0\n1\n");
  std::string want;
  for (const std::string& n : {"a.mid", "b.MIDI", "c.Kar", "d.rmi", "e.Smf", "g.MiD", "sub"}) {
    EXPECT_TRUE(n == "sub" || quavora::ismidiname(n)) << n;
    want += n + "\n";
  }
  for (const std::string& n : names)
    if (want.find(n + "\n") == std::string::npos) EXPECT_FALSE(quavora::ismidiname(n)) << n;
  EXPECT_EQ(out, want);
}

}  // namespace
