// SPDX-License-Identifier: MIT
#include "convertcheck.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "eventlog.h"
#include "job.h"
#include "midierror.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;
using fuzz::Op;

const std::string older = "an older output of the same name\n";

// The scratch directory: the input file, and the root with both output
// directories. Removed when the fuzzer ends normally.
struct Scratch {
  std::string dir, input, root;
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quavora-fuzz-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "cannot make a temporary directory");
    dir = pattern;
    input = dir + "/in.mid";
    root = dir + "/root";
    fs::create_directories(root + "/FORMAT0");
    fs::create_directories(root + "/FORMAT1");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

void writefile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) fail("cannot write " + path);
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) fail("cannot write " + path);
}

std::string readfile(const std::string& path) {
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

std::vector<std::string> list(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CountingNotifier : public quavora::Notifier {
 public:
  void notice(const char* caption, const char* text) override {
    check(caption && *caption && text && *text, "a completion notice without caption or text");
    ++notices;
  }
  int notices = 0;
};

constexpr int rawoptions = MidiRead::opt_rawcontrol | MidiRead::opt_rawmeta | MidiRead::opt_rawsysex;

// Reads `path` whole with a reader that keeps every byte of every event;
// false when the reader refuses the file or it ends early.
bool readwhole(MidiEventLog& r) {
  r.fetchlong = true;
  try {
    return r.run() == 1 && !r.overran();
  } catch (const MidiTruncated&) {
    return false;
  }
}

bool iseot(const Event& e) { return e.op == Op::meta && e.v[0] == 0x2F; }
// The End of Track a writer writes: FF 2F 00.
bool isplaineot(const Event& e) { return iseot(e) && e.v[1] == 0; }

// The events proper, no header, chunk, progress, warning or end reports; as
// pointers into the log, so that sorting and grouping copy nothing.
using Events = std::vector<const Event*>;

Events body(const MidiEventLog& r) {
  Events out;
  out.reserve(r.events.size());
  for (const Event& e : r.events) {
    switch (e.op) {
      case Op::head: case Op::track: case Op::endtrack: case Op::percent: case Op::warning: case Op::endmidi:
      case Op::chunk: break;
      default: out.push_back(&e);
    }
  }
  return out;
}

// The chunks of unknown type must be carried, in their order.
void comparechunks(const MidiEventLog& in, const MidiEventLog& out) {
  Events want, got;
  for (const Event& e : in.events)
    if (e.op == Op::chunk) want.push_back(&e);
  for (const Event& e : out.events)
    if (e.op == Op::chunk) got.push_back(&e);
  if (want.size() != got.size())
    fail(std::to_string(got.size()) + " chunks of unknown type carried, expected " + std::to_string(want.size()));
  for (std::size_t i = 0; i < want.size(); ++i)
    if (!got[i]->sameas(*want[i])) fail("chunk " + got[i]->str() + " where the input has " + want[i]->str());
}

// The channel of a channel message, or -1 (the reader runs with opt_rawcontrol).
int channelof(const Event& e) {
  switch (e.op) {
    case Op::noteon: case Op::noteoff: case Op::polyaftertouch: case Op::control: case Op::program:
    case Op::aftertouch: case Op::pitchbend:
      return static_cast<int>(e.v[0]);
    default: return -1;
  }
}

// Ports (meta 21) and channel prefixes (meta 20) with their one data byte
// hold for the rest of their track; a track is on port 0 and under no prefix
// until its first. A port concerns every event but a meta event, a prefix
// every event but a channel message.
int setsport(const Event& e) {
  return e.op == Op::meta && e.v[0] == 0x21 && e.v[1] == 1 && e.hasdata ? static_cast<unsigned char>(e.data[0]) : -1;
}
int setsprefix(const Event& e) {
  return e.op == Op::meta && e.v[0] == 0x20 && e.v[1] == 1 && e.hasdata ? static_cast<unsigned char>(e.data[0]) : -1;
}

// The port or prefix events a conversion writes of its own, kept where the
// expected events can point at them.
class Made {
 public:
  const Event* meta(int what, std::uint64_t tick, int value) {
    const unsigned char byte = static_cast<unsigned char>(value);
    return &made_.emplace_back(0, tick, Op::meta, std::initializer_list<long>{what, 1}, &byte, 1);
  }

 private:
  std::deque<Event> made_;
};

// The merge's rule: in front of an event that its track's port (or prefix)
// concerns, that port (or prefix) is written wherever the output has another
// in force, and nowhere else. `merged` is in output order.
Events placed(const Events& merged, Made& made) {
  struct Place {
    int port = 0, prefix = -1;
  };
  std::map<int, Place> tracks;
  Place out;
  Events want;
  for (const Event* e : merged) {
    Place& t = tracks[e->track];
    if (const int p = setsport(*e); p >= 0) {
      t.port = out.port = p;
    } else if (const int c = setsprefix(*e); c >= 0) {
      t.prefix = out.prefix = c;
    } else {
      if (e->op != Op::meta && t.port != out.port) want.push_back(made.meta(0x21, e->tick, out.port = t.port));
      if (channelof(*e) < 0 && t.prefix >= 0 && t.prefix != out.prefix)
        want.push_back(made.meta(0x20, e->tick, out.prefix = t.prefix));
    }
    want.push_back(e);
  }
  return want;
}

// `got` must be `want` (operation and tick), then one End of Track at `end`.
void comparetrack(const std::string& label, const Events& want, const Events& got, std::uint64_t end) {
  if (got.empty() || !isplaineot(*got.back())) fail(label + ": does not end with an End of Track");
  for (std::size_t i = 0; i + 1 < got.size() && i < want.size(); ++i) {
    if (!got[i]->sameas(*want[i]) || got[i]->tick != want[i]->tick)
      fail(label + ": event " + std::to_string(i) + " is " + got[i]->str() + ", expected " + want[i]->str());
  }
  if (got.size() - 1 != want.size())
    fail(label + ": " + std::to_string(got.size() - 1) + " events, expected " + std::to_string(want.size()));
  if (got.back()->tick != end)
    fail(label + ": End of Track at tick " + std::to_string(got.back()->tick) + ", expected " + std::to_string(end));
}

void checkmerge(const MidiEventLog& in, const MidiEventLog& out) {
  check(out.version_ == 0 && out.tracks_ == 1 && out.clicks_ == in.clicks_,
        "merged header is not format 0, 1 track, the input's division");
  // Every event but the End of Track metas, by absolute tick, then track
  // number, then file order. Time reaches the output through every event
  // taken, except a closing End of Track found by the look-ahead (an End of
  // Track behind another event; the track ends there).
  Events want;
  std::uint64_t end = 0;
  int track = 0, index = 0;
  for (const Event* e : body(in)) {
    index = e->track == track ? index + 1 : 0;
    track = e->track;
    const bool closing = iseot(*e) && index > 0;
    if (!closing) end = std::max(end, e->tick);
    if (!iseot(*e)) want.push_back(e);
  }
  std::stable_sort(want.begin(), want.end(), [](const Event* a, const Event* b) {
    return a->tick != b->tick ? a->tick < b->tick : a->track < b->track;
  });
  const Events got = body(out);
  for (std::size_t i = 0; i + 1 < got.size(); ++i)
    if (iseot(*got[i])) fail("merged track holds an End of Track before its end: " + got[i]->str());
  Made made;
  comparetrack("merged track", placed(want, made), got, end);
  comparechunks(in, out);
}

void checksplit(const MidiEventLog& in, const MidiEventLog& out) {
  check(in.gettrackchunks() <= 1, "a format 0 file of several tracks was split");
  comparechunks(in, out);
  const Events events = body(in);
  Events common;
  // The channel messages by port and channel (16 * port + channel): on
  // more than port 0, each part has a track of its own that begins with
  // its port event.
  std::map<int, Events> bychannel;
  int port = 0;
  bool ported = false;
  for (const Event* e : events) {
    const int c = channelof(*e);
    if (c >= 0) {
      bychannel[16 * port + c].push_back(e);
      ported = ported || port != 0;
    } else if (!iseot(*e)) {
      common.push_back(e);
      if (const int p = setsport(*e); p >= 0) port = p;
    }
  }
  Made made;
  if (ported)
    for (auto& [part, want] : bychannel) want.insert(want.begin(), made.meta(0x21, 0, part / 16));
  const int tracks = in.gettrackchunks() == 0 ? 0 : 1 + static_cast<int>(bychannel.size());
  check(out.version_ == 1 && out.tracks_ == tracks && out.clicks_ == in.clicks_,
        "split header is not format 1, the right track count, the input's division");
  if (tracks == 0) {
    check(body(out).empty(), "a split of no track holds events");
    return;
  }
  const std::uint64_t end = events.empty() ? 0 : events.back()->tick;
  std::map<int, Events> got;
  for (const Event* e : body(out)) got[e->track].push_back(e);
  comparetrack("first track", common, got[1], end);
  int number = 2;
  for (const auto& [part, want] : bychannel) {
    comparetrack("track of port " + std::to_string(part / 16) + ", channel " + std::to_string(part % 16), want,
                 got[number], end);
    ++number;
  }
}

}  // namespace

void checkconversion(const std::uint8_t* data, std::size_t size, int format) {
  Scratch& s = scratch();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= 10) {
    bytes[8] = 0;
    bytes[9] = static_cast<char>(format);
  }
  writefile(s.input, bytes);
  const std::string sub = format == 1 ? "FORMAT0" : "FORMAT1";
  const std::string other = format == 1 ? "FORMAT1" : "FORMAT0";
  const std::string final = s.root + "/" + sub + "/in.mid";
  writefile(final, older);

  char before[4096], after[4096];
  check(::getcwd(before, sizeof before) != nullptr, "no current directory");
  CountingNotifier notifier;
  const quavora::Outcome o = quavora::convert(quavora::Source::file(s.input), quavora::Target::infolder(s.root), {}, &notifier);
  check(::getcwd(after, sizeof after) != nullptr && std::string(before) == after,
        "the conversion left another current directory");
  check(list(s.root + "/" + other).empty(), "the conversion wrote into the other direction's directory");
  if (list(s.root + "/" + sub) != std::vector<std::string>{"in.mid"}) fail("something besides the output is left in " + sub);
  check(readfile(s.input) == bytes, "the conversion changed its input");

  // The conversions end a track at its first End of Track.
  MidiEventLog in(s.input.c_str(), nullptr, rawoptions | MidiRead::opt_firstend);
  const bool readable = readwhole(in);

  if (o.kind != quavora::Outcome::converted) {
    check(!o.reason.empty(), "a conversion failed or left the file alone without a reason");
    check(notifier.notices == 0, "a completion notice for a conversion that did not complete");
    check(readfile(final) == older, "a conversion that did not complete changed the older output");
    return;
  }

  // A track chunk beyond the header's count that does not decode is left
  // out, with a line saying so; the reader here cannot follow that.
  bool leftout = false;
  for (const std::string& note : o.notes) leftout = leftout || note.rfind("left out track chunk ", 0) == 0;
  check(readable || leftout, "converted a file that the reader refuses or that ends early");
  check(notifier.notices == 1, "a completed conversion without exactly one notice");
  if (o.output != final) fail("the outcome names another output than " + final);
  MidiEventLog out(final.c_str(), nullptr, rawoptions);
  if (!readwhole(out)) fail(std::string("the output does not read whole: ") + (out.failure() ? out.failure() : "ends early"));
  check(out.getcurpos() == out.getsmfend() && out.gettrailing() == 0, "the output has bytes behind its last chunk");
  if (leftout) return;
  if (format == 1)
    checkmerge(in, out);
  else
    checksplit(in, out);
}

}  // namespace fuzz
