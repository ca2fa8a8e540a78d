// quavora-cli: converts MIDI files between format 1 and format 0 from the
// command line, a file, a list of files or whole folders at a time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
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
#include "options.h"
#include "pool.h"
#include "progress.h"
#include "safeoutput.h"
#include "version.h"

namespace {

// The window's notices stay in the outcome: the command line says the same
// in its own line per file. How far a file has come goes to the parent's
// status line, at most ten times a second and only for a file that takes
// longer than that, so that a collection of small files costs no messages.
class WorkerNotifier : public quavora::Notifier {
 public:
  void notice(const char*, const char*) override {}
  bool cancelled() override { return quavora::stopasked(); }
  void progress(int percent) override {
    const auto now = std::chrono::steady_clock::now();
    if (now - sent_ < std::chrono::milliseconds(100)) return;
    sent_ = now;
    quavora::workerprogress(percent);
  }
  void temporary(const char* path, bool created) override { quavora::workertemporary(path, created); }

 private:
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
  Report(const quavora::Options& options, const std::vector<quavora::Item>& items, quavora::StatusLine& status)
      : options_(options), items_(items), status_(status), outcomes_(items.size()), ready_(items.size(), false) {}

  void done(std::size_t index, quavora::Outcome outcome) {
    if (outcome.file.empty()) outcome.file = items_[index].path;
    outcomes_[index] = std::move(outcome);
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
  std::int64_t reported() const { return counts_[0] + counts_[1] + counts_[2]; }

 private:
  void print(std::size_t index) {
    const quavora::Outcome& o = outcomes_[index];
    ++counts_[o.kind];
    status_.clear();
    const std::string line = quavora::describe(o);
    if (o.kind == quavora::Outcome::failed) {
      std::fflush(stdout);
      std::fprintf(stderr, "quavora-cli: %s\n", line.c_str());
    } else if (!options_.quiet) {
      std::printf("%s\n", line.c_str());
      for (const std::string& note : o.notes) std::printf("%s: %s\n", o.file.c_str(), note.c_str());
    }
    std::fflush(stdout);
  }

  const quavora::Options& options_;
  const std::vector<quavora::Item>& items_;
  quavora::StatusLine& status_;
  std::vector<quavora::Outcome> outcomes_;
  std::vector<bool> ready_;
  std::size_t printed_ = 0;
  std::int64_t counts_[3] = {0, 0, 0};
};

// Where the subcommand (copy, info) stands in argv, or 0 for none: the first
// word that is neither an option nor an option's argument.
int subcommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") return 0;
    if (a == "copy" || a == "info") return i;
    if (a.size() < 2 || a[0] != '-') return 0;
    if (a == "--root" || a == "--jobs" || a == "--output") {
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

bool isdir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
  const auto start = std::chrono::steady_clock::now();  // the summary's time includes the walk
  const std::string rootdir = quavora::rootdir(options.root);
  quavora::Batch batch;
  if (!quavora::makebatch(options.files, options.recursive, rootdir, batch, error)) return usageerror(error);
  // The root is made when it is missing, but not the tree above it: a
  // mistyped root fails once, before any file.
  if (!options.output && !isdir(rootdir)) {
    std::string root = rootdir;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const std::string parent = std::filesystem::path(root).lexically_normal().parent_path().string();
    if (!parent.empty() && !isdir(parent)) {
      std::fprintf(stderr, "quavora-cli: no such folder: %s\n", parent.c_str());
      return 1;
    }
  }
  int status = 0;
  for (const std::string& problem : batch.problems) {
    std::fprintf(stderr, "quavora-cli: %s\n", problem.c_str());
    status = 1;
  }
  if (!options.quiet)
    for (const std::string& warning : batch.warnings) std::fprintf(stderr, "quavora-cli: %s\n", warning.c_str());

  // Past a file-size limit a write then fails with EFBIG, which the
  // conversion reports (and it removes its temporary file), instead of the
  // signal ending the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);

  if (!options.check) {
    const std::string absroot = rootdir[0] == '/' ? rootdir : std::filesystem::absolute(rootdir).string();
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
  std::vector<std::string> keys;
  for (const quavora::Item& item : batch.items) {
    bytes += item.size;
    keys.push_back(item.key);
  }
  quavora::StatusLine statusline(stderr, !options.quiet && ::isatty(STDERR_FILENO),
                                 static_cast<std::int64_t>(batch.items.size()), bytes, start);
  Report report(options, batch.items, statusline);

  quavora::PoolWork work;
  work.work = [&](std::size_t i) {
    WorkerNotifier notifier;
    const quavora::Item& item = batch.items[i];
    if (!item.clash.empty()) {
      quavora::Outcome o;  // found before anything was written: nothing is
      o.file = item.path;
      o.reason = item.clash;
      o.check = options.check;
      return o;
    }
    quavora::Target target = options.output ? quavora::Target::tofile(options.output)
                                            : quavora::Target::infolder(rootdir, item.subdir);
    if (options.check) target = quavora::Target::check(std::move(target));
    return quavora::convert(quavora::Source::file(item.path), std::move(target), settings, &notifier);
  };
  work.started = [&](std::size_t i) {
    statusline.working(i, batch.items[i].path, batch.items[i].size);
    statusline.draw();
  };
  work.progress = [&](std::size_t i, int percent) {
    statusline.progress(i, percent);
    statusline.draw();
  };
  work.done = [&](std::size_t i, quavora::Outcome o) { report.done(i, std::move(o)); };
  work.tick = [&] { statusline.draw(); };
  const int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  const int stopped = quavora::runpool(batch.items.size(), jobs, keys, work);
  report.rest();
  statusline.clear();

  if (report.count(quavora::Outcome::failed) > 0 || batch.unreadable > 0) status = 1;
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
                                    batch.unreadable)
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
