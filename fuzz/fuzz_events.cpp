// SPDX-License-Identifier: MIT
// The events in a loop on arbitrary files (format word set to 1), against
// the merge of the same file, both reading by default and both under repair:
// where the merge converts, the loop reads every event; where the merge finds
// the file damaged, the loop stops with the same reason.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "eventlog.h"
#include "job.h"
#include "midievents.h"

namespace {

class QuietNotifier : public quavora::Notifier {
 public:
  void notice(const char*, const char*) override {}
};

struct Scratch {
  std::string dir, input, root;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quavora-fuzz-events-XXXXXX";
    fuzz::check(::mkdtemp(pattern.data()) != nullptr, "cannot make a temporary directory");
    dir = pattern;
    input = dir + "/in.mid";
    root = dir + "/root";
  }
  ~Scratch() {
    const std::string rm = "rm -rf '" + dir + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
};

// True for a merge's reason that the file ends early at a place where the
// file has the bytes: a meta event longer than the window that runs past its
// track chunk is streamed by the merge through a track reader's read-ahead
// block, which holds no more than the track, and fails so; the loop names
// that damage as "the event runs past the end of its track chunk".
bool phantomtruncation(std::string reason, std::size_t size) {
  // Counts are written with thousands separators ("1,024 bytes").
  reason.erase(std::remove(reason.begin(), reason.end(), ','), reason.end());
  const std::size_t at = reason.find("the file ends early: ");
  long needed = 0, offset = 0;
  if (at == std::string::npos ||
      std::sscanf(reason.c_str() + at, "the file ends early: %ld byte%*[s ]needed at byte offset %ld", &needed, &offset) != 2)
    return false;
  return offset + needed <= static_cast<long>(size);
}

// The loop, read with or without MidiRead::opt_repair, against the merge of
// the file at s.input (`bytes`) with the same setting.
void compare(const Scratch& s, const std::string& bytes, bool repair) {
  const std::string mode = repair ? "under repair: " : "";
  QuietNotifier notifier;
  quavora::Settings settings;
  settings.repair = repair;
  const quavora::Outcome o = quavora::convert(quavora::Source::file(s.input), quavora::Target::infolder(s.root), settings, &notifier);
  if (o.kind == quavora::Outcome::leftalone) return;  // no Standard MIDI File: nothing to compare
  // A pause the output cannot hold (the time of events a repair left out
  // adds to the next one's) is a limit of the written file, not of the loop.
  if (o.reason.rfind("the output cannot hold the input exactly", 0) == 0) return;

  std::string reason;
  int chunks = -1;
  try {
    midiio::Events events(s.input, 0, midiio::Events::defaults | (repair ? MidiRead::opt_repair : 0));
    chunks = events.trackchunks();
    for (const midiio::Event& e : events) {
      // The data of every event are there to read, but for an End of
      // Track's, which the loop (as the merge) does not check.
      try {
        unsigned char buf[512];
        while (e.read(buf, sizeof buf) > 0) {
        }
      } catch (const midiio::Error& r) {
        if (e.type() != 0x2F) fuzz::fail(mode + "the data of an event the loop gave cannot be read: " + r.what());
      }
    }
  } catch (const midiio::Error& e) {
    reason = e.what();
  }
  // Track chunks the header does not announce whose events cannot be decoded
  // are left out by the conversions (the data of some sequencer); the loop
  // reads every track chunk as the file holds it, and stops in such a one.
  const int announced = bytes.size() >= 12 ? (static_cast<unsigned char>(bytes[10]) << 8) | static_cast<unsigned char>(bytes[11]) : 0;
  int stoppedin = 0;
  if (!reason.empty() && std::sscanf(reason.c_str(), "track %d", &stoppedin) == 1 && stoppedin > announced) return;
  // The conversions judge such a chunk as read without repair; under repair
  // the loop reads it repaired, where they leave it out (all of them: nothing
  // to convert).
  bool leftout = chunks > announced && o.kind == quavora::Outcome::failed &&
                 o.reason.find("nothing to convert") != std::string::npos;
  for (const std::string& n : o.notes) leftout = leftout || n.rfind("left out track chunk ", 0) == 0;
  if (repair && leftout) return;
  if (o.kind == quavora::Outcome::converted) {
    if (!reason.empty()) fuzz::fail(mode + "the merge converts a file the loop stops in: " + reason);
  } else if (reason.empty()) {
    if (chunks != 0) fuzz::fail(mode + "the loop reads a file the merge fails: " + o.reason);
  } else if (reason != o.reason && !phantomtruncation(o.reason, bytes.size())) {
    fuzz::fail(mode + "the loop says \"" + reason + "\", the merge \"" + o.reason + "\"");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch s;
  if (size == 0) return 0;  // the conversions refuse an empty file before reading it
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= 10) {
    bytes[8] = 0;
    bytes[9] = 1;
  }
  std::FILE* f = std::fopen(s.input.c_str(), "wb");
  fuzz::check(f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0,
              "cannot write the input");
  // A file that a text-mode transfer damaged is read by the conversions as
  // it was before the transfer (or refused so), by the loop as it stands.
  if (MidiRead(s.input.c_str(), nullptr).textmode()) return 0;
  // As the conversions read by default, and under repair.
  for (const bool repair : {false, true}) compare(s, bytes, repair);
  return 0;
}
