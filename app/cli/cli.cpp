// SPDX-License-Identifier: MIT
// quavora-cli: converts MIDI files between format 1 and format 0 from the
// command line, a file, a list of files or whole folders at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "batch.h"
#include "copy.h"
#include "info.h"
#include "job.h"
#include "json.h"
#include "options.h"
#include "pool.h"
#include "progress.h"
#include "safeoutput.h"
#include "stdinput.h"
#include "version.h"

namespace {

// A test's hold on the workers: with QUAVORA_TEST_HOLD naming a folder that
// holds the FIFO `held`, a worker half way through a file writes "PID FILE"
// there and waits until the FIFO named by its PID in that folder is opened
// and closed again, so that a test sees the run at a known point however
// fast the machine is. The PID is that of the process that answers for the
// file's temporary file (see answering()): the worker, or the guard of a
// file converted in the program's own process.
void holdhere(const std::string& dir, const std::string& file) {
  const pid_t answers = quavora::answering();
  const std::string pid = std::to_string(answers > 0 ? answers : ::getpid());
  const std::string mine = dir + "/" + pid, line = pid + " " + file + "\n";
  if (::mkfifo(mine.c_str(), 0600) != 0 && errno != EEXIST) return;  // before it is named, so that it can be opened
  const int held = ::open((dir + "/held").c_str(), O_WRONLY | O_CLOEXEC);
  if (held < 0) return;
  const bool told = ::write(held, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(held);
  if (!told) return;
  int go;
  do go = ::open(mine.c_str(), O_RDONLY | O_CLOEXEC);
  while (go < 0 && errno == EINTR);
  if (go < 0) return;
  char c;
  while (::read(go, &c, 1) < 0 && errno == EINTR) {
  }
  ::close(go);
}

// The window's notices stay in the outcome: the command line says the same
// in its own line per file. How far a file has come goes to the parent's
// status line, at most ten times a second and only for a file that takes
// longer than that, so that a collection of small files costs no messages.
class WorkerNotifier : public quavora::Notifier {
 public:
  explicit WorkerNotifier(const std::string& file) : file_(file) {
    if (const char* dir = std::getenv("QUAVORA_TEST_HOLD")) holddir_ = dir;
  }
  void notice(const char*, const char*) override {}
  bool cancelled() override { return quavora::stopasked(); }
  void progress(int percent) override {
    if (!holddir_.empty() && percent >= 50 && percent < 100) {
      quavora::workerprogress(percent);  // what the held run shows
      holdhere(holddir_, file_);
      holddir_.clear();  // once a file
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - sent_ < std::chrono::milliseconds(100)) return;
    sent_ = now;
    quavora::workerprogress(percent);
  }
  void temporary(const char* path, bool created) override { quavora::workertemporary(path, created); }

 private:
  std::string file_;
  std::string holddir_;  // empty when not held
  std::chrono::steady_clock::time_point sent_ = std::chrono::steady_clock::now();
};

int usageerror(const std::string& message) {
  std::fprintf(stderr, "quavora-cli: %s\nTry 'quavora-cli --help' for more information.\n", message.c_str());
  return 2;
}

const char* signalname(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "a signal";
}

// The report of one run: each file's lines in the order given, whatever the
// order the files are finished in.
class Report {
 public:
  // `lines` takes the report lines (standard error when the output goes to
  // standard output); `output` names -o's output, or is null.
  Report(const quavora::Options& options, const std::vector<quavora::Item>& items, quavora::StatusLine& status,
         std::FILE* lines, const char* output)
      : options_(options), items_(items), status_(status), lines_(lines), output_(output), outcomes_(items.size()),
        ready_(items.size(), false) {}

  // Item `index` is done; a `skipped` one was not converted, as its output
  // exists (outcome.output).
  void done(std::size_t index, quavora::Outcome outcome, bool skipped = false) {
    if (outcome.file.empty()) outcome.file = items_[index].path;
    outcomes_[index] = std::move(outcome);
    if (skipped) skipped_[index] = true;
    ready_[index] = true;
    status_.finished(index, items_[index].size);
    while (printed_ < items_.size() && ready_[printed_]) print(printed_++);
    status_.draw(true);
  }

  // After a stop: the files finished behind one that was not.
  void rest() {
    for (; printed_ < items_.size(); ++printed_)
      if (ready_[printed_]) print(printed_);
  }

  std::int64_t count(quavora::Outcome::Kind kind) const { return counts_[kind]; }
  std::int64_t skipped() const { return counts_[3]; }
  std::int64_t reported() const { return counts_[0] + counts_[1] + counts_[2] + counts_[3]; }
  // Files whose output, asked for by -o, was not written as they were left alone.
  std::int64_t unwritten() const { return unwritten_; }

 private:
  void print(std::size_t index) {
    const quavora::Outcome& o = outcomes_[index];
    const bool skipped = skipped_[index];
    ++counts_[skipped ? 3 : o.kind];
    status_.clear();
    const std::string line = skipped ? quavora::oneline(o.file + (o.check ? ": would be skipped: " : ": skipped: ") + o.reason)
                                     : quavora::describe(o);
    // -o asked for OUTPUT: a file left alone fails, as a script going on would use a stale file.
    const bool unwritten = !skipped && o.kind == quavora::Outcome::leftalone && output_;
    if ((o.kind == quavora::Outcome::failed && !skipped) || unwritten) {
      std::fflush(stdout);
      std::fprintf(stderr, "quavora-cli: %s\n", unwritten ? notwritten(o).c_str() : line.c_str());
      if (unwritten) ++unwritten_;
    }
    if (!options_.quiet && options_.json) {
      std::fprintf(lines_, "%s\n", quavora::jsonoutcome(o, facts(index, skipped)).c_str());
    } else if (!options_.quiet && (o.kind != quavora::Outcome::failed || skipped) && !unwritten) {
      std::fprintf(lines_, "%s\n", line.c_str());
      for (const std::string& note : o.notes) std::fprintf(lines_, "%s\n", quavora::oneline(o.file + ": " + note).c_str());
    }
    std::fflush(lines_);
  }

  // "FILE: OUTPUT not written: left alone: REASON" (in a check, "would not be written").
  std::string notwritten(const quavora::Outcome& o) const {
    return quavora::oneline(o.file + ": " + output_ + (o.check ? " would not be written" : " not written") +
                            ": left alone: " + o.reason);
  }

  // What the JSON object says of item `index` besides its outcome.
  quavora::JsonFacts facts(std::size_t index, bool skipped) const {
    const quavora::Outcome& o = outcomes_[index];
    quavora::JsonFacts f;
    f.skipped = skipped;
    struct stat st;
    if (items_[index].path == quavora::standardstream || ::stat(items_[index].path.c_str(), &st) == 0)
      f.inputbytes = items_[index].size;
    if (!skipped && !o.check && o.kind == quavora::Outcome::converted && ::stat(o.output.c_str(), &st) == 0)
      f.outputbytes = static_cast<std::int64_t>(st.st_size);
    return f;
  }

  const quavora::Options& options_;
  const std::vector<quavora::Item>& items_;
  quavora::StatusLine& status_;
  std::FILE* lines_;
  const char* output_;
  std::vector<quavora::Outcome> outcomes_;
  std::vector<bool> ready_;
  std::vector<bool> skipped_ = std::vector<bool>(items_.size(), false);
  std::size_t printed_ = 0;
  std::int64_t counts_[4] = {0, 0, 0, 0};  // by Outcome::Kind, then the skipped
  std::int64_t unwritten_ = 0;
};

// The output a conversion of `item` would write, or "" for none: -o's path,
// else its folder under the root. Standard output (-o -) is no file that a
// run could have made before.
std::string outputof(const quavora::Item& item, const quavora::Options& options, const std::string& absroot) {
  if (!item.folder || (options.output && options.output == std::string(quavora::standardstream))) return "";
  if (options.output) return std::filesystem::absolute(options.output).string();
  return absroot + "/" + item.folder + "/" + item.key;
}

// With -n, the outcome of each item whose output exists, found before any
// work, so that a re-run over a grown collection costs only the new files.
// Returns the items that are to be converted.
std::vector<std::size_t> skipdone(const quavora::Batch& batch, const quavora::Options& options,
                                  const std::string& absroot, Report& report) {
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < batch.items.size(); ++i) {
    const quavora::Item& item = batch.items[i];
    const std::string output = options.noclobber ? outputof(item, options, absroot) : "";
    struct stat st;
    if (output.empty() || ::lstat(output.c_str(), &st) != 0) {
      todo.push_back(i);
      continue;
    }
    quavora::Outcome o;
    o.file = item.path;
    o.kind = quavora::Outcome::leftalone;
    o.change = item.folder == std::string("FORMAT0") ? quavora::Outcome::merged : quavora::Outcome::split;
    o.output = output;
    o.reason = output + " exists";
    o.check = options.check;
    report.done(i, std::move(o), true);
  }
  return todo;
}

// The one item of a run over standard input: its bytes are read here, before
// any work, and its output folder found from its header.
bool standardbatch(quavora::StandardInput& in, const quavora::Options& options, quavora::Batch& batch) {
  if (const std::string why = in.read(); !why.empty()) {
    std::fprintf(stderr, "quavora-cli: %s: %s\n", quavora::standardstream, why.c_str());
    return false;
  }
  quavora::Item item;
  item.path = item.key = quavora::standardstream;
  item.size = static_cast<std::int64_t>(in.bytes().size());
  item.folder = quavora::outputfolder(in.bytes().data(), in.bytes().size(), options.to);
  batch.items.push_back(std::move(item));
  return true;
}

// Where the subcommand (copy, info) stands in argv, or 0 for none: the first
// word that is neither an option nor an option's argument.
int subcommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") return 0;
    if (a == "copy" || a == "info") return i;
    if (a.size() < 2 || a[0] != '-') return 0;
    if (a == "--root" || a == "--jobs" || a == "--output" || a == "--to") {
      ++i;
    } else if (a[1] != '-') {
      // A bundle of short options: one that takes an argument takes the
      // rest, or the next word when it stands last.
      const std::size_t at = a.find_first_of("jo", 1);
      if (at == a.size() - 1) ++i;
    }
  }
  return 0;
}

// Runs the subcommand at argv[at]: of the options before it only -q is
// taken, as it means the same for every subcommand.
int runsubcommand(int argc, char** argv, int at) {
  bool quiet = false;
  for (int i = 1; i < at; ++i) {
    const std::string a = argv[i];
    if (a == "-q" || a == "--quiet") {
      quiet = true;
      continue;
    }
    return usageerror("'" + a + "' before '" + argv[at] + "' is not taken; only -q may come first");
  }
  return std::strcmp(argv[at], "copy") == 0 ? quavora::copymain(argc - at, argv + at, quiet)
                                            : quavora::infomain(argc - at, argv + at, quiet);
}

}  // namespace

int main(int argc, char** argv) {
  if (const int at = subcommand(argc, argv); at > 0) return runsubcommand(argc, argv, at);
  quavora::Options options;
  std::string error;
  switch (quavora::parseoptions(argc, argv, options, error)) {
    case quavora::Parsed::help:
      std::fputs(quavora::usage, stdout);
      return 0;
    case quavora::Parsed::version:
      std::printf("quavora-cli %s\n", quavora::version);
      return 0;
    case quavora::Parsed::usage:
      return usageerror(error);
    case quavora::Parsed::run:
      break;
  }

  quavora::Settings settings;  // the workers have them from the parent
  settings.keeplength = options.keeplength;
  settings.repair = options.repair;
  settings.to = options.to;
  const auto start = std::chrono::steady_clock::now();  // the summary's time includes the walk
  const std::string rootdir = quavora::rootdir(options.root);
  quavora::Batch batch;
  quavora::StandardInput in;
  const bool piped = options.files.size() == 1 && options.files[0] == quavora::standardstream;
  if (piped) {
    if (!standardbatch(in, options, batch)) return 1;
  } else if (!quavora::makebatch(options.files, options.recursive, rootdir, batch, error, options.to)) {
    return usageerror(error);
  }
  // The root is made when it is missing, but not the tree above it: a
  // mistyped root fails once, before any file.
  if (!options.output && !quavora::isdir(rootdir)) {
    std::string root = rootdir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string parent = std::filesystem::path(root).lexically_normal().parent_path().string();
    if (!parent.empty() && !quavora::isdir(parent)) {
      std::fprintf(stderr, "quavora-cli: no such folder: %s\n", parent.c_str());
      return 1;
    }
  }
  int status = 0;
  for (const std::string& problem : batch.problems) {
    std::fprintf(stderr, "quavora-cli: %s\n", problem.c_str());
    status = 1;
  }
  if (!options.quiet) {
    for (const std::string& warning : batch.warnings) std::fprintf(stderr, "quavora-cli: %s\n", warning.c_str());
    for (const quavora::Skipped& s : batch.skipped)
      std::fprintf(stderr, "quavora-cli: %s\n", quavora::oneline(s.path + ": skipped: a " + s.kind).c_str());
  }

  // Past a file-size limit a write then fails with EFBIG, which the
  // conversion reports (and it removes its temporary file), instead of the
  // signal ending the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);

  // "-o -" writes standard output, for a pipeline; the report goes to standard error then.
  const bool tostdout = options.output && options.output == std::string(quavora::standardstream);
  const std::string absroot = rootdir[0] == '/' ? rootdir : std::filesystem::absolute(rootdir).string();
  if (!options.check && !tostdout) {
    std::vector<std::string> dirs = quavora::outputdirs(batch.items, absroot);
    if (options.output) {
      const std::filesystem::path to = std::filesystem::absolute(options.output);
      dirs = {to.parent_path().string()};
    }
    for (const std::string& dir : dirs) {
      const int removed = quavora::removestale(dir);
      if (removed > 0 && !options.quiet)
        std::fprintf(stderr, "quavora-cli: removed %d temporary file%s left in %s by a run that was killed\n", removed,
                     removed == 1 ? "" : "s", dir.c_str());
    }
  }

  std::int64_t bytes = 0;
  for (const quavora::Item& item : batch.items) bytes += item.size;
  const bool drawn = !options.quiet && ::isatty(STDERR_FILENO);
  quavora::StatusLine statusline(stderr, drawn, static_cast<std::int64_t>(batch.items.size()), bytes, start);
  Report report(options, batch.items, statusline, tostdout ? stderr : stdout,
                tostdout ? "standard output" : options.output);
  // The pool's items are those left to convert: todo[k] is item k of the pool.
  const std::vector<std::size_t> todo = skipdone(batch, options, absroot, report);
  std::vector<std::string> keys;
  for (std::size_t i : todo) keys.push_back(batch.items[i].key);

  quavora::PoolWork work;
  work.work = [&](std::size_t k) {
    const quavora::Item& item = batch.items[todo[k]];
    WorkerNotifier notifier(item.path);
    if (!item.clash.empty()) {
      quavora::Outcome o;  // found before anything was written: nothing is
      o.file = item.path;
      o.reason = item.clash;
      o.check = options.check;
      return o;
    }
    quavora::Target target = tostdout         ? quavora::Target::tostream(STDOUT_FILENO)
                             : options.output ? quavora::Target::tofile(options.output)
                                              : quavora::Target::infolder(rootdir, item.subdir);
    if (options.check) target = quavora::Target::check(std::move(target));
    const quavora::Source source = piped ? quavora::Source::memory(in.bytes().data(), in.bytes().size(), item.path)
                                         : quavora::Source::file(item.path);
    quavora::Outcome o = quavora::convert(source, std::move(target), settings, &notifier);
    if (options.json && !options.quiet) quavora::measure(source, settings, o);
    return o;
  };
  work.started = [&](std::size_t k) {
    const std::size_t i = todo[k];
    statusline.working(i, batch.items[i].path, batch.items[i].size);
    statusline.draw();
  };
  work.done = [&](std::size_t k, quavora::Outcome o) { report.done(todo[k], std::move(o)); };
  // How far a file has come only moves the status line.
  if (drawn) {
    work.progress = [&](std::size_t k, int percent) {
      statusline.progress(todo[k], percent);
      statusline.draw();
    };
    work.tick = [&] { statusline.draw(); };
  }
  const int jobs = options.jobs > 0 ? options.jobs : quavora::defaultjobs();
  const int stopped = quavora::runpool(todo.size(), jobs, keys, work);
  report.rest();
  statusline.clear();

  if (report.count(quavora::Outcome::failed) > 0 || report.unwritten() > 0 || batch.unreadable > 0) status = 1;
  if (!options.quiet) {
    if (stopped) {
      const std::int64_t left = static_cast<std::int64_t>(batch.items.size()) - report.reported();
      std::fprintf(stderr, "quavora-cli: stopped by %s; %s of %s files not done\n", signalname(stopped),
                   quavora::grouped(left).c_str(), quavora::grouped(static_cast<std::int64_t>(batch.items.size())).c_str());
    }
    // One file's line is its own summary.
    if (stopped || batch.walked || batch.items.size() > 1)
      std::fprintf(stderr, "%s\n",
                   quavora::summary(report.count(quavora::Outcome::converted), report.count(quavora::Outcome::leftalone),
                                    report.count(quavora::Outcome::failed), statusline.seconds(), options.check,
                                    batch.unreadable, report.skipped(), quavora::skippedtext(batch.skipped))
                       .c_str());
  }
  // The report of what was converted is part of the result: losing it (a
  // full disk, a closed pipe) is a failure too.
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "quavora-cli: cannot write the report to standard output: %s\n", std::strerror(errno));
    status = 1;
  }
  return stopped ? 128 + stopped : status;
}
