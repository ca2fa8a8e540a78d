// The probe that reads a file's header and starts the conversion its format
// calls for.
#include <string>
#include <vector>

#include "convert.h"
#include "midierror.h"
#include "midiread.h"

namespace quavora {
namespace {

// Counts the track chunks of a file that a conversion would take: those the
// header announces and those beyond that decode.
class TrackCount : public MidiRead {
 public:
  explicit TrackCount(const char* name) : MidiRead(name, nullptr) {
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex | opt_repair;
  }
  void track(int trackno, long, int) override {
    if (trackno <= tracks_ || undecodable(input, geteventpos(), trackno).empty()) ++usable;
  }
  int usable = 0;
};

// Under repair, a format 0 file holding several track chunks is read as the
// format 1 file it is.
bool severalinformat0() {
  if (!repair) return false;
  TrackCount count(input);
  try {
    if (!count.run()) return false;  // the split says what is wrong
  } catch (const MidiTruncated&) {
    return false;
  }
  if (count.usable < 2) return false;
  jobresult.notes.push_back("the header says format 0, but the file holds " + std::to_string(count.usable) +
                            " track chunks: read as format 1");
  return true;
}

class Midican : public MidiRead {
 public:
  explicit Midican(const char* name) : MidiRead(name, nullptr) {
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex;
  }

  // The whole conversion runs here, before the probe reads any track.
  void head(unsigned version, unsigned, unsigned) override {
    headread_ = true;
    if (version == 1 || (version == 0 && severalinformat0())) {
      if (jobdirection == Direction::toformat1) return leavealone("already format 1");
      jobresult.change = Outcome::merged;
      midi1to0();
    } else if (version == 0) {
      if (jobdirection == Direction::toformat0) return leavealone("already format 0");
      jobresult.change = Outcome::split;
      midifmt();
    } else {
      leavealone(otherformat(version));
    }
  }

  bool headread() const { return headread_; }

 private:
  bool headread_ = false;
};

}  // namespace

void Format1or0() {
  checkinput(input);
  Midican probe(input);
  if (!probe.getf()) throw ConvertError(cannotopen(input));
  std::vector<unsigned char> undone;
  std::string line;
  if (untextmode(probe, repair, undone, line)) {
    jobresult.notes.push_back(line);
    convertbytes(undone);
    return;
  }
  try {
    if (!probe.run() && !probe.headread()) {
      const std::string why = probe.failure() ? probe.failure() : "no header";
      leavealone(notmidi(why));
    }
  } catch (const MidiTruncated&) {
    // Past the header the walk only follows the chunks; the conversion has
    // already read and judged every byte it needed.
    if (!probe.headread()) throw;
  }
}

}  // namespace quavora
