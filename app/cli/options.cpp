// SPDX-License-Identifier: MIT
#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

namespace quavora {

// Holds the help text and turns the argument vector into an Options. getopt_long reads the short
// option string and the long option table, and one switch stores what it returns, with the short
// and long spelling of an option sharing a case. Rules about combinations are checked only after
// the scan, so the order of the options does not matter to them. Each refusal sets `error` and
// returns Parsed::usage, with `options` perhaps partly filled. The scan works through getopt's
// global variables, so two must not run at the same time. A new option needs its place in the
// table, the switch and this text, and a short letter also in the option string.
const char usage[] =
    "Usage: quavora-cli [--root DIR] [--to 0|1] [--keep-length] [--repair] [-n] [--json]\n"
    "                   [-q] [-j N] [--check] FILE...\n"
    "       quavora-cli [--root DIR] [--to 0|1] [--keep-length] [--repair] [-n] [--json]\n"
    "                   [-q] [-j N] [--check] -r DIR|FILE...\n"
    "       quavora-cli [--to 0|1] [--keep-length] [--repair] [-n] [--json] [-q]\n"
    "                   [--check] -o OUTPUT|- FILE|-\n"
    "Converts each Standard MIDI File in the direction its header calls for:\n"
    "a format 1 file is merged into one track (format 0) and written to DIR/FORMAT0,\n"
    "a format 0 file is split into one track per channel (format 1) and written to\n"
    "DIR/FORMAT1, under the file's own name. Other files are left alone.\n"
    "\n"
    "  --root DIR     where FORMAT0 and FORMAT1 are made (default: $QUAVORA_ROOT,\n"
    "                 else your home directory)\n"
    "  --to 0|1       convert in one direction only: --to 0 merges format 1 files\n"
    "                 and leaves format 0 files alone (\"left alone: already\n"
    "                 format 0\"), --to 1 splits format 0 files and leaves format 1\n"
    "                 files alone (default: each file by its format)\n"
    "  --keep-length  merging, keep the pause before each track's End of Track, so\n"
    "                 the song lasts as long as its longest track: a song whose\n"
    "                 last note ends at 2:00.0 and whose conductor track ends at\n"
    "                 2:04.0 lasts 124.0 s, not 120.0 s (without it the merge ends\n"
    "                 at the last event; the split always keeps the length)\n"
    "      --repair   convert damaged files that players play anyway, naming each\n"
    "                 repair with its track and byte offset: a data byte above 127\n"
    "                 clipped to 127, a status byte a file cannot hold or data\n"
    "                 bytes without a status left out, an event that runs past its\n"
    "                 track cut there, a track cut by the file's end ended after\n"
    "                 its last whole event, a format 0 file of several tracks\n"
    "                 merged, a file whose every LF a text-mode transfer made\n"
    "                 CR LF read back as it was; without it a damaged file is\n"
    "                 refused (with --check: say what would be repaired)\n"
    "  -r, --recursive\n"
    "                 convert the MIDI files (.mid, .midi, .kar, .rmi, .smf) in each\n"
    "                 folder given and every folder below it; an output keeps\n"
    "                 the file's place below its folder (FOLDER/SUB/SONG.MID is\n"
    "                 written to DIR/FORMAT0/SUB/SONG.MID); with several folders,\n"
    "                 or folders and files, each folder's outputs go below a\n"
    "                 folder of its own name (DIR/FORMAT0/FOLDER/SUB/SONG.MID)\n"
    "  -o, --output OUTPUT\n"
    "                 write the result of the one FILE to OUTPUT instead of\n"
    "                 under the root, as safely (OUTPUT's folder must exist; a\n"
    "                 link is written at its target, a device, pipe or socket\n"
    "                 refused; - is standard output, the report then going to\n"
    "                 standard error); a FILE left alone fails, as OUTPUT is\n"
    "                 not written; a FILE of - is the song on standard input,\n"
    "                 read to its end (./- names a file called -)\n"
    "  -n, --no-clobber\n"
    "                 skip each file whose output exists (\"skipped: OUTPUT\n"
    "                 exists\"), decided from the names and headers before any\n"
    "                 conversion, so that a run over a grown collection costs\n"
    "                 only the new files; the summary counts them apart\n"
    "  -j, --jobs N   convert up to N files at once, 1 to 4096 (default: one per\n"
    "                 processor)\n"
    "      --check    read and judge every file as a conversion would, write\n"
    "                 nothing, and say what a conversion would do\n"
    "      --json     report each file as one JSON object on a line of its own\n"
    "                 on standard output, in place of its text lines: file,\n"
    "                 outcome, direction, output, reason, notes, repairs,\n"
    "                 input_bytes, output_bytes, seconds (see the manual);\n"
    "                 errors and the summary stay on standard error\n"
    "  -q, --quiet    print nothing but errors (also with --json)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  copy ARGS...   copy a file, moving or dropping channels 1 to 16 (copy --help)\n"
    "  info FILE...   describe files and what a conversion would do (info --help)\n"
    "\n"
    "Files in a RIFF RMID wrapper are converted inside the same wrapper. Lines\n"
    "such as \"FILE: carried 2 unknown chunks (XFIH, XFKM)\" tell what a file held\n"
    "besides its tracks; -q leaves them out.\n"
    "The report has one line per file, in the order given, whatever the order\n"
    "the files are finished in; after more than one file a summary follows on\n"
    "standard error, and on a terminal a status line shows how far the run has\n"
    "come. When two files would write the same output, the later one fails and\n"
    "nothing is written for it; this is found before anything is written.\n"
    "An output is written to a temporary file and renamed into place only when it\n"
    "is complete, so a failed conversion leaves no partial file behind; an\n"
    "interrupted run (Ctrl-C, SIGTERM, SIGHUP) removes its temporary files, and a\n"
    "later run removes those a killed run left.\n"
    "Exit status: 0 when every file was converted, left alone or skipped, 1 when\n"
    "any conversion failed (the other files are still converted), 2 for a usage\n"
    "error, 130, 143 or 129 when stopped by SIGINT, SIGTERM or SIGHUP.\n"
    "\n"
    "Examples:\n"
    "  quavora-cli --to 0 -r ~/Karaoke     for a player that takes format 0 only\n"
    "  quavora-cli -n -r ~/Karaoke         again, after new songs came: only they\n"
    "  unzip -p songs.zip a.mid | quavora-cli -o a0.mid -     a song from a pipe\n"
    "  quavora-cli --json --check -r ~/Karaoke > report.jsonl     for a program\n";

namespace {

// Options without a letter start at 256, above every character value, so they cannot collide with
// a short option. The error message for unknown options relies on the same limit.
enum { opt_root = 256, opt_check, opt_keeplength, opt_repair, opt_to, opt_json };

// With a null flag, getopt_long returns the last field, so "--quiet" arrives as 'q' just like -q.
// The row of zeros ends the table and must stay last.
const option longoptions[] = {
    {"root", required_argument, nullptr, opt_root},
    {"quiet", no_argument, nullptr, 'q'},
    {"recursive", no_argument, nullptr, 'r'},
    {"jobs", required_argument, nullptr, 'j'},
    {"check", no_argument, nullptr, opt_check},
    {"keep-length", no_argument, nullptr, opt_keeplength},
    {"repair", no_argument, nullptr, opt_repair},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"output", required_argument, nullptr, 'o'},
    {"to", required_argument, nullptr, opt_to},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"json", no_argument, nullptr, opt_json},
    {nullptr, 0, nullptr, 0},
};

// Serves both a count out of range and a -j without its argument, so the two read alike.
const char jobsrange[] = "-j takes 1 to 4096";
const char toformats[] = "--to takes 0 or 1";

// A positive count of jobs, or 0 when `text` is none.
int jobcount(const char* text) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  // `end == text` means no digits were found, and a character left at `end` means something
  // follows them: "8" gives 8, while "", "8x", "0" and "4097" give 0. The upper limit also makes
  // the cast to int lossless.
  if (errno != 0 || end == text || *end != '\0' || n < 1 || n > 4096) return 0;
  return static_cast<int>(n);
}

// What does not go with -o, which writes one file at the path given: a walk,
// a root, files at once; "" for nothing.
std::string alone(const Options& options) {
  // Names only the first conflict, in the order -r, --root, -j. The test on `jobs` works because 0
  // is never accepted from the command line and so still means "not given".
  const char* other = options.recursive ? "-r" : options.root ? "--root" : options.jobs > 0 ? "-j" : nullptr;
  return other ? std::string("-o writes one file; it does not go with ") + other : std::string();
}

}  // namespace

// Expects `options` with its default values and an empty `error`: files are appended to the list,
// and without -o the text in `error` is tested after the scan without having been set here, so an
// old message would be taken for a usage error.
Parsed parseoptions(int argc, char** argv, Options& options, std::string& error) {
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan (GNU), also when called more than once
  for (;;) {
    // The leading colon makes a missing argument come back as ':' instead of '?', so that it gets
    // a message of its own below.
    const int c = getopt_long(argc, argv, ":qrnj:o:hV", longoptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case opt_root:
        // Catches "--root=" and an empty shell variable in quotes; getopt_long counts an empty
        // string as an argument given.
        if (!*optarg) {
          error = "--root needs a directory";
          return Parsed::usage;
        }
        // Points into argv and is not a copy, as is `output`, so argv must outlive `options`. When
        // an option is repeated, the last one counts.
        options.root = optarg;
        break;
      case 'q':
        options.quiet = true;
        break;
      case 'r':
        options.recursive = true;
        break;
      case 'j':
        options.jobs = jobcount(optarg);
        if (options.jobs == 0) {
          error = jobsrange;
          return Parsed::usage;
        }
        break;
      case 'o':
        if (!*optarg) {
          error = "-o needs an output file";
          return Parsed::usage;
        }
        options.output = optarg;
        break;
      case opt_check:
        options.check = true;
        break;
      case opt_keeplength:
        options.keeplength = true;
        break;
      case opt_repair:
        options.repair = true;
        break;
      case opt_to:
        // The std::string makes this compare text and not addresses. The whole argument must
        // match, so "00" and "1x" are refused.
        if (optarg == std::string("0")) {
          options.to = Direction::toformat0;
        } else if (optarg == std::string("1")) {
          options.to = Direction::toformat1;
        } else {
          error = toformats;
          return Parsed::usage;
        }
        break;
      case 'n':
        options.noclobber = true;
        break;
      case opt_json:
        options.json = true;
        break;
      case 'h':
        // Returns at once, so files may be missing and later arguments are not looked at: "--help
        // --bogus" shows the help, while "--bogus --help" is a usage error.
        return Parsed::help;
      case 'V':
        return Parsed::version;
      case ':':
        // For a missing argument optopt holds the option's value from the table, also for a long
        // one. Of the four options that take an argument only -j is left for the last branch, so a
        // new one needs a branch of its own.
        error = optopt == opt_root ? "--root needs a directory"
                : optopt == 'o'    ? "-o needs an output file"
                : optopt == opt_to ? toformats
                                   : jobsrange;
        return Parsed::usage;
      // Reached with '?'. In a cluster such as -qx, optopt names just the x, so the message says
      // '-x' and not the whole element.
      default:
        // An unknown short option is in optopt; a long one is the element just passed.
        error = "unknown option '" + (optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1])) + "'";
        return Parsed::usage;
    }
  }
  // GNU getopt moves the operands behind the options as it scans, so "a.mid -q b.mid" leaves a.mid
  // and b.mid here in their order. A lone "-" counts as an operand, and what follows "--" is taken
  // as it is.
  for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
  if (options.files.empty()) {
    error = "no file given";
    return Parsed::usage;
  }
  // Waits for the end of the scan, so "-o x -r" and "-r -o x" are refused alike.
  if (options.output) error = alone(options);
  if (!error.empty()) return Parsed::usage;
  // Comes after alone(), so with -r and several files the message is about -r.
  if (options.output && options.files.size() > 1) {
    error = "-o writes one file, but " + std::to_string(options.files.size()) + " files are given";
    return Parsed::usage;
  }
  // A song from standard input has no file name from which an output name could be made. Only the
  // exact argument "-" is meant, so "./-" passes.
  for (const std::string& file : options.files)
    if (file == standardstream && !options.output) {
      error = "- reads the song from standard input and needs -o OUTPUT to name its output (./- is a file named -)";
      return Parsed::usage;
    }
  // The reports and the song would be mixed in one stream. `output` is tested for null first, as
  // no std::string may be compared with a null pointer.
  if (options.json && options.output && options.output == std::string(standardstream)) {
    error = "--json and -o - both write to standard output; give -o a file";
    return Parsed::usage;
  }
  // Only the command line has been judged: whether the files, the root or the output's folder
  // exist is not looked at here.
  return Parsed::run;
}

}  // namespace quavora
