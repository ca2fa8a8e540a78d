#include "ports.h"

#include "midiwrite.h"

namespace quavora {

void MergePorts::copied(int trk, int what, long len, const unsigned char* data) {
  if (len != 1 || data == nullptr) return;  // no port or prefix a player would take
  if (what == portmeta) {
    port_[trk] = outport_ = data[0];
    ported_ = true;
  } else if (what == prefixmeta) {
    prefix_[trk] = outprefix_ = data[0];
  }
}

void MergePorts::putport(int trk, MidiWrite& w) {
  outport_ = port_[trk];
  w.prefixport(static_cast<std::uint8_t>(outport_));
}

void MergePorts::putprefix(int trk, MidiWrite& w) {
  outprefix_ = prefix_[trk];
  w.prefixchannel(static_cast<std::uint8_t>(outprefix_));
}

}  // namespace quavora
