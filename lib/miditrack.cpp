// Traversal of a whole file: the header chunk, then each announced track
// chunk as delta times and events. The chunk's declared length, not its
// contents, decides where a track ends.
#include <cstdint>

#include "midiassert.h"
#include "midiread.h"

namespace {

constexpr std::uint32_t idmthd = 0x4D546864;  // "MThd"
constexpr std::uint32_t idmtrk = 0x4D54726B;  // "MTrk"
constexpr int scanwindow = 512;               // bytes scanchannel() examines
constexpr std::uint32_t largepause = 0x1000000;

}  // namespace

int MidiRead::run() {
  failure_ = nullptr;
  overran_ = false;
  pos_ = curpos_;
  if (!runhead()) return 0;
  pos_ = curpos_;
  for (trackno_ = 1; trackno_ <= tracks_; ++trackno_) {
    if (!runtrack(trackno_)) return 0;  // trackno_ keeps the failed track
  }
  // Trailing bytes after the last track suppress the final report.
  if (curpos_ >= filesize_) {
    percent_ = 100;
    percent(100);
  }
  endmidi();
  return 1;
}

int MidiRead::runhead() {
  failure_ = nullptr;
  if (f_ == nullptr) {
    failure_ = "no file";
    return 0;
  }
  seek(0);
  if (getlong() != idmthd) {
    failure_ = "not a Standard MIDI File (no MThd header)";
    return 0;
  }
  if (getlong() != 6) {
    failure_ = "header chunk length is not 6";
    return 0;
  }
  version_ = static_cast<int>(getword());
  tracks_ = static_cast<int>(getword());
  clicks_ = static_cast<int>(getword());
  head(static_cast<unsigned>(version_), static_cast<unsigned>(tracks_), static_cast<unsigned>(clicks_));
  return 1;
}

int MidiRead::runtrack(int trackno) {
  failure_ = nullptr;
  curtime_ = 0;
  lastcode_ = -1;
  pos_ = curpos_;
  if (f_ == nullptr) {
    failure_ = "no file";
    return 0;
  }
  if (getlong() != idmtrk) {
    failure_ = "chunk is not a track chunk (MTrk)";
    return 0;
  }
  tracklen_ = getlong();
  curchannel_ = scanchannel(tracklen_);
  track(trackno, static_cast<long>(tracklen_), curchannel_);
  const long trackend = curpos_ + static_cast<long>(tracklen_);
  lastcode_ = -1;
  if (!(options_ & opt_skipevents)) {
    // The percentage stays the same for the positions [percentlo, percenthi);
    // only outside them is it computed anew (in 64 bits, so that curpos_ * 100
    // does not wrap), which spares a division per event.
    long percentlo = 0;
    long percenthi = -1;
    while (curpos_ < trackend) {
      // A meta event that claims more bytes than the file has leaves the
      // position past its end; that is no progress, and the next read throws.
      if (filesize_ > 0 && curpos_ <= filesize_ && (curpos_ < percentlo || curpos_ >= percenthi)) {
        const std::int64_t size = filesize_;
        const int newpercent = static_cast<int>(static_cast<std::int64_t>(curpos_) * 100 / size);
        if (newpercent != percent_) {
          percent_ = newpercent;
          percent(newpercent);
        }
        percentlo = static_cast<long>((newpercent * size + 99) / 100);
        percenthi = static_cast<long>(((newpercent + 1) * size + 99) / 100);
      }
      const std::uint32_t delta = getdelta();
      if (delta >= largepause) warning("Unrealistic large pause found");
      time(delta);
      curtime_ += delta;
      if (runevent(trackend) <= 0) return 0;  // runevent() has said why
    }
  }
  // The next chunk is read from the declared end, whatever the last event did.
  if (curpos_ > trackend) overran_ = true;
  seek(trackend);
  pos_ = curpos_;
  endtrack(trackno);
  return 1;
}

int MidiRead::scanchannel(std::uint32_t maxlen) {
  const int n = maxlen < static_cast<std::uint32_t>(scanwindow) ? static_cast<int>(maxlen) : scanwindow;
  int firstchannel = -1;
  const long savepos = curpos_;
  int running = -1;  // the scan's own running status, apart from lastcode_
  if (need(n) == nullptr) return -1;
  const long endpos = curpos_ + n;
  while (curpos_ < endpos) {
    int channel = -1;
    getdelta();
    int status;
    const unsigned char* peek = need(1);
    if (peek != nullptr && *peek < 0x80 && running >= 0) {
      status = running;
    } else {
      status = getbyte();
    }
    bool stop = false;
    switch (status & 0xF0) {
      case 0x80:
      case 0x90:
      case 0xA0:
      case 0xB0:
      case 0xE0:
        channel = status & 0x0F;
        get(2);
        break;
      case 0xC0:
      case 0xD0:
        channel = status & 0x0F;
        getbyte();
        break;
      case 0xF0:
        switch (status) {
          case 0xFF: {
            getbyte();
            const std::uint32_t length = getdelta();
            if (length > static_cast<std::uint32_t>(bufsize)) {
              // It reaches beyond the scanned window, so no further event
              // begins inside it; reading its data as events would mislead.
              stop = true;
            } else {
              get(static_cast<int>(length));
            }
            break;
          }
          case 0xF0: {
            const long room = endpos - curpos_;
            const int length = scansysevent(room > 0 ? static_cast<std::uint32_t>(room) : 0);
            if (get(length) == nullptr) stop = true;
            break;
          }
          case 0xF2: get(2); break;
          case 0xF3: getbyte(); break;
          case 0xF6:
          case 0xF8:
          case 0xFA:
          case 0xFB:
          case 0xFC:
          case 0xFE:
            break;
          default:  // undefined status bytes
            stop = true;
            break;
        }
        break;
      default:  // a data byte without running status
        stop = true;
        break;
    }
    if (stop) break;
    if (status < 0xF0) running = status;
    if (channel >= 0) {
      if (firstchannel < 0) {
        firstchannel = channel;
      } else if (channel != firstchannel) {
        firstchannel = -2;
        break;
      }
    }
  }
  seek(savepos);
  return firstchannel;
}

void MidiRead::setchannel(int channel) {
  MIDI_ASSERT(channel >= -1 && channel <= 15);
  curchannel_ = channel;
}
