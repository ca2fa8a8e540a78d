// SPDX-License-Identifier: MIT
// Streaming long event data, and copying whole chunks, from a reader to a
// writer through the reader's window: nothing is held but one window.
#include "midicarry.h"

#include <cstdint>
#include <cstring>

#include "midibytes.h"

namespace {

using midiio::bigendian;
using midiio::littleendian;

// Copies the RIFF chunks of from's file other than "data", each with its pad
// byte: those in front of the data chunk, or those behind it.
void copyriffchunks(MidiRead& from, MidiWrite& to, bool front) {
  bool behind = false;
  for (long at = 12; at + 8 <= from.getfilesize();) {
    from.seek(at);
    const unsigned char* h = from.get(8);
    const long length = static_cast<long>(littleendian(h + 4));
    if (std::memcmp(h, "data", 4) == 0) {
      if (front) return;
      behind = true;
    } else if (front || behind) {
      from.seek(at);
      streambytes(from, to, 8 + length);
      if (length & 1) to.putbyte(0);
    }
    at += 8 + length + (length & 1);
  }
}

}  // namespace

void streambytes(MidiRead& from, MidiWrite& to, long len) {
  for (long left = len; left > 0;) {
    const int n = left > MidiRead::bufsize ? MidiRead::bufsize : static_cast<int>(left);
    to.put(n, from.get(n));
    left -= n;
  }
}

void streammeta(MidiRead& from, MidiWrite& to, int what, long len) {
  to.metahead(what, len);
  streambytes(from, to, len);
}

void streamsysex(MidiRead& from, MidiWrite& to, int status, long len) {
  to.syshead(static_cast<std::uint8_t>(status));
  streambytes(from, to, len);
}

void copymeta(MidiRead& from, MidiWrite& to, int what, long len, const unsigned char* data) {
  if (data || len <= 0)
    to.meta(what, len, data);
  else
    streammeta(from, to, what, len);
}

void copysysex(MidiRead& from, MidiWrite& to, int status, long len, const unsigned char* data) {
  if (data || len <= 0) {
    if (status == 0xF7)
      to.escape(len, data);
    else
      to.sysex(len, data);
  } else {
    streamsysex(from, to, status, len);
  }
}

void beginwrapper(MidiRead& from, MidiWrite& to) {
  if (!from.isriff()) return;
  const long back = from.getcurpos();
  to.riff();
  copyriffchunks(from, to, true);
  to.riffdata();
  from.seek(back);
}

int endwrapper(MidiRead& from, MidiWrite& to) {
  to.append();
  int carried = 0;
  // run() has judged every chunk: what is no whole chunk here is the
  // trailing bytes it left unread.
  for (long at = from.getfirstchunk(); at + 8 <= from.getsmfend();) {
    from.seek(at);
    const unsigned char* h = from.get(8);
    const long length = static_cast<long>(bigendian(h + 4));
    if (!MidiRead::ischunktype(h) || length > from.getsmfend() - at - 8) break;
    if (std::memcmp(h, "MTrk", 4) != 0) {
      from.seek(at);
      streambytes(from, to, 8 + length);
      ++carried;
    }
    at += 8 + length;
  }
  if (from.isriff()) {
    to.endriffdata();
    copyriffchunks(from, to, false);
  }
  return carried;
}
