// quavora-cli: converts MIDI files between format 1 and format 0 from the
// command line, a file, a list of files or whole folders at a time.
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
#include <vector>

#include "batch.h"
#include "copy.h"
#include "info.h"
#include "job.h"
#include "options.h"
#include "pool.h"
#include "progress.h"
#include "safeoutput.h"

namespace {

// The children keep their notices in the outcome; the parent prints them.
class QuietNotifier : public quavora::Notifier {
 public:
  void notice(const char*, const char*) override {}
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
    status_.finished(items_[index].size);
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
      if (o.kind == quavora::Outcome::converted && !o.check)
        std::printf("%s: %s\n", o.caption.c_str(), o.text.c_str());
      std::printf("%s\n", line.c_str());
      for (const std::string& note : o.notes) std::printf("%s: %s\n", o.file.c_str(), note.c_str());
    }
    std::fflush(stdout);
    if (o.kind == quavora::Outcome::converted) {
      // Only the same key can give the same output, and those run in order.
      auto [it, fresh] = outputs_.emplace(o.output, o.file);
      if (!fresh) {
        std::fprintf(stderr, "quavora-cli: warning: %s %s the output of %s: %s\n", o.file.c_str(),
                     o.check ? "would replace" : "replaced", it->second.c_str(), o.output.c_str());
        it->second = o.file;
      }
    }
  }

  const quavora::Options& options_;
  const std::vector<quavora::Item>& items_;
  quavora::StatusLine& status_;
  std::vector<quavora::Outcome> outcomes_;
  std::vector<bool> ready_;
  std::size_t printed_ = 0;
  std::int64_t counts_[3] = {0, 0, 0};
  std::map<std::string, std::string> outputs_;  // output path: the file that wrote it
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "copy") == 0) return quavora::copymain(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "info") == 0) return quavora::infomain(argc - 1, argv + 1);
  quavora::Options options;
  std::string error;
  switch (quavora::parseoptions(argc, argv, options, error)) {
    case quavora::Parsed::help:
      std::fputs(quavora::usage, stdout);
      return 0;
    case quavora::Parsed::version:
      std::printf("quavora-cli 1.5\n");
      return 0;
    case quavora::Parsed::usage:
      return usageerror(error);
    case quavora::Parsed::run:
      break;
  }

  quavora::keeplength = options.keeplength;  // the workers have it from the parent
  quavora::repair = options.repair;
  const auto start = std::chrono::steady_clock::now();  // the summary's time includes the walk
  const std::string rootdir = quavora::rootdir(options.root);
  quavora::Batch batch;
  if (!quavora::makebatch(options.files, options.recursive, rootdir, batch, error)) return usageerror(error);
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
    for (const std::string& dir : quavora::outputdirs(batch.items, absroot)) {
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
    QuietNotifier notifier;
    const quavora::Item& item = batch.items[i];
    return options.check ? quavora::checkfile(item.path, rootdir, notifier, item.subdir)
                         : quavora::convertfile(item.path, rootdir, notifier, item.subdir);
  };
  work.started = [&](std::size_t i) {
    statusline.working(batch.items[i].path);
    statusline.draw();
  };
  work.done = [&](std::size_t i, quavora::Outcome o) { report.done(i, std::move(o)); };
  work.tick = [&] { statusline.draw(); };
  const int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  const int stopped = quavora::runpool(batch.items.size(), jobs, keys, work);
  report.rest();
  statusline.clear();

  if (report.count(quavora::Outcome::failed) > 0) status = 1;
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
                                    report.count(quavora::Outcome::failed), statusline.seconds(), options.check)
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
