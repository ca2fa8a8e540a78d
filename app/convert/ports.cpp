// SPDX-License-Identifier: MIT
#include "ports.h"

#include "midiwrite.h"

namespace quavora {

void MergePorts::copied(int trk, int what, unsigned char value) {
  if (what == portmeta) {
    port_[trk] = outport_ = value;
    // Say track 1 sets port 2: track 0's next channel message then gets port 0 written before it.
    ported_ = true;
  } else {
    prefix_[trk] = outprefix_ = value;
  }
}

void MergePorts::putport(int trk, MidiWrite& w) {
  outport_ = port_[trk];
  w.prefixport(static_cast<std::uint8_t>(outport_));
}

void MergePorts::putprefix(int trk, MidiWrite& w) {
  // meta() has ruled out `none`, which the cast below would turn into 255.
  outprefix_ = prefix_[trk];
  w.prefixchannel(static_cast<std::uint8_t>(outprefix_));
}

}  // namespace quavora
