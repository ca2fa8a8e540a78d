// SPDX-License-Identifier: MIT
// The probe that reads a file's header, and the choice of the conversion
// its format and the direction call for.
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
  explicit TrackCount(const char* name) : MidiRead(name, nullptr), name_(name) {
    options_ = opt_rawcontrol | opt_skipevents | opt_rawmeta | opt_rawsysex | opt_repair;
  }
  void track(int trackno, long, int) override {
    if (trackno <= tracks_ || undecodable(name_, geteventpos(), trackno).empty()) ++usable;
  }
  int usable = 0;

 private:
  const char* name_;
};

// Under repair, a format 0 file holding several track chunks is read as the
// format 1 file it is.
bool severalinformat0(Context& context) {
  if (!context.settings.repair) return false;
  TrackCount count(context.input.c_str());
  try {
    if (!count.run()) return false;  // the split says what is wrong
  } catch (const MidiTruncated&) {
    return false;
  }
  if (count.usable < 2) return false;
  context.outcome.notes.push_back("the header says format 0, but the file holds " + std::to_string(count.usable) +
                                  " track chunks: read as format 1");
  return true;
}

// Reads the header of the context's input and nothing else: the format it
// gives, or -1 when the file holds no Standard MIDI File (left alone). A
// file that a text-mode transfer damaged is refused, or under repair read
// from then on as the bytes it held before the transfer.
int probe(Context& context) {
  std::vector<unsigned char> undone;
  std::string line;
  {
    ConvertRead head(context.input.c_str(), nullptr);
    if (!head.getf()) throw ConvertError(cannotopen(context.source.path().c_str()));
    if (!untextmode(head, context.settings.repair, undone, line)) {
      if (!judged(0, [&] { return head.runhead(); })) {
        // A header that claims more than the file holds is damage, not another kind of file.
        if (head.failure() == MidiRead::longheader) throw ConvertError(head.failure());
        context.leavealone(notmidi(head.failure() ? head.failure() : "no header"));
        return -1;
      }
      return head.version_;
    }
  }
  context.outcome.notes.push_back(line);
  context.openinput(undone.data(), undone.size());
  return probe(context);
}

}  // namespace

void runconversion(Context& context) {
  context.openinput();
  if (const std::string why = notafile(context.input.c_str()); !why.empty()) throw ConvertError(why);
  // An empty file is no MIDI file, and left alone as any other.
  if (isempty(context.input.c_str())) return context.leavealone(emptyfile);
  // A path that ends in a slash and names no folder fails above (it cannot
  // be opened); what is left is bytes in memory given no name.
  if (context.title.empty() && context.source.inmemory()) throw ConvertError("names a folder, not a file");
  const int version = probe(context);
  if (version < 0) return;
  const Direction to = context.settings.to;
  if (version == 1 || (version == 0 && severalinformat0(context))) {
    if (to == Direction::toformat1) return context.leavealone("already format 1");
    context.outcome.change = Outcome::merged;
    midi1to0(context);
  } else if (version == 0) {
    if (to == Direction::toformat0) return context.leavealone("already format 0");
    context.outcome.change = Outcome::split;
    midifmt(context);
  } else {
    context.leavealone(otherformat(static_cast<unsigned>(version)));
  }
}

}  // namespace quavora
