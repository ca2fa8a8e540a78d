// SPDX-License-Identifier: MIT
// MidiRecorder: a reader that writes down every event operation it receives
// as a readable line, e.g. "noteon(0,60,64)", "time(96)",
// "meta(127,2000,null)", "sysex(6,05 7E 7F 09 01 F7)". Numbers are decimal,
// data bytes upper-case hex separated by spaces, a null pointer is "null".
// After recording, each operation does what the base class does, so the
// forwarding defaults (volume -> control, pitchbendrange -> highrpn ...)
// appear in the record too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "midiread.h"

class MidiRecorder : public MidiRead {
 public:
  // Reads `filename` (or the open stream `f`, which the caller keeps and
  // closes) with the given option bits.
  explicit MidiRecorder(const char* filename, std::FILE* f = nullptr, int options = 0);

  // Every recorded call, in order.
  std::vector<std::string> calls;
  // Names of operations that are not recorded (e.g. "percent"); they still
  // do what the base class does.
  std::set<std::string> ignore;

  // The recorded calls of the named operations only, in order.
  std::vector<std::string> only(const std::set<std::string>& names) const;

  // Formats `len` bytes as upper-case hex separated by spaces; "null" for a
  // null pointer.
  static std::string hex(const unsigned char* p, int len);

  // One override per operation of the list.
#define MIDIREAD_OP(name, params, args) void name params override;
#include "midiops.h"

 private:
  void add(const char* name, const std::string& args);
};
