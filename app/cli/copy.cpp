// SPDX-License-Identifier: MIT
// The copy mode: parses the channel map, runs MidiCopy over the input into a
// writer on a temporary file beside OUTPUT, and renames it into place only
// when the whole input was read and every byte was written.
#include "copy.h"

#include <getopt.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "convert.h"
#include "midicopy.h"
#include "midiwrite.h"
#include "safeoutput.h"
#include "options.h"
#include "stdinput.h"

namespace quavora {
namespace {

const char copyusage[] =
    "Usage: quavora-cli copy [--map FROM=TO]... [--ignore CH]... [--repair] [-q] INPUT OUTPUT\n"
    "Copies the Standard MIDI File INPUT to OUTPUT event for event, keeping its\n"
    "format, division, tracks and times, with the channel changes asked for.\n"
    "Channels are numbered 1 to 16, as instruments and sequencers show them\n"
    "(channel 10 is the General MIDI drum channel).\n"
    "\n"
    "  --map FROM=TO  write the messages of channel FROM on channel TO; several\n"
    "                 channels may go to one, and FROM=FROM brings back an\n"
    "                 ignored channel\n"
    "  --ignore CH    leave out the messages of channel CH and the channel\n"
    "                 prefixes naming it; the events behind them keep their times\n"
    "  --repair       repair a damaged INPUT as the conversions do (a data byte\n"
    "                 above 127 clipped, stray status bytes left out, a cut track\n"
    "                 ended, ...), each repair named with its track and byte\n"
    "                 offset; without it a damaged INPUT is refused\n"
    "  -q, --quiet    print nothing but errors\n"
    "  -h, --help     show this help and exit\n"
    "\n"
    "The options apply in the order given. An INPUT of - is read from standard\n"
    "input. OUTPUT is written to a temporary file beside it and renamed into\n"
    "place only when it is complete; it may not be INPUT itself. An OUTPUT that\n"
    "is a symbolic link is written at the file it points to; one that is a\n"
    "device, a pipe or a socket is refused. An OUTPUT of - is standard output,\n"
    "and the report then goes to standard error.\n"
    "Example: quavora-cli copy --ignore 10 - nodrums.mid < song.mid\n"
    "Exit status: 0 when the copy was written, 1 when it failed, 2 for a usage\n"
    "error.\n";

int usageerror(const std::string& message) {
  std::fprintf(stderr,
               "quavora-cli copy: %s\nTry 'quavora-cli copy --help' for more information.\n", message.c_str());
  return 2;
}

// A channel as the user gives it, 1 to 16, turned into 0 to 15; -1 when the
// text is not such a number.
int channelarg(const std::string& text) {
  if (text.empty() || text.size() > 2) return -1;
  int n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return -1;
    n = n * 10 + (ch - '0');
  }
  return n >= 1 && n <= 16 ? n - 1 : -1;
}

// One change of the map: `to` is -1 to ignore `from`.
struct Change {
  int from;
  int to;
};

std::string badchannel(const std::string& option, const std::string& text) {
  return option + ": '" + text + "' is not a channel; channels are 1 to 16";
}

// The copy filter, noting the types of the chunks of unknown type it carries;
// it reads the input as the conversions do (a track ends at its first End of
// Track; repairs with `repair`).
class Copier : public MidiCopy {
 public:
  Copier(const char* name, std::FILE* f, bool repair) : MidiCopy(name, f) {
    options_ |= opt_firstend | (repair ? opt_repair : 0);
  }
  void chunk(const char* type, long length) override {
    MidiCopy::chunk(type, length);
    chunks.emplace_back(type, 4);
  }
  std::vector<std::string> chunks;
};

// Copies `input`, read at `path`, to `output` ("-" for standard output);
// returns the report lines about what was carried.
std::vector<std::string> copyfile(const char* input, const char* path, const char* output,
                                  const std::vector<Change>& changes, bool repair) {
  checkinput(path);
  // A file that a text-mode transfer damaged is copied, under repair, as it
  // was before the transfer.
  std::vector<unsigned char> undone;
  std::string undoline;
  MidiRead probe(path, nullptr);
  const bool textmode = probe.getf() && untextmode(probe, repair, undone, undoline);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> bytes(
      textmode ? ::fmemopen(undone.data(), undone.size(), "rb") : nullptr, std::fclose);
  if (textmode && !bytes) throw ConvertError("not enough memory");
  Copier copy(path, bytes.get(), repair);
  if (!copy.getf()) throw ConvertError(cannotopen(input));
  // A file that holds no MIDI file is named as the conversions name it,
  // before an output is made.
  if (!judged(0, [&] { return copy.runhead(); }))
    throw ConvertError(notmidi(copy.failure() ? copy.failure() : "no header"));
  const bool tostdout = std::strcmp(output, standardstream) == 0;  // for a pipeline
  SafeOutput out = tostdout ? SafeOutput(SafeOutput::Stream{tempdir(), STDOUT_FILENO}) : SafeOutput(output, path);
  auto writer = out.writer();
  if (!writer->getf()) throw ConvertError("cannot write " + out.finalpath());
  copy.setoutput(writer.get());
  for (const Change& c : changes) {
    if (c.to < 0) {
      copy.ignorechannel(c.from);
    } else {
      copy.mapchannel(c.from, c.to);
    }
  }
  runall(copy);
  copy.stopoutput();
  out.commit(writer);
  std::vector<std::string> lines = carried(copy, copy.chunks, "copied");
  if (textmode) lines.insert(lines.begin(), undoline);
  for (std::string& line : mendlines(copy)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

int copymain(int argc, char** argv, bool quietbefore) {
  static const option longoptions[] = {
      {"map", required_argument, nullptr, 'm'},
      {"ignore", required_argument, nullptr, 'i'},
      {"repair", no_argument, nullptr, 'r'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  std::vector<Change> changes;
  bool repair = false;
  bool quiet = quietbefore;
  opterr = 0;  // the messages are ours
  optind = 0;  // a fresh scan, also when called more than once
  for (;;) {
    const int c = getopt_long(argc, argv, ":hq", longoptions, nullptr);
    if (c == -1) break;
    if (c == 'h') {
      std::fputs(copyusage, stdout);
      return 0;
    }
    if (c == 'q') {
      quiet = true;
      continue;
    }
    if (c == ':') return usageerror(optopt == 'm' ? "--map needs FROM=TO" : "--ignore needs a channel");
    if (c == 'r') {
      repair = true;
    } else if (c == 'm') {
      const std::string value = optarg;
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos) return usageerror("--map: '" + value + "' is not FROM=TO");
      const int f = channelarg(value.substr(0, eq));
      if (f < 0) return usageerror(badchannel("--map", value.substr(0, eq)));
      const int t = channelarg(value.substr(eq + 1));
      if (t < 0) return usageerror(badchannel("--map", value.substr(eq + 1)));
      changes.push_back({f, t});
    } else if (c == 'i') {
      const int ch = channelarg(optarg);
      if (ch < 0) return usageerror(badchannel("--ignore", optarg));
      changes.push_back({ch, -1});
    } else {
      // An unknown short option is in optopt; a long one is the element just passed.
      return usageerror("unknown option '" +
                        (optopt > 0 && optopt < 256 ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1])) + "'");
    }
  }
  const std::vector<std::string> files(argv + optind, argv + argc);
  if (files.size() < 2) return usageerror(files.empty() ? "no input and output given" : "no output given");
  if (files.size() > 2) return usageerror("one input and one output, but " + std::to_string(files.size()) + " files given");
  const std::string& input = files[0];
  const std::string& output = files[1];
  if (input.empty() || output.empty()) return usageerror("an empty file name");

  Outcome failure;  // reported in the conversions' words
  failure.file = input;
  std::vector<std::string> notes;
  try {
    StandardInput in;  // for an INPUT of -
    const bool piped = input == standardstream;
    if (const std::string why = piped ? in.read() : ""; !why.empty()) throw ConvertError(why);
    notes = copyfile(input.c_str(), piped ? in.path().c_str() : input.c_str(), output.c_str(), changes, repair);
  } catch (const std::bad_alloc&) {
    failure.reason = "not enough memory";
  } catch (const std::exception& e) {
    failure.reason = e.what();
  }
  if (!failure.reason.empty()) {
    std::fprintf(stderr, "quavora-cli: %s\n", describe(failure).c_str());
    return 1;
  }
  if (quiet) return 0;
  // With the copy on standard output, the report goes to standard error.
  const bool tostdout = output == standardstream;
  std::FILE* lines = tostdout ? stderr : stdout;
  std::fprintf(lines, "%s\n", oneline(input + ": copied: " + (tostdout ? "standard output" : output)).c_str());
  for (const std::string& note : notes) std::fprintf(lines, "%s\n", oneline(input + ": " + note).c_str());
  return 0;
}

}  // namespace quavora
