// The probe that reads a file's header and starts the conversion its format
// calls for.
#include <string>

#include "convert.h"
#include "midierror.h"
#include "midiread.h"

namespace quavora {
namespace {

class Midican : public MidiRead {
 public:
  explicit Midican(const char* name) : MidiRead(name, nullptr) {
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex;
  }

  // The whole conversion runs here, before the probe reads any track.
  void head(unsigned version, unsigned, unsigned) override {
    headread_ = true;
    if (version == 1)
      midi1to0();
    else if (version == 0)
      midifmt();
    else
      leavealone(otherformat(version));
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
