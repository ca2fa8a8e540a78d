// SPDX-License-Identifier: MIT
// Whole collections at once: folders, several files at a time, the report in
// order, a clean stop, stale temporary files, and the check that writes
// nothing. The program runs as a user runs it, on real files on disk.
#include <sys/file.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <string>
#include <vector>

#include "batch.h"
#include "cli.h"
#include "convertjob.h"
#include "fixtures.h"
#include "hold.h"
#include "options.h"
#include "paths.h"
#include "pool.h"
#include "progress.h"

namespace fs = std::filesystem;

namespace {

using clirun::cli;
using clirun::CliProcess;
using clirun::CliRun;
using clirun::Hold;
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

// A shell command run in the background, in a process group of its own, its
// standard output going to a pipe the test reads; a run the test leaves
// behind (a failed check) is killed with its group.
class Shell {
 public:
  explicit Shell(const std::string& command) {
    int pipe[2];
    if (::pipe(pipe) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(pipe[1], 1);
      ::close(pipe[0]);
      ::close(pipe[1]);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // also here, so that the group exists for the destructor
    ::close(pipe[1]);
    out_ = pipe[0];
  }
  ~Shell() {
    closeoutput();
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  pid_t pid() const { return pid_; }
  // The end of the pipe to read, -1 once closed.
  int output() const { return out_; }
  void closeoutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }
  // Waits for the end of the shell; its wait status.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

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

// A folder among files fails only itself, with the hint; the files convert.
// Only folders and no -r is a usage error: nothing at all would be done.
TEST(Batch, AFolderWithoutRecursiveFailsOnlyItselfWithAHint) {
  TempDir dir;
  collection(dir);
  writefile(dir.file("first.mid"), format1);
  writefile(dir.file("last.mid"), format1);
  const CliRun r = cli(dir.path(), "--root out first.mid in last.mid");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(withoutsummary(r.err), "quavora-cli: in: failed: is a folder; give -r to convert what is inside\n");
  const std::string out = dir.file("out");
  EXPECT_EQ(r.out, "first.mid: converted: " + out + "/FORMAT0/first.mid\nlast.mid: converted: " + out +
                       "/FORMAT0/last.mid\n");
  const CliRun check = cli(dir.path(), "--check --root out first.mid in");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(withoutsummary(check.err), "quavora-cli: in: would fail: is a folder; give -r to convert what is inside\n");
  const CliRun folders = cli(dir.path(), "--root none in in/a");
  EXPECT_EQ(folders.status, 2);
  EXPECT_EQ(folders.err, "quavora-cli: in: is a folder; give -r to convert what is inside\n"
                         "Try 'quavora-cli --help' for more information.\n");
  EXPECT_TRUE(folders.out.empty());
  EXPECT_FALSE(exists(dir.file("none")));  // nothing is converted before the arguments are understood
}

// What a walk finds with a MIDI file's name that is no file to read is
// named and counted in the summary, not passed over in silence; nothing
// waits for a pipe's writer.
TEST(Batch, AWalkSaysWhatItSkipped) {
  TempDir dir;
  mkdirs(dir.file("in"));
  writefile(dir.file("in/a.mid"), format1);
  ASSERT_EQ(::mkfifo(dir.file("in/fifo.mid").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("gone.mid", dir.file("in/link.mid").c_str()), 0);
  ASSERT_EQ(::symlink("gone.mid", dir.file("in/notes.txt").c_str()), 0);  // no MIDI name: not taken
  const CliRun r = cli(dir.path(), "--root out -r in");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> said = lines(r.err);
  ASSERT_EQ(said.size(), 3u) << r.err;
  EXPECT_EQ(said[0], "quavora-cli: in/fifo.mid: skipped: a pipe");
  EXPECT_EQ(said[1], "quavora-cli: in/link.mid: skipped: a dangling link");
  const std::string tail = "; skipped 1 pipe and 1 dangling link";
  ASSERT_GT(said[2].size(), tail.size());
  EXPECT_EQ(said[2].substr(said[2].size() - tail.size()), tail) << said[2];
  EXPECT_TRUE(issummary(said[2].substr(0, said[2].size() - tail.size()))) << said[2];
  EXPECT_EQ(r.out, "in/a.mid: converted: " + dir.file("out/FORMAT0/a.mid") + "\n");
}

// A file named twice, by the same path or another, is converted and
// reported once.
TEST(Batch, AFileNamedTwiceIsConvertedOnce) {
  TempDir dir;
  writefile(dir.file("a.mid"), format1);
  writefile(dir.file("b.mid"), format0);
  ASSERT_EQ(::link(dir.file("a.mid").c_str(), dir.file("hard.mid").c_str()), 0);
  const CliRun r = cli(dir.path(), "--root out a.mid ./a.mid b.mid a.mid hard.mid");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a.mid: converted: " + dir.file("out/FORMAT0/a.mid") + "\nb.mid: converted: " +
                       dir.file("out/FORMAT1/b.mid") + "\n");
  int counts[3];
  ASSERT_TRUE(issummary(lines(r.err).back(), counts)) << r.err;
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(withoutsummary(r.err), "");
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

  Hold hold(dir.file(".hold"));
  CliProcess run(dir.path(), {"-j", "3", "--root", "out", "-r", "in"}, {hold.env()});
  // The three workers half way through their first files, let go; once they
  // are half way through their next, three files are done and three
  // conversions at work.
  std::vector<Hold::Held> first;
  for (int i = 0; i < 3; ++i) {
    first.push_back(hold.next());
    ASSERT_GT(first.back().pid, 0) << "the batch never got going";
  }
  for (const Hold::Held& h : first) hold.release(h);
  for (int i = 0; i < 3; ++i) ASSERT_GT(hold.next().pid, 0) << "the batch stopped after its first files";
  ASSERT_EQ(temporaries(dir.file("out")).size(), 3u);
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
  EXPECT_EQ(converted, 3);
  EXPECT_EQ(notdone, files - 3);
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
    writefile(dir.file("in/s" + std::to_string(i) + ".mid"), spread(1000 * 1000));
    writefile(dir.file("out/FORMAT1/s" + std::to_string(i) + ".mid"), Bytes(older.begin(), older.end()));
  }
  Hold hold(dir.file(".hold"));
  CliProcess run(dir.path(), {"-j", "4", "--root", "out", "-r", "in"}, {hold.env()});
  std::vector<Hold::Held> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(hold.next());
    ASSERT_GT(held.back().pid, 0) << "the batch never got going";
  }
  ASSERT_EQ(temporaries(dir.file("out")).size(), 4u);  // each worker half way through a file
  ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
  EXPECT_EQ(run.wait().status, -1);
  for (const Hold::Held& h : held) ASSERT_TRUE(Hold::ended(h.pid)) << "a worker outlived its program";
  EXPECT_EQ(temporaries(dir.file("out")), std::vector<std::string>());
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
  Hold hold(dir.file(".hold"));
  const std::string program = "'" + testpaths::binary("app/quavora-cli") + "'";
  const std::string command = "cd '" + dir.path() + "' && { " + hold.env() + " " + program +
                              " -j 4 --root out -r in; echo $? >status; }";
  // The test reads the report as `| head -1` does: its first line, then it
  // goes away, while every later file is still held half way.
  Shell shell(command);
  ASSERT_GT(shell.pid(), 0);
  std::vector<Hold::Held> first;
  for (int i = 0; i < 4; ++i) {
    first.push_back(hold.next());
    ASSERT_GT(first.back().pid, 0) << "the batch never got going";
  }
  for (const Hold::Held& h : first) hold.release(h);
  std::string line;
  for (char c = 0; c != '\n' && ::read(shell.output(), &c, 1) == 1;) line += c;
  EXPECT_EQ(line.rfind("in/s", 0), 0u) << line;
  shell.closeoutput();
  hold.releaseuntil(shell.pid());
  shell.wait();
  EXPECT_EQ(readfile(dir.file("status")), (Bytes{'1', '4', '1', '\n'}));  // 128 + SIGPIPE
  for (const Hold::Held& h : first) ASSERT_TRUE(Hold::ended(h.pid)) << "a worker outlived its program";
  EXPECT_EQ(temporaries(dir.file("out")), std::vector<std::string>());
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
  writefile(dir.file("big.mid"), spread(1000 * 1000));
  mkdirs(dir.file("out/FORMAT1"));
  writefile(dir.file("out/FORMAT1/big.mid"), Bytes(older.begin(), older.end()));
  for (const char* small : {"a.mid", "b.mid", "c.mid"}) writefile(dir.file(small), format1);
  Hold hold(dir.file(".hold"));
  CliProcess run(dir.path(), {"-j", "1", "--root", "out", "big.mid", "a.mid", "b.mid", "c.mid"}, {hold.env()});
  const Hold::Held big = hold.next();
  ASSERT_EQ(big.file, "big.mid") << "the conversion never got going";
  ASSERT_EQ(run.children(), std::vector<pid_t>{big.pid});
  ASSERT_EQ(temporaries(dir.file("out/FORMAT1")).size(), 1u);  // half way through big.mid
  ASSERT_EQ(::kill(big.pid, GetParam().signal), 0);
  hold.releaseuntil(run.pid());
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
// two carriage returns. The run is held (see Hold): once `holds` workers are
// half way through their files, the lines are read until `shown` takes one,
// and then the workers go on to the end of the run.
std::vector<std::string> drawn(const std::string& dir, const std::string& args, int holds,
                               const std::function<bool(const std::string&)>& shown) {
  Hold hold(dir + "/.hold");
  const std::string program = "'" + testpaths::binary("app/quavora-cli") + "'";
  const std::string command = "cd '" + dir + "' && script -q -e -c \"" + hold.env() + " " + program + " " + args +
                              " >/dev/null\" /dev/null </dev/null";
  Shell shell(command);
  if (shell.pid() < 0) return {};
  std::vector<Hold::Held> held;
  for (int i = 0; i < holds; ++i) {
    held.push_back(hold.next());
    EXPECT_GT(held.back().pid, 0) << "no worker came half way through a file";
  }
  std::vector<std::string> out;
  std::string text;
  bool seen = false;
  for (;;) {
    pollfd p = {shell.output(), POLLIN, 0};
    if (::poll(&p, 1, 120 * 1000) <= 0) {
      ADD_FAILURE() << "the screen stays still: " << text;
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(shell.output(), buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    for (std::size_t cr; (cr = text.find('\r')) != std::string::npos; text.erase(0, cr + 1)) {
      out.push_back(replaced(text.substr(0, cr), "\033[K", ""));
      if (!seen && shown(out.back())) {
        seen = true;
        for (const Hold::Held& h : held) hold.release(h);
      }
    }
    if (!seen && out.size() > 1200) break;  // two minutes of lines, never the one the test waits for
  }
  if (!seen) {
    ADD_FAILURE() << "the screen never showed what the test waits for";
    return out;  // the shell's end kills the run still held
  }
  shell.wait();
  return out;
}

// Inside one large file the line moves with the conversion's own progress:
// bytes done of the file before it is finished, and its percentage.
TEST(Batch, TheStatusLineFollowsTheProgressInsideAFile) {
  TempDir dir;
  writefile(dir.file("big.mid"), spread(6 * 1000 * 1000));
  // One line or more, drawn while the file is held half way.
  const auto midway = [](const std::string& l) {
    int percent = -1;
    const std::size_t name = l.find("  big.mid ");
    return l.rfind("0/1 files  ", 0) == 0 && name != std::string::npos &&
           std::sscanf(l.c_str() + name, "  big.mid %d%%", &percent) == 1 && percent > 0 && percent < 100;
  };
  bool inside = false;
  for (const std::string& l : drawn(dir.path(), "--root out big.mid", 1, midway)) {
    double done = 0;
    int percent = -1, used = -1;
    if (std::sscanf(l.c_str(), "0/1 files  %lf/6.0 MB%n", &done, &used) == 1) {
      const std::size_t name = l.find("  big.mid ");
      ASSERT_NE(name, std::string::npos) << l;
      ASSERT_EQ(std::sscanf(l.c_str() + name, "  big.mid %d%%", &percent), 1) << l;
      // The bytes shown are the file's part done.
      EXPECT_NEAR(done, 6.0 * percent / 100, 0.061) << l;
      inside = inside || (percent > 0 && percent < 100 && done > 0);
    }
  }
  EXPECT_TRUE(inside) << "no line showed the file part done";
}

// With several workers the line names the largest file in work and how many
// more are, and counts the bytes done in every one of them.
TEST(Batch, TheStatusLineNamesTheLargestFileInWorkOfSeveral) {
  TempDir dir;
  writefile(dir.file("large.mid"), spread(4 * 1000 * 1000));
  writefile(dir.file("small.mid"), spread(3 * 1000 * 1000));
  // Both files held half way: a line must show them both with bytes done.
  double done = -1;
  const auto both = [&](const std::string& l) {
    return l.find("(+1 in work)") != std::string::npos && std::sscanf(l.c_str(), "0/2 files  %lf/7.0 MB", &done) == 1 &&
           done > 0;
  };
  bool shown = false;
  for (const std::string& l : drawn(dir.path(), "-j 2 --root out small.mid large.mid", 2, both)) {
    if (l.find("(+1 in work)") == std::string::npos) continue;
    EXPECT_NE(l.find("  large.mid "), std::string::npos) << l;
    ASSERT_EQ(std::sscanf(l.c_str(), "0/2 files  %lf/7.0 MB", &done), 1) << l;
    shown = shown || done > 0;
  }
  EXPECT_TRUE(shown) << "no line showed two files in work with bytes done";
}

// --- A chosen direction, re-runs, and a report a program reads ------------------

// The lines of a report without the summary's time ("... in 0.1 s").
std::string untimed(const std::string& err) {
  const std::size_t in = err.rfind(" in ");
  return in == std::string::npos ? err : err.substr(0, in);
}

// Each direction over a tree of both formats: what is converted, what is left
// alone, and what --check foresees of it.
TEST(Batch, EachDirectionConvertsItsFormatAndLeavesTheOtherAlone) {
  struct ToCase {
    const char* option;
    const char* zero;  // the line of in/a0.mid (format 0) after "in/a0.mid: "
    const char* one;   // of in/b1.mid (format 1)
    const char* summary;
  };
  for (const ToCase& c : {ToCase{"", "converted: {root}/FORMAT1/a0.mid", "converted: {root}/FORMAT0/b1.mid",
                                 "2 converted, 0 left alone, 0 failed"},
                          ToCase{"--to 0", "left alone: already format 0", "converted: {root}/FORMAT0/b1.mid",
                                 "1 converted, 1 left alone, 0 failed"},
                          ToCase{"--to 1", "converted: {root}/FORMAT1/a0.mid", "left alone: already format 1",
                                 "1 converted, 1 left alone, 0 failed"}}) {
    TempDir dir;
    mkdirs(dir.file("in"));
    writefile(dir.file("in/a0.mid"), format0);
    writefile(dir.file("in/b1.mid"), format1);
    const std::string root = dir.file("out");
    const CliRun r = cli(dir.path(), std::string("--root out -r in ") + c.option);
    EXPECT_EQ(r.status, 0) << c.option << r.err;
    EXPECT_EQ(r.out, replaced(std::string("in/a0.mid: ") + c.zero + "\nin/b1.mid: " + c.one + "\n", "{root}", root))
        << c.option;
    EXPECT_EQ(untimed(r.err), c.summary) << c.option;
    // Only what was converted is there, with the bytes of the default direction.
    std::vector<std::string> want;
    if (std::string(c.one).rfind("converted", 0) == 0) want.push_back("FORMAT0/b1.mid");
    if (std::string(c.zero).rfind("converted", 0) == 0) want.push_back("FORMAT1/a0.mid");
    const auto got = tree(root);
    ASSERT_EQ(got.size(), want.size()) << c.option;
    ASSERT_EQ(cli(dir.path(), "-q --root plain -r in").status, 0);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i]) << c.option;
      EXPECT_EQ(got[i].second, readfile(dir.file("plain/" + want[i]))) << want[i];
    }
    // --check foresees the same, and counts the other format as left alone.
    const CliRun check = cli(dir.path(), std::string("--check --root check -r in ") + c.option);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(replaced(check.out, root.substr(0, root.size() - 3) + "check/", root + "/"), replaced(replaced(r.out, ": converted: ", ": would be converted: "), ": left alone: ",
                                  ": would be left alone: "))
        << c.option;
    EXPECT_EQ(untimed(check.err), replaced(replaced(replaced(c.summary, " converted", " would be converted"),
                                                    " left alone", " would be left alone"),
                                           " failed", " would fail"));
    EXPECT_FALSE(exists(dir.file("check")));
  }
}

// -n decides before any work: a file whose output exists is skipped, even a
// damaged one that a conversion would fail on; the rest is converted.
TEST(Batch, NoClobberSkipsWhatIsDoneAndConvertsWhatIsNew) {
  TempDir dir;
  mkdirs(dir.file("in"));
  writefile(dir.file("in/bad.mid"), damaged);
  writefile(dir.file("in/f0.mid"), format0);
  writefile(dir.file("in/f1.mid"), format1);
  writefile(dir.file("in/two.mid"), format2);
  const std::string root = dir.file("out");
  mkdirs(root + "/FORMAT0");
  writefile(root + "/FORMAT0/bad.mid", Bytes(older.begin(), older.end()));
  const std::string badline = "in/bad.mid: skipped: " + root + "/FORMAT0/bad.mid exists\n";
  const std::string twoline = "in/two.mid: left alone: format 2 (only formats 0 and 1 are converted)\n";

  const CliRun first = cli(dir.path(), "-n --root out -r in");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, badline + "in/f0.mid: converted: " + root + "/FORMAT1/f0.mid\nin/f1.mid: converted: " + root +
                           "/FORMAT0/f1.mid\n" + twoline);
  EXPECT_EQ(untimed(first.err), "2 converted, 1 left alone, 0 failed, 1 skipped");
  EXPECT_EQ(readfile(root + "/FORMAT0/bad.mid"), Bytes(older.begin(), older.end()));

  // A second run: everything done is skipped, and nothing is written.
  const Bytes f1 = readfile(root + "/FORMAT0/f1.mid");
  writefile(root + "/FORMAT1/f0.mid", Bytes(older.begin(), older.end()));
  const CliRun second = cli(dir.path(), "-n --root out -r in");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, badline + "in/f0.mid: skipped: " + root + "/FORMAT1/f0.mid exists\nin/f1.mid: skipped: " +
                            root + "/FORMAT0/f1.mid exists\n" + twoline);
  EXPECT_EQ(untimed(second.err), "0 converted, 1 left alone, 0 failed, 3 skipped");
  EXPECT_EQ(readfile(root + "/FORMAT1/f0.mid"), Bytes(older.begin(), older.end()));
  const CliRun check = cli(dir.path(), "--check -n --root out -r in");
  EXPECT_EQ(untimed(check.err), "0 would be converted, 1 would be left alone, 0 would fail, 3 would be skipped");
  EXPECT_NE(check.out.find("in/f1.mid: would be skipped: " + root + "/FORMAT0/f1.mid exists\n"), std::string::npos);

  // After one output was removed, that one is made again.
  ASSERT_EQ(::unlink((root + "/FORMAT0/f1.mid").c_str()), 0);
  const CliRun third = cli(dir.path(), "-n --root out -r in");
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_NE(third.out.find("in/f1.mid: converted: " + root + "/FORMAT0/f1.mid\n"), std::string::npos) << third.out;
  EXPECT_EQ(untimed(third.err), "1 converted, 1 left alone, 0 failed, 2 skipped");
  EXPECT_EQ(readfile(root + "/FORMAT0/f1.mid"), f1);

  // -o names the one output; without -n an output is replaced as always.
  const CliRun one = cli(dir.path(), "-n -o out/FORMAT1/f0.mid in/f0.mid");
  EXPECT_EQ(one.out, "in/f0.mid: skipped: " + root + "/FORMAT1/f0.mid exists\n");
  EXPECT_TRUE(one.err.empty()) << one.err;
  const CliRun again = cli(dir.path(), "--root out -r in");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(untimed(again.err.substr(again.err.find('\n') + 1)), "2 converted, 1 left alone, 1 failed");
  EXPECT_NE(readfile(root + "/FORMAT1/f0.mid"), Bytes(older.begin(), older.end()));
}

// The JSON stream of a run over a tree holding every outcome, read with
// Python's json module and checked field by field against the text report of
// the same run, the files on disk and mido's reading of them.
TEST(Batch, TheJsonReportSaysWhatTheTextReportSays) {
  TempDir dir;
  mkdirs(dir.file("in"));
  // The conductor ends 10 s in (960 ticks at one second a quarter note), the
  // notes 1 s in: the merge drops the 9 s behind the last note.
  const Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x87, 0x40, 0xFF, 0x2F, 0x00};
  writefile(dir.file("in/a-merge.mid"), smf(1, 96, {conductor, notes}) + chunk("XFIH", {1, 2}));
  writefile(dir.file("in/b-split.mid"), format0);
  writefile(dir.file("in/c-two.mid"), format2);
  writefile(dir.file("in/d-broken.mid"), Bytes{'M', 'T', 'h', 'd', 0, 0});  // a header cut short
  writefile(dir.file("in/e-clipped.mid"), smf(1, 96, {notes, Bytes{0x00, 0xE0, 0xE7, 0x2D} + eot}));
  writefile(dir.file("in/f-done.mid"), format1);
  writefile(dir.file("in/g-caf\xe9.mid"), format0);  // a name that is no UTF-8: "file" gives its bytes back
  const auto prepare = [&] {
    fs::remove_all(dir.file("out"));
    mkdirs(dir.file("out/FORMAT0"));
    writefile(dir.file("out/FORMAT0/f-done.mid"), Bytes(older.begin(), older.end()));
  };
  prepare();
  const CliRun json = cli(dir.path(), "--json --repair -n --root out -r in");
  writefile(dir.file("stream.json"), Bytes(json.out.begin(), json.out.end()));
  const std::string script = R"PY(
import json, os, sys
import mido
# Names that are no UTF-8 come back as lone surrogates; printed as the bytes they stand for.
sys.stdout.reconfigure(errors="surrogateescape")
keys = ["file", "outcome", "direction", "output", "reason", "notes", "repairs", "input_bytes", "output_bytes",
        "seconds"]
def bad(what):
    print("bad: " + what)
def near(a, b):
    return a is not None and abs(a - b) < 1e-3
with open(sys.argv[1]) as f:
    lines = f.read().splitlines()
for line in lines:
    o = json.loads(line)
    if list(o) != keys:
        bad("keys " + repr(list(o)))
    f = o["file"]
    if o["input_bytes"] != os.path.getsize(f):
        bad(f + ": input_bytes")
    if o["outcome"] == "converted":
        print("out: %s: converted: %s" % (f, o["output"]))
        for n in o["notes"]:
            print("out: %s: %s" % (f, n))
        if o["output_bytes"] != os.path.getsize(o["output"]):
            bad(f + ": output_bytes")
        folder = {"merge": "/FORMAT0/", "split": "/FORMAT1/"}[o["direction"]]
        if folder not in o["output"] or o["reason"] is not None:
            bad(f + ": direction or reason")
        if not near(o["seconds"]["after"], mido.MidiFile(o["output"]).length):
            bad(f + ": seconds after")
        if not o["repairs"] and not near(o["seconds"]["before"], mido.MidiFile(f).length):
            bad(f + ": seconds before")
    else:
        if o["output_bytes"] is not None or o["seconds"]["after"] is not None or o["notes"] or o["repairs"]:
            bad(f + ": no output")
        if o["outcome"] == "failed":
            print("err: quavora-cli: %s: failed: %s" % (f, o["reason"]))
        elif o["outcome"] == "left_alone":
            print("out: %s: left alone: %s" % (f, o["reason"]))
        elif o["outcome"] == "skipped":
            print("out: %s: skipped: %s" % (f, o["reason"]))
            if o["reason"] != o["output"] + " exists" or o["direction"] != "merge":
                bad(f + ": skipped")
        else:
            bad(f + ": outcome " + o["outcome"])
        if o["outcome"] != "skipped" and (o["output"] is not None or o["direction"] is not None):
            bad(f + ": output or direction")
    for r in o["repairs"]:
        print("repair: %s: %s track %d at %d, %d" % (f, r["kind"], r["track"], r["offset"], r["count"]))
    s = o["seconds"]
    print("seconds: %s: %s %s" % (f, s["before"], s["after"]))
)PY";
  writefile(dir.file("read.py"), Bytes(script.begin(), script.end()));
  const std::string read = shellout(dir.path(), "/usr/bin/python3 read.py stream.json 2>&1");

  prepare();
  const CliRun text = cli(dir.path(), "--repair -n --root out -r in");
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(json.status, text.status);
  // The errors stay on standard error: the same lines, the same summary.
  EXPECT_EQ(untimed(json.err), untimed(text.err));
  std::string want;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.out.find('\n', at)) != std::string::npos; at = nl + 1)
    want += "out: " + text.out.substr(at, nl + 1 - at);
  const std::string error = text.err.substr(0, text.err.find('\n') + 1);
  ASSERT_EQ(error.rfind("quavora-cli: in/d-broken.mid: failed: ", 0), 0u) << text.err;
  std::string got, repairs, seconds;
  at = 0;
  for (std::size_t nl; (nl = read.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = read.substr(at, nl + 1 - at);
    if (line.rfind("out: ", 0) == 0)
      got += line;
    else if (line.rfind("err: ", 0) == 0)
      EXPECT_EQ(line.substr(5), error);
    else if (line.rfind("repair: ", 0) == 0)
      repairs += line;
    else if (line.rfind("seconds: ", 0) == 0)
      seconds += line;
    else
      ADD_FAILURE() << line;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(repairs, "repair: in/e-clipped.mid: clipped track 2 at 43, 1\n");
  EXPECT_EQ(seconds,
            "seconds: in/a-merge.mid: 10.0 1.0\n"
            "seconds: in/b-split.mid: 0.5 0.5\n"
            "seconds: in/c-two.mid: None None\n"
            "seconds: in/d-broken.mid: None None\n"
            "seconds: in/e-clipped.mid: 0.5 0.5\n"
            "seconds: in/f-done.mid: None None\n"
            "seconds: in/g-caf\xe9.mid: 0.5 0.5\n");
  // -q leaves nothing but the errors.
  prepare();
  const CliRun quiet = cli(dir.path(), "-q --json --repair -n --root out -r in");
  EXPECT_TRUE(quiet.out.empty()) << quiet.out;
  EXPECT_EQ(quiet.err, error);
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
  o.repairs = {{"clipped", 2, 812, 14}, {"cut_track", 3, 5000000000L, 7}};
  o.secondsbefore = 124.5;
  o.secondsafter = 120.25;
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
  ASSERT_EQ(back.repairs.size(), o.repairs.size());
  for (std::size_t i = 0; i < o.repairs.size(); ++i) {
    EXPECT_EQ(back.repairs[i].kind, o.repairs[i].kind);
    EXPECT_EQ(back.repairs[i].track, o.repairs[i].track);
    EXPECT_EQ(back.repairs[i].offset, o.repairs[i].offset);
    EXPECT_EQ(back.repairs[i].count, o.repairs[i].count);
  }
  EXPECT_EQ(back.secondsbefore, o.secondsbefore);
  EXPECT_EQ(back.secondsafter, o.secondsafter);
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
  EXPECT_EQ(quavora::summary(79, 0, 0, 0.5, false, 0, 2000), "79 converted, 0 left alone, 0 failed, 2,000 skipped in 0.5 s");
  EXPECT_EQ(quavora::summary(79, 0, 0, 0.5, true, 1, 2000),
            "79 would be converted, 0 would be left alone, 0 would fail, 2,000 would be skipped in 0.5 s; 1 folder could "
            "not be read");
  EXPECT_EQ(quavora::summary(2, 0, 1, 0.04, true), "2 would be converted, 0 would be left alone, 1 would fail in 0.0 s");
  EXPECT_EQ(quavora::summary(3, 0, 0, 0.1, false, 1), "3 converted, 0 left alone, 0 failed in 0.1 s; 1 folder could not be read");
  EXPECT_EQ(quavora::summary(3, 0, 0, 0.1, false, 0, 0, "2 pipes"), "3 converted, 0 left alone, 0 failed in 0.1 s; skipped 2 pipes");
  EXPECT_EQ(quavora::skippedtext({{"a", "pipe"}, {"b", "dangling link"}, {"c", "pipe"}, {"d", "socket"}}),
            "2 pipes, 1 dangling link and 1 socket");
  EXPECT_EQ(quavora::skippedtext({}), "");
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
           Parse{{"--to", "0", "-n", "--json", "a"}, quavora::Parsed::run, ""},
           Parse{{"--to=1", "--no-clobber", "a"}, quavora::Parsed::run, ""},
           Parse{{"--to", "2", "a"}, quavora::Parsed::usage, "--to takes 0 or 1"},
           Parse{{"--to", "format0", "a"}, quavora::Parsed::usage, "--to takes 0 or 1"},
           Parse{{"a", "--to"}, quavora::Parsed::usage, "--to takes 0 or 1"},
           Parse{{"-o", "x.mid", "-"}, quavora::Parsed::run, ""},
           Parse{{"-"}, quavora::Parsed::usage,
                 "- reads the song from standard input and needs -o OUTPUT to name its output (./- is a file named -)"},
           Parse{{"a.mid", "-"}, quavora::Parsed::usage,
                 "- reads the song from standard input and needs -o OUTPUT to name its output (./- is a file named -)"},
           Parse{{"--json", "-o", "-", "a"}, quavora::Parsed::usage,
                 "--json and -o - both write to standard output; give -o a file"},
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
  EXPECT_EQ(o.to, quavora::Direction::byformat);
  EXPECT_FALSE(o.noclobber);
  EXPECT_FALSE(o.json);
  std::vector<char*> more{const_cast<char*>("quavora-cli"), const_cast<char*>("--to=0"), const_cast<char*>("-nq"),
                          const_cast<char*>("--json"), const_cast<char*>("a"), nullptr};
  quavora::Options m;
  ASSERT_EQ(quavora::parseoptions(5, more.data(), m, error), quavora::Parsed::run);
  EXPECT_EQ(m.to, quavora::Direction::toformat0);
  EXPECT_TRUE(m.noclobber);
  EXPECT_TRUE(m.quiet);
  EXPECT_TRUE(m.json);
}

}  // namespace
