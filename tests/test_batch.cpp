// Whole collections at once: folders, several files at a time, the report in
// order, a clean stop, stale temporary files, and the check that writes
// nothing. The program runs as a user runs it, on real files on disk.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "convertjob.h"
#include "fixtures.h"
#include "options.h"
#include "paths.h"
#include "pool.h"
#include "progress.h"

namespace fs = std::filesystem;

namespace {

using clirun::cli;
using clirun::CliProcess;
using clirun::CliRun;
using quavora::Outcome;

const Bytes eot = {0x00, 0xFF, 0x2F, 0x00};
const Bytes notes = Bytes{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40} + eot;
const Bytes format1 = smf(1, 96, {notes, notes});
const Bytes format0 = smf(0, 96, {notes});
const Bytes format2 = smf(2, 96, {notes});
const Bytes damaged = smf(1, 96, {Bytes{0x00, 0xF4}});
const std::string older = "an older output of the same name\n";

// A format 0 file of about `bytes` bytes with notes on all 16 channels: its
// split reads it 17 times, so it takes a while.
Bytes spread(std::size_t bytes) {
  Bytes body;
  body.reserve(bytes + 8);
  for (int i = 0; body.size() < bytes; ++i) {
    const unsigned char ch = static_cast<unsigned char>(i % 16);
    body.insert(body.end(), {0x01, static_cast<unsigned char>(0x90 | ch), 0x3C, 0x40, 0x01,
                             static_cast<unsigned char>(0x80 | ch), 0x3C, 0x40});
  }
  return smf(0, 96, {body + eot});
}

void mkdirs(const std::string& path) { fs::create_directories(path); }

// Every file below `dir` by its path relative to it, with its bytes.
std::vector<std::pair<std::string, Bytes>> tree(const std::string& dir) {
  std::vector<std::pair<std::string, Bytes>> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) files.emplace_back(fs::relative(it->path(), dir).string(), readfile(it->path()));
  std::sort(files.begin(), files.end());
  return files;
}

// The temporary files of a conversion anywhere below `dir`.
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
    if (it->path().filename().string().rfind(".quavora-", 0) == 0) found.push_back(it->path().string());
  return found;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// The lines of `text`.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  return out;
}

// The counts of a summary line ("1,204 converted, 12 left alone, 3 failed in
// 4.2 s", or the check's "would" form); false when `line` is none.
bool issummary(const std::string& line, int* counts = nullptr) {
  static const char* const forms[] = {"%[0-9,] converted, %[0-9,] left alone, %[0-9,] failed in %*d.%*1d s%n",
                                      "%[0-9,] would be converted, %[0-9,] would be left alone, %[0-9,] would fail in "
                                      "%*d.%*1d s%n"};
  for (const char* form : forms) {
    char n[3][32];
    int used = -1;
    if (std::sscanf(line.c_str(), form, n[0], n[1], n[2], &used) == 3 && used == static_cast<int>(line.size())) {
      for (int i = 0; counts && i < 3; ++i) counts[i] = std::stoi(replaced(n[i], ",", ""));
      return true;
    }
  }
  return false;
}

// `err` without its last line, which must be a summary.
std::string withoutsummary(const std::string& err) {
  std::vector<std::string> ls = lines(err);
  EXPECT_FALSE(ls.empty());
  if (ls.empty()) return err;
  EXPECT_TRUE(issummary(ls.back())) << ls.back();
  ls.pop_back();
  std::string rest;
  for (const std::string& l : ls) rest += l + "\n";
  return rest;
}

// A collection of every kind: converted both ways, left alone, failed, in
// nested folders, with the same title in two folders.
void collection(const TempDir& dir) {
  mkdirs(dir.file("in/a/deep"));
  mkdirs(dir.file("in/b"));
  writefile(dir.file("in/one.mid"), format1);
  writefile(dir.file("in/a/song.mid"), format1);
  writefile(dir.file("in/b/song.mid"), format0);
  writefile(dir.file("in/a/deep/Tune.KAR"), format0);
  writefile(dir.file("in/a/other.mid"), format2);
  writefile(dir.file("in/b/broken.midi"), damaged);
  writefile(dir.file("in/b/notes.txt"), format1);  // not a MIDI name: not taken
  const std::vector<std::string> shipped = convertjob::shippedfiles();
  for (std::size_t i = 0; i < shipped.size() && i < 12; ++i)
    writefile(dir.file("in/b/shipped" + std::to_string(i) + ".mid"), readfile(shipped[i]));
}

// What a shell command prints, run in `dir`.
std::string shellout(const std::string& dir, const std::string& command) {
  std::FILE* p = ::popen(("cd '" + dir + "' && " + command).c_str(), "r");
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(Batch, FolderOutputsMirrorTheirPlaceSoEqualTitlesDoNotCollide) {
  TempDir dir;
  collection(dir);
  const CliRun r = cli(dir.path(), "--root out -r in");
  EXPECT_EQ(r.status, 1) << r.err;  // broken.midi
  const std::string out = dir.file("out");
  EXPECT_EQ(readfile(out + "/FORMAT0/a/song.mid").empty(), false);
  EXPECT_EQ(readfile(out + "/FORMAT1/b/song.mid").empty(), false);
  EXPECT_TRUE(exists(out + "/FORMAT0/one.mid"));
  EXPECT_TRUE(exists(out + "/FORMAT1/a/deep/Tune.KAR"));
  EXPECT_FALSE(exists(out + "/FORMAT0/b/notes.txt"));
  EXPECT_NE(r.out.find("in/a/song.mid: converted: " + out + "/FORMAT0/a/song.mid\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("in/a/other.mid: left alone: format 2"), std::string::npos);
  EXPECT_NE(r.err.find("quavora-cli: in/b/broken.midi: failed: track 1, byte offset 23: undefined status byte F4\n"),
            std::string::npos);
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST(Batch, AFolderWithoutRecursiveIsAUsageErrorWithAHint) {
  TempDir dir;
  collection(dir);
  writefile(dir.file("first.mid"), format1);
  const CliRun r = cli(dir.path(), "--root out first.mid in");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quavora-cli: in: is a folder; give -r to convert what is inside\n"
                   "Try 'quavora-cli --help' for more information.\n");
  EXPECT_TRUE(r.out.empty());
  EXPECT_FALSE(exists(dir.file("out")));  // nothing is converted before the arguments are understood
}

// Two plain files of one title and direction would write one output: the
// later one fails before anything is written, naming both, whatever the
// number of jobs; the earlier one's output stays.
TEST(Batch, TwoFilesOfOneTitleFailTheSecondAndKeepTheFirst) {
  for (const char* jobs : {"-j 1", "-j 8"}) {
    TempDir dir;
    mkdirs(dir.file("x"));
    mkdirs(dir.file("y"));
    writefile(dir.file("x/song.mid"), smf(1, 96, {notes}));
    writefile(dir.file("y/song.mid"), format1);
    writefile(dir.file("z.mid"), format1);
    const CliRun r = cli(dir.path(), std::string(jobs) + " --root out x/song.mid z.mid y/song.mid");
    const std::string output = dir.file("out/FORMAT0/song.mid");
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_EQ(withoutsummary(r.err), "quavora-cli: y/song.mid: failed: same output as x/song.mid: " + output + "\n")
        << jobs;
    EXPECT_EQ(lines(r.err).back().substr(0, 36), "2 converted, 0 left alone, 1 failed ") << jobs;
    convertjob::Job job;
    const Outcome o = job.convert("song.mid", smf(1, 96, {notes}));
    ASSERT_EQ(o.kind, Outcome::converted);
    EXPECT_EQ(readfile(output), job.result("FORMAT0", "song.mid")) << jobs;
  }
}

// The report and every output are the same with one job and with many, and
// so is the exit status with one failing file among many.
TEST(Batch, ManyJobsGiveTheSameReportAndOutputsAsOne) {
  TempDir dir;
  collection(dir);
  for (int i = 0; i < 24; ++i) writefile(dir.file("in/a/many" + std::to_string(i) + ".mid"), i % 2 ? format1 : format0);
  const CliRun one = cli(dir.path(), "-j 1 --root one -r in");
  const CliRun many = cli(dir.path(), "-j 7 --root many -r in");
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(many.status, 1);
  EXPECT_EQ(replaced(many.out, dir.file("many"), "ROOT"), replaced(one.out, dir.file("one"), "ROOT"));
  EXPECT_EQ(withoutsummary(many.err), withoutsummary(one.err));
  const std::size_t converted = 28 + std::min<std::size_t>(12, convertjob::shippedfiles().size());
  EXPECT_EQ(lines(one.err).back().rfind(std::to_string(converted) + " converted, 1 left alone, 1 failed in ", 0), 0u)
      << one.err;
  EXPECT_EQ(tree(dir.file("many")), tree(dir.file("one")));
  EXPECT_EQ(tree(dir.file("one")).size(), converted);
}

TEST(Batch, OneFailingFileAmongManyFailsTheRunAndNoOther) {
  TempDir dir;
  std::string args = "-j 4 --root out";
  for (int i = 0; i < 20; ++i) {
    const std::string name = "f" + std::to_string(i) + ".mid";
    writefile(dir.file(name), i == 13 ? damaged : format1);
    args += " " + name;
  }
  const CliRun r = cli(dir.path(), args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutsummary(r.err), "quavora-cli: f13.mid: failed: track 1, byte offset 23: undefined status byte F4\n");
  EXPECT_EQ(lines(r.err).back().substr(0, 36), "19 converted, 0 left alone, 1 failed");
  EXPECT_EQ(dir.list("out/FORMAT0").size(), 19u);
}

struct Stop {
  const char* name;
  int signal;
  bool group;  // sent to the whole process group, as a terminal sends Ctrl-C
  const char* said;
};

class StopMidway : public ::testing::TestWithParam<Stop> {};

// A large batch stopped in the middle: no temporary file is left, no half
// file written, the files not finished keep their older outputs, and the
// summary so far is printed.
TEST_P(StopMidway, LeavesNoTemporaryFileAndKeepsOlderOutputs) {
  TempDir dir;
  mkdirs(dir.file("in/sub"));
  mkdirs(dir.file("out/FORMAT1/sub"));
  const Bytes big = spread(600 * 1000);
  const int files = 60;
  for (int i = 0; i < files; ++i) {
    const std::string name = "sub/s" + std::to_string(i) + ".mid";
    writefile(dir.file("in/" + name), big);
    writefile(dir.file("out/FORMAT1/" + name), Bytes(older.begin(), older.end()));
  }
  convertjob::Job job;
  ASSERT_EQ(job.convert("ref.mid", big).kind, Outcome::converted);
  const Bytes want = job.result("FORMAT1", "ref.mid");

  CliProcess run(dir.path(), {"-j", "3", "--root", "out", "-r", "in"});
  // Until three files are reported and a conversion is at work.
  for (int waited = 0;; ++waited) {
    const Bytes out = readfile(dir.file(".stdout"));
    const auto reported = std::count(out.begin(), out.end(), '\n');  // one line per file
    if (reported >= 3 && !temporaries(dir.file("out")).empty()) break;
    ASSERT_LT(waited, 6000) << "the batch never got going";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::kill(GetParam().group ? -run.pid() : run.pid(), GetParam().signal), 0);
  const CliRun r = run.wait();

  EXPECT_EQ(r.status, 128 + GetParam().signal);
  EXPECT_EQ(temporaries(dir.file("out")), std::vector<std::string>());
  const std::vector<std::string> said = lines(r.err);
  ASSERT_EQ(said.size(), 2u) << r.err;
  const std::string stopped = std::string("quavora-cli: stopped by ") + GetParam().said + "; ";
  int notdone = -1, counts[3] = {-1, -1, -1}, used = -1;
  ASSERT_EQ(said[0].rfind(stopped, 0), 0u) << r.err;
  ASSERT_EQ(std::sscanf(said[0].c_str() + stopped.size(), "%d of 60 files not done%n", &notdone, &used), 1) << r.err;
  EXPECT_EQ(used, static_cast<int>(said[0].size() - stopped.size())) << r.err;
  ASSERT_TRUE(issummary(said[1], counts)) << r.err;
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(counts[2], 0);
  const int converted = counts[0];
  EXPECT_GT(notdone, 0);
  EXPECT_EQ(notdone + converted, files);
  // Every file reported is complete; every other one is untouched or, when
  // it was finished just as the signal came, complete too.
  int reported = 0;
  for (int i = 0; i < files; ++i) {
    const std::string name = "sub/s" + std::to_string(i) + ".mid";
    const Bytes got = readfile(dir.file("out/FORMAT1/" + name));
    if (r.out.find("in/" + name + ": converted: ") != std::string::npos) {
      ++reported;
      EXPECT_EQ(got, want) << name;
    } else {
      EXPECT_TRUE(got == want || got == Bytes(older.begin(), older.end())) << name;
    }
  }
  EXPECT_EQ(reported, converted);
}

INSTANTIATE_TEST_SUITE_P(Batch, StopMidway,
                         ::testing::Values(Stop{"InterruptFromTheTerminal", SIGINT, true, "SIGINT"},
                                           Stop{"TerminateSentToTheProgram", SIGTERM, false, "SIGTERM"},
                                           Stop{"HangUp", SIGHUP, false, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

// The program killed outright cannot clean up, but its workers notice and
// remove their temporary files; older outputs stay.
TEST(Batch, WorkersOfAKilledProgramLeaveNoTemporaryFile) {
  TempDir dir;
  mkdirs(dir.file("in"));
  mkdirs(dir.file("out/FORMAT1"));
  for (int i = 0; i < 8; ++i) {
    writefile(dir.file("in/s" + std::to_string(i) + ".mid"), spread(4 * 1000 * 1000));
    writefile(dir.file("out/FORMAT1/s" + std::to_string(i) + ".mid"), Bytes(older.begin(), older.end()));
  }
  CliProcess run(dir.path(), {"-j", "4", "--root", "out", "-r", "in"});
  for (int waited = 0; temporaries(dir.file("out")).size() < 2; ++waited) {
    ASSERT_LT(waited, 6000) << "the batch never got going";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
  EXPECT_EQ(run.wait().status, -1);
  for (int waited = 0; !temporaries(dir.file("out")).empty(); ++waited) {
    ASSERT_LT(waited, 6000) << "a temporary file stays: " << temporaries(dir.file("out"))[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 8; ++i) {
    const Bytes got = readfile(dir.file("out/FORMAT1/s" + std::to_string(i) + ".mid"));
    EXPECT_TRUE(got == Bytes(older.begin(), older.end()) || (got.size() > 14 && got[9] == 1)) << i;
  }
}

// When the reader of the report goes away (`| head -1`), the program ends as
// it always did, by SIGPIPE, and leaves no temporary file behind.
TEST(Batch, AReportReaderThatGoesAwayLeavesNoTemporaryFile) {
  TempDir dir;
  mkdirs(dir.file("in"));
  for (int i = 0; i < 30; ++i) writefile(dir.file("in/s" + std::to_string(i) + ".mid"), spread(300 * 1000));
  const std::string program = "'" + testpaths::binary("app/quavora-cli") + "'";
  shellout(dir.path(), "{ " + program + " -j 4 --root out -r in; echo $? >status; } | head -1");
  EXPECT_EQ(readfile(dir.file("status")), (Bytes{'1', '4', '1', '\n'}));  // 128 + SIGPIPE
  for (int waited = 0; !temporaries(dir.file("out")).empty(); ++waited) {
    ASSERT_LT(waited, 6000) << "a temporary file stays: " << temporaries(dir.file("out"))[0];
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct Crash {
  const char* name;
  int signal;
  const char* said;
};

class ChildEnds : public ::testing::TestWithParam<Crash> {};

// A child that dies in the middle of a file costs that file only; the
// temporary file it could not remove is removed for it.
TEST_P(ChildEnds, AbnormallyCostsOnlyItsFile) {
  TempDir dir;
  writefile(dir.file("big.mid"), spread(8 * 1000 * 1000));
  mkdirs(dir.file("out/FORMAT1"));
  writefile(dir.file("out/FORMAT1/big.mid"), Bytes(older.begin(), older.end()));
  for (const char* small : {"a.mid", "b.mid", "c.mid"}) writefile(dir.file(small), format1);
  CliProcess run(dir.path(), {"-j", "1", "--root", "out", "big.mid", "a.mid", "b.mid", "c.mid"});
  // With one job, the one child while big.mid's temporary file exists is its.
  std::vector<pid_t> kids;
  for (int waited = 0; kids.size() != 1 || temporaries(dir.file("out/FORMAT1")).empty(); ++waited) {
    ASSERT_LT(waited, 6000) << "the conversion never got going";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kids = run.children();
  }
  ASSERT_EQ(::kill(kids[0], GetParam().signal), 0);
  const CliRun r = run.wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutsummary(r.err),
            std::string("quavora-cli: big.mid: failed: the conversion ended abnormally: ") + GetParam().said + "\n");
  EXPECT_EQ(temporaries(dir.file("out")), std::vector<std::string>());
  EXPECT_EQ(readfile(dir.file("out/FORMAT1/big.mid")), Bytes(older.begin(), older.end()));
  EXPECT_EQ(dir.list("out/FORMAT0"), (std::vector<std::string>{"a.mid", "b.mid", "c.mid"}));
}

INSTANTIATE_TEST_SUITE_P(Batch, ChildEnds,
                         ::testing::Values(Crash{"Killed", SIGKILL, "Killed"},
                                           // as a failed assertion ends it (SIGSEGV the sanitizers take over)
                                           Crash{"Aborted", SIGABRT, "Aborted"}),
                         [](const ::testing::TestParamInfo<Crash>& info) { return std::string(info.param.name); });

// Temporary files that a killed run left in the folders a run writes to are
// removed, with a word; a live one (its writer holds its lock) and anything
// else are kept, and so are folders the run does not write to.
TEST(Batch, StaleTemporaryFilesAreRemovedAndSaidSo) {
  TempDir dir;
  mkdirs(dir.file("in/sub"));
  writefile(dir.file("in/top.mid"), format1);
  writefile(dir.file("in/sub/low.mid"), format1);
  const std::string f0 = dir.file("out/FORMAT0");
  mkdirs(f0 + "/sub");
  mkdirs(f0 + "/elsewhere");
  for (const std::string& name : {f0 + "/.quavora-Ab12Cd", f0 + "/sub/.quavora-zz99yy", f0 + "/.quavora-held01",
                                  f0 + "/.quavora-toolong1", f0 + "/.quavora-", f0 + "/notes.txt",
                                  f0 + "/elsewhere/.quavora-QQ11qq"})
    writefile(name, Bytes{1, 2, 3});
  const int held = ::open((f0 + "/.quavora-held01").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as a writer of another run at work holds it
  const CliRun r = cli(dir.path(), "--root out -r in");
  ::close(held);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(withoutsummary(r.err),
            "quavora-cli: removed 1 temporary file left in " + f0 + " by a run that was killed\n"
            "quavora-cli: removed 1 temporary file left in " + f0 + "/sub by a run that was killed\n");
  EXPECT_EQ(dir.list("out/FORMAT0"), (std::vector<std::string>{".quavora-", ".quavora-held01", ".quavora-toolong1",
                                                               "elsewhere", "notes.txt", "sub", "top.mid"}));
  EXPECT_EQ(dir.list("out/FORMAT0/sub"), (std::vector<std::string>{"low.mid"}));
  EXPECT_EQ(dir.list("out/FORMAT0/elsewhere"), (std::vector<std::string>{".quavora-QQ11qq"}));
}

// --check writes nothing, and says for each file what a real run then does.
TEST(Batch, CheckWritesNothingAndForeseesTheRealRun) {
  TempDir dir;
  collection(dir);
  const CliRun check = cli(dir.path(), "--check --root out -r in");
  EXPECT_FALSE(exists(dir.file("out")));
  const CliRun real = cli(dir.path(), "--root out -r in");
  EXPECT_EQ(check.status, real.status);
  // The real run's report, without its notices, is the check's without "would".
  std::string realreport;
  for (const std::string& l : lines(real.out))
    if (l.rfind("Quavora ", 0) != 0) realreport += l + "\n";
  EXPECT_EQ(replaced(replaced(check.out, ": would be converted: ", ": converted: "), ": would be left alone: ",
                     ": left alone: "),
            realreport);
  EXPECT_EQ(replaced(withoutsummary(check.err), ": would fail: ", ": failed: "), withoutsummary(real.err));
  EXPECT_NE(check.out.find("in/one.mid: would be converted: " + dir.file("out") + "/FORMAT0/one.mid\n"),
            std::string::npos);
  EXPECT_NE(lines(check.err).back().find(" would be converted, 1 would be left alone, 1 would fail in "),
            std::string::npos);
}

// Where no output could be made, the check says so as the run does.
TEST(Batch, CheckForeseesAnOutputFolderThatCannotBeMade) {
  TempDir dir;
  writefile(dir.file("song.mid"), format1);
  writefile(dir.file("out"), Bytes{1});  // a file where the root folder would be
  const CliRun check = cli(dir.path(), "--check --root out song.mid");
  const CliRun real = cli(dir.path(), "--root out song.mid");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(real.status, 1);
  EXPECT_EQ(real.err, "quavora-cli: song.mid: failed: cannot make the output directory " + dir.file("out") +
                          ": Not a directory\n");
  EXPECT_EQ(replaced(check.err, ": would fail: ", ": failed: "), real.err);
}

// A run over the folder that holds its own outputs does not convert them again.
TEST(Batch, AFolderHoldingTheOutputsDoesNotConvertThemAgain) {
  TempDir dir;
  writefile(dir.file("one.mid"), format1);
  const CliRun first = cli(dir.path(), "--root . -r .");
  EXPECT_EQ(first.status, 0) << first.err;
  const CliRun second = cli(dir.path(), "--root . -r .");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(dir.list("FORMAT0"), (std::vector<std::string>{"one.mid"}));
  EXPECT_FALSE(exists(dir.file("FORMAT1")));
}

// The status line appears on a terminal only, and not with -q; the report
// and the summary are the same either way.
TEST(Batch, TheStatusLineIsForATerminalOnly) {
  TempDir dir;
  collection(dir);
  for (int i = 0; i < 20; ++i) writefile(dir.file("in/many" + std::to_string(i) + ".mid"), spread(100 * 1000));
  const std::string program = "'" + testpaths::binary("app/quavora-cli") + "'";
  // script(1) gives the program a terminal and copies what it writes there.
  const std::string onterminal =
      shellout(dir.path(), "script -q -e -c \"" + program + " -j 2 --root t -r in >/dev/null\" /dev/null </dev/null");
  EXPECT_NE(onterminal.find("\r"), std::string::npos) << onterminal;
  const std::size_t files = onterminal.find("/38 files  ");
  ASSERT_NE(files, std::string::npos) << onterminal;
  EXPECT_EQ(onterminal.find_last_not_of("0123456789", files - 1), onterminal.rfind('\r', files)) << onterminal;
  EXPECT_NE(onterminal.find(" MB", files), std::string::npos);
  EXPECT_NE(onterminal.find(" converted, 1 left alone, 1 failed in "), std::string::npos) << onterminal;
  const std::string quiet =
      shellout(dir.path(), "script -q -e -c \"" + program + " -q --root q -r in >/dev/null\" /dev/null </dev/null");
  EXPECT_EQ(quiet.find(" files  "), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find(" converted, "), std::string::npos) << quiet;
  const CliRun piped = cli(dir.path(), "--root p -r in");
  EXPECT_EQ(piped.err.find('\r'), std::string::npos);
  EXPECT_EQ(piped.err.find(" files  "), std::string::npos);
}

// --- Where the outputs of one run go ----------------------------------------------

// A file of a walk case: its path and whether it is format 1 (merged to
// FORMAT0) or format 0 (split to FORMAT1).
struct Put {
  const char* path;
  bool merged;
};

struct WalkCase {
  const char* name;
  std::vector<Put> files;
  const char* args;  // after --root ROOT
  const char* root;
  int status;
  std::vector<std::string> outputs;  // every file below the root afterwards
  std::vector<std::string> said;     // lines of standard error, ROOT for the root's full path
};

class Walks : public ::testing::TestWithParam<WalkCase> {};

// Each output keeps a place of its own, or the file that would take another's
// fails before anything is written, naming both, and fails the run.
TEST_P(Walks, OutputsAndExitStatus) {
  const WalkCase& c = GetParam();
  TempDir dir;
  for (const Put& f : c.files) {
    mkdirs(fs::path(dir.file(f.path)).parent_path().string());
    writefile(dir.file(f.path), f.merged ? format1 : format0);
  }
  const CliRun r = cli(dir.path(), std::string("-j 3 --root ") + c.root + " " + c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  std::vector<std::string> outputs;
  for (const auto& [path, bytes] : tree(dir.file(c.root))) outputs.push_back(path);
  EXPECT_EQ(outputs, c.outputs);
  std::vector<std::string> said = lines(r.err);
  if (!said.empty() && issummary(said.back())) said.pop_back();
  std::vector<std::string> want;
  for (const std::string& l : c.said) want.push_back(replaced(l, "ROOT", dir.file(c.root)));
  EXPECT_EQ(said, want);
  // Every output that was written is the conversion of its own input.
  for (const std::string& l : lines(r.out)) {
    const std::size_t at = l.find(": converted: ");
    ASSERT_NE(at, std::string::npos) << l;
    EXPECT_EQ(readfile(l.substr(at + 13)).size() > 14, true) << l;
    EXPECT_EQ(readfile(l.substr(at + 13))[9], readfile(dir.file(l.substr(0, at)))[9] == 1 ? 0 : 1) << l;
  }
}

const std::vector<Put> twofolders = {{"A/x.mid", true}, {"A/sub/y.mid", false}, {"B/x.mid", true}, {"z.mid", true}};

INSTANTIATE_TEST_SUITE_P(
    Batch, Walks,
    ::testing::Values(
        WalkCase{"OneFolderKeepsItsPlacesAtTheTop", twofolders, "-r A", "out", 0,
                 {"FORMAT0/x.mid", "FORMAT1/sub/y.mid"}, {}},
        WalkCase{"SeveralFoldersEachUnderItsOwnName", twofolders, "-r A B", "out", 0,
                 {"FORMAT0/A/x.mid", "FORMAT0/B/x.mid", "FORMAT1/A/sub/y.mid"}, {}},
        WalkCase{"FoldersAndFilesMixed", twofolders, "-r z.mid A/ B/.", "out", 0,
                 {"FORMAT0/A/x.mid", "FORMAT0/B/x.mid", "FORMAT0/z.mid", "FORMAT1/A/sub/y.mid"}, {}},
        WalkCase{"TwoFoldersOfOneNameCollide",
                 {{"one/Music/x.mid", true}, {"one/Music/y.mid", true}, {"two/Music/x.mid", true},
                  {"two/Music/w.mid", false}},
                 "-r one/Music two/Music", "out", 1,
                 {"FORMAT0/Music/x.mid", "FORMAT0/Music/y.mid", "FORMAT1/Music/w.mid"},
                 {"quavora-cli: two/Music/x.mid: failed: same output as one/Music/x.mid: ROOT/FORMAT0/Music/x.mid"}},
        WalkCase{"AFileAndAFolderFileCollide", {{"x.mid", true}, {"A/x.mid", true}, {"B/x.mid", false}},
                 "-r A/x.mid B x.mid", "out", 1, {"FORMAT0/x.mid", "FORMAT1/B/x.mid"},
                 {"quavora-cli: x.mid: failed: same output as A/x.mid: ROOT/FORMAT0/x.mid"}},
        WalkCase{"FilesNamedOneByOneCollide", {{"p/x.mid", true}, {"q/x.mid", true}}, "p/x.mid q/x.mid", "out", 1,
                 {"FORMAT0/x.mid"}, {"quavora-cli: q/x.mid: failed: same output as p/x.mid: ROOT/FORMAT0/x.mid"}},
        WalkCase{"OneTitleInTwoDirectionsIsNoCollision", {{"p/x.mid", true}, {"q/x.mid", false}}, "p/x.mid q/x.mid",
                 "out", 0, {"FORMAT0/x.mid", "FORMAT1/x.mid"}, {}},
        WalkCase{"OneFileNamedTwiceIsNoCollision", {{"x.mid", true}}, "x.mid ./x.mid", "out", 0, {"FORMAT0/x.mid"},
                 {}},
        WalkCase{"TheRootsOwnOutputFoldersAreSkippedAndSaidSo",
                 {{"A/x.mid", true}, {"A/FORMAT0/old.mid", false}, {"A/FORMAT1/older.mid", true}}, "-r A", "A", 0,
                 {"FORMAT0/old.mid", "FORMAT0/x.mid", "FORMAT1/older.mid", "x.mid"},
                 {"quavora-cli: A: skipped the output folders FORMAT0/ and FORMAT1/ inside the folder walked"}},
        WalkCase{"AFolderOfOnlyOutputsSaysSoAndNotThatItIsEmpty", {{"A/FORMAT0/old.mid", false}}, "-r A", "A", 0,
                 {"FORMAT0/old.mid"},
                 {"quavora-cli: A: skipped the output folder FORMAT0/ inside the folder walked"}},
        WalkCase{"AFolderWithoutMidiFiles", {{"A/notes.txt", true}}, "-r A", "out", 0, {},
                 {"quavora-cli: A: no MIDI file in this folder or below it"}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// A folder of the walk that cannot be read fails the run, and the summary
// counts it, so that an exit status of 1 never comes with "0 failed" alone.
TEST(Batch, AnUnreadableFolderIsCountedInTheSummary) {
  TempDir dir;
  mkdirs(dir.file("in/locked"));
  writefile(dir.file("in/one.mid"), format1);
  // Root reads every folder: the program then runs as nobody (setpriv, of
  // util-linux), in a folder that nobody may write.
  const bool root = ::geteuid() == 0;
  const char* nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  if (root && cli(dir.path(), "--version", nobody).status != 0)
    GTEST_SKIP() << "nobody cannot run the program where it was built";
  if (root) {
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(dir.file("in").c_str(), 0755);
    ::chmod(dir.file("in/one.mid").c_str(), 0644);
  }
  ::chmod(dir.file("in/locked").c_str(), 0);
  const CliRun r = cli(dir.path(), "--root out -r in", root ? nobody : "");
  ::chmod(dir.file("in/locked").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.err).back().substr(0, 36), "1 converted, 0 left alone, 0 failed ") << r.err;
  EXPECT_NE(lines(r.err).back().find("; 1 folder could not be read"), std::string::npos) << r.err;
  EXPECT_EQ(lines(r.err).front(), "quavora-cli: cannot read in/locked: Permission denied");
  EXPECT_TRUE(exists(dir.file("out/FORMAT0/one.mid")));
}

// What a terminal shows: run under script(1), which gives the program a
// pseudo-terminal and copies what it writes there. The lines drawn between
// two carriage returns.
std::vector<std::string> drawn(const std::string& dir, const std::string& args) {
  const std::string program = "'" + testpaths::binary("app/quavora-cli") + "'";
  const std::string screen =
      shellout(dir, "script -q -e -c \"" + program + " " + args + " >/dev/null\" /dev/null </dev/null");
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t cr; (cr = screen.find('\r', at)) != std::string::npos; at = cr + 1)
    out.push_back(replaced(screen.substr(at, cr - at), "\033[K", ""));
  return out;
}

// Inside one large file the line moves with the conversion's own progress:
// bytes done of the file before it is finished, and its percentage.
TEST(Batch, TheStatusLineFollowsTheProgressInsideAFile) {
  TempDir dir;
  writefile(dir.file("big.mid"), spread(60 * 1000 * 1000));
  bool inside = false;
  for (const std::string& l : drawn(dir.path(), "--root out big.mid")) {
    double done = 0;
    int percent = -1, used = -1;
    if (std::sscanf(l.c_str(), "0/1 files  %lf/60.0 MB%n", &done, &used) == 1) {
      const std::size_t name = l.find("  big.mid ");
      ASSERT_NE(name, std::string::npos) << l;
      ASSERT_EQ(std::sscanf(l.c_str() + name, "  big.mid %d%%", &percent), 1) << l;
      // The bytes shown are the file's part done.
      EXPECT_NEAR(done, 60.0 * percent / 100, 0.61) << l;
      inside = inside || (percent > 0 && percent < 100 && done > 0);
    }
  }
  EXPECT_TRUE(inside) << "no line showed the file part done";
}

// With several workers the line names the largest file in work and how many
// more are, and counts the bytes done in every one of them.
TEST(Batch, TheStatusLineNamesTheLargestFileInWorkOfSeveral) {
  TempDir dir;
  writefile(dir.file("large.mid"), spread(40 * 1000 * 1000));
  writefile(dir.file("small.mid"), spread(30 * 1000 * 1000));
  bool both = false;
  for (const std::string& l : drawn(dir.path(), "-j 2 --root out small.mid large.mid")) {
    if (l.find("(+1 in work)") == std::string::npos) continue;
    EXPECT_NE(l.find("  large.mid "), std::string::npos) << l;
    double done = -1;
    ASSERT_EQ(std::sscanf(l.c_str(), "0/2 files  %lf/70.0 MB", &done), 1) << l;
    both = both || done > 0;
  }
  EXPECT_TRUE(both) << "no line showed two files in work with bytes done";
}

// --- The pieces ----------------------------------------------------------------

TEST(Batch, AnOutcomeTravelsWithEveryField) {
  Outcome o;
  o.kind = Outcome::leftalone;
  o.file = "in/a song.mid";
  o.output = "/out/FORMAT0/a song.mid";
  o.caption = "Quavora 1 to 0";
  o.text = "The converted Midi File is in the \\FORMAT0 directory";
  o.reason = std::string("with a zero \0 byte", 18);
  o.notes = {"carried 2 unknown chunks (XFIH, XFKM)", "", "third"};
  o.check = true;
  o.change = Outcome::merged;
  o.data = {0x4D, 0x54, 0x00, 0xFF};
  const std::string packed = quavora::packoutcome(o);
  Outcome back;
  ASSERT_TRUE(quavora::unpackoutcome(packed, back));
  EXPECT_EQ(back.kind, o.kind);
  EXPECT_EQ(back.file, o.file);
  EXPECT_EQ(back.output, o.output);
  EXPECT_EQ(back.caption, o.caption);
  EXPECT_EQ(back.text, o.text);
  EXPECT_EQ(back.reason, o.reason);
  EXPECT_EQ(back.notes, o.notes);
  EXPECT_EQ(back.check, o.check);
  EXPECT_EQ(back.change, o.change);
  EXPECT_EQ(back.data, o.data);
  for (std::size_t cut = 0; cut < packed.size(); ++cut)
    EXPECT_FALSE(quavora::unpackoutcome(packed.substr(0, cut), back)) << cut;
  EXPECT_FALSE(quavora::unpackoutcome(packed + "x", back));
}

TEST(Batch, SummaryAndStatusLineTexts) {
  EXPECT_EQ(quavora::grouped(0), "0");
  EXPECT_EQ(quavora::grouped(999), "999");
  EXPECT_EQ(quavora::grouped(1204), "1,204");
  EXPECT_EQ(quavora::grouped(1234567), "1,234,567");
  EXPECT_EQ(quavora::summary(1204, 12, 3, 4.2, false), "1,204 converted, 12 left alone, 3 failed in 4.2 s");
  EXPECT_EQ(quavora::summary(2, 0, 1, 0.04, true), "2 would be converted, 0 would be left alone, 1 would fail in 0.0 s");
  EXPECT_EQ(quavora::summary(3, 0, 0, 0.1, false, 1), "3 converted, 0 left alone, 0 failed in 0.1 s; 1 folder could not be read");
  EXPECT_EQ(quavora::statustext(37, 2000, 1200000, 42000000, 0, "a/SONG.MID 4%", 200),
            "37/2,000 files  1.2/42.0 MB  a/SONG.MID 4%");
  EXPECT_EQ(quavora::statustext(37, 2000, 10000000, 42000000, 5e6, "a/SONG.MID 4%", 200),
            "37/2,000 files  10.0/42.0 MB  5.0 MB/s  7 s left  a/SONG.MID 4%");
  EXPECT_EQ(quavora::statustext(37, 2000, 10000000, 42000000, 5e6, "a/SONG.MID", 20), "37/2,000 files  10.0");
}

struct Parse {
  std::vector<const char*> args;
  quavora::Parsed want;
  const char* error;  // for Parsed::usage
};

TEST(Batch, OptionsAreReadAsAUserWritesThem) {
  for (const Parse& c : {
           Parse{{"-r", "-j", "3", "--check", "a", "b"}, quavora::Parsed::run, ""},
           Parse{{"a", "-rqj2", "--", "-b"}, quavora::Parsed::run, ""},
           Parse{{"--jobs=5", "--recursive", "--root=/x", "a"}, quavora::Parsed::run, ""},
           Parse{{"-j", "0", "a"}, quavora::Parsed::usage, "-j takes 1 to 4096"},
           Parse{{"-j", "two", "a"}, quavora::Parsed::usage, "-j takes 1 to 4096"},
           Parse{{"-j", "4097", "a"}, quavora::Parsed::usage, "-j takes 1 to 4096"},
           Parse{{"-j", "4096", "a"}, quavora::Parsed::run, ""},
           Parse{{"a", "-j"}, quavora::Parsed::usage, "-j takes 1 to 4096"},
           Parse{{"-o", "x.mid", "a"}, quavora::Parsed::run, ""},
           Parse{{"-o", "x.mid", "a", "b"}, quavora::Parsed::usage, "-o writes one file, but 2 files are given"},
           Parse{{"-r", "-o", "x.mid", "a"}, quavora::Parsed::usage, "-o writes one file; it does not go with -r"},
           Parse{{"a", "-o"}, quavora::Parsed::usage, "-o needs an output file"},
           Parse{{"-V"}, quavora::Parsed::version, ""},
           Parse{{"a", "--root"}, quavora::Parsed::usage, "--root needs a directory"},
           Parse{{"--root=", "a"}, quavora::Parsed::usage, "--root needs a directory"},
           Parse{{"--frobnicate", "a"}, quavora::Parsed::usage, "unknown option '--frobnicate'"},
           Parse{{"-x", "a"}, quavora::Parsed::usage, "unknown option '-x'"},
           Parse{{"-r"}, quavora::Parsed::usage, "no file given"},
           Parse{{"a", "--help"}, quavora::Parsed::help, ""},
           Parse{{"--version"}, quavora::Parsed::version, ""},
       }) {
    std::vector<char*> argv{const_cast<char*>("quavora-cli")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    quavora::Options o;
    std::string error;
    const quavora::Parsed got = quavora::parseoptions(static_cast<int>(argv.size()) - 1, argv.data(), o, error);
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.want)) << c.args[0];
    if (c.want == quavora::Parsed::usage) {
      EXPECT_EQ(error, c.error) << c.args[0];
    }
  }
  std::vector<char*> argv{const_cast<char*>("quavora-cli"), const_cast<char*>("a"), const_cast<char*>("-rqj2"),
                          const_cast<char*>("--"), const_cast<char*>("-b"), nullptr};
  quavora::Options o;
  std::string error;
  ASSERT_EQ(quavora::parseoptions(5, argv.data(), o, error), quavora::Parsed::run);
  EXPECT_TRUE(o.recursive);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.jobs, 2);
  EXPECT_EQ(o.files, (std::vector<std::string>{"a", "-b"}));
}

}  // namespace
