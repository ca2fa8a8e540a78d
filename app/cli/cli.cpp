// quavora-cli: converts MIDI files between format 1 and format 0 from the
// command line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "copy.h"
#include "info.h"
#include "job.h"

namespace {

const char usage[] =
    "Usage: quavora-cli [--root DIR] [--keep-length] [-q] FILE...\n"
    "Converts each Standard MIDI File in the direction its header calls for:\n"
    "a format 1 file is merged into one track (format 0) and written to DIR/FORMAT0,\n"
    "a format 0 file is split into one track per channel (format 1) and written to\n"
    "DIR/FORMAT1, under the file's own name. Other files are left alone.\n"
    "\n"
    "  --root DIR     where FORMAT0 and FORMAT1 are made (default: $QUAVORA_ROOT,\n"
    "                 else your home directory)\n"
    "  --keep-length  merging, keep the pause before each track's End of Track, so\n"
    "                 the song lasts as long as its longest track: a song whose\n"
    "                 last note ends at 2:00.0 and whose conductor track ends at\n"
    "                 2:04.0 lasts 124.0 s, not 120.0 s (without it the merge ends\n"
    "                 at the last event; the split always keeps the length)\n"
    "  -q, --quiet    print nothing but errors\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  copy ARGS...   copy a file, moving or dropping channels 1 to 16 (copy --help)\n"
    "  info FILE...   describe files and what a conversion would do (info --help)\n"
    "\n"
    "Files in a RIFF RMID wrapper are converted inside the same wrapper. Lines\n"
    "such as \"FILE: carried 2 unknown chunks (XFIH, XFKM)\" tell what a file held\n"
    "besides its tracks; -q leaves them out.\n"
    "An output is written to a temporary file and renamed into place only when it\n"
    "is complete, so a failed conversion leaves no partial file behind.\n"
    "Exit status: 0 when every file was converted or left alone, 1 when any\n"
    "conversion failed (the other files are still converted), 2 for a usage error.\n";

class LineNotifier : public quavora::Notifier {
 public:
  explicit LineNotifier(bool quiet) : quiet_(quiet) {}
  void notice(const char* caption, const char* text) override {
    if (!quiet_) std::printf("%s: %s\n", caption, text);
  }

 private:
  bool quiet_;
};

int usageerror(const std::string& message) {
  std::fprintf(stderr, "quavora-cli: %s\nTry 'quavora-cli --help' for more information.\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "copy") == 0) return quavora::copymain(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "info") == 0) return quavora::infomain(argc - 1, argv + 1);
  const char* root = nullptr;
  bool quiet = false;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      std::fputs(usage, stdout);
      return 0;
    } else if (options && arg == "--version") {
      std::printf("quavora-cli 1.5\n");
      return 0;
    } else if (options && arg == "--keep-length") {
      quavora::keeplength = true;
    } else if (options && (arg == "-q" || arg == "--quiet")) {
      quiet = true;
    } else if (options && arg == "--root") {
      if (++i == argc) return usageerror("--root needs a directory");
      root = argv[i];
    } else if (options && arg.compare(0, 7, "--root=") == 0) {
      root = argv[i] + 7;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return usageerror("unknown option '" + arg + "'");
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return usageerror("no file given");
  if (root && !*root) return usageerror("--root needs a directory");

  // Past a file-size limit a write then fails with EFBIG, which the
  // conversion reports (and it removes its temporary file), instead of the
  // signal ending the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);

  const std::string rootdir = quavora::rootdir(root);
  LineNotifier notifier(quiet);
  int status = 0;
  for (const std::string& file : files) {
    const quavora::Outcome outcome = quavora::convertfile(file, rootdir, notifier);
    const std::string line = quavora::describe(outcome);
    if (outcome.kind == quavora::Outcome::failed) {
      std::fprintf(stderr, "quavora-cli: %s\n", line.c_str());
      status = 1;
    } else if (!quiet) {
      std::printf("%s\n", line.c_str());
      for (const std::string& note : outcome.notes) std::printf("%s: %s\n", outcome.file.c_str(), note.c_str());
    }
    std::fflush(stdout);
  }
  // The report of what was converted is part of the result: losing it (a
  // full disk, a closed pipe) is a failure too.
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "quavora-cli: cannot write the report to standard output: %s\n", std::strerror(errno));
    status = 1;
  }
  return status;
}
