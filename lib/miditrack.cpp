// SPDX-License-Identifier: MIT
// Traversal of a whole file: the header chunk (inside a RIFF wrapper or
// not), then every chunk behind it, each track chunk as delta times and
// events. A chunk's declared length, not its contents, decides where it ends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "midiassert.h"
#include "midibytes.h"
#include "midierror.h"
#include "midiread.h"

namespace {

using midiio::bigendian;
using midiio::littleendian;

constexpr std::uint32_t idmthd = 0x4D546864;  // "MThd"
constexpr std::uint32_t idmtrk = 0x4D54726B;  // "MTrk"
constexpr std::uint32_t idriff = 0x52494646;  // "RIFF"
constexpr std::uint32_t idrmid = 0x524D4944;  // "RMID"
constexpr std::uint32_t iddata = 0x64617461;  // "data"
constexpr int scanwindow = 512;               // bytes scanchannel() examines
constexpr std::uint32_t largepause = 0x1000000;

// `n` with a comma between groups of three digits, at the end of `out`.
void grouped(char* out, std::size_t size, long n) {
  char digits[24];
  const int len = std::snprintf(digits, sizeof digits, "%ld", n);
  std::size_t at = std::strlen(out);
  for (int i = 0; i < len && at + 1 < size; ++i) {
    if (i > 0 && (len - i) % 3 == 0 && at + 2 < size) out[at++] = ',';
    out[at++] = digits[i];
  }
  out[at] = '\0';
}

}  // namespace

int MidiRead::run() {
  failure_ = nullptr;
  overran_ = false;
  trackchunks_ = 0;
  otherchunks_ = 0;
  trailing_ = 0;
  clearmends();
  pos_ = curpos_;
  if (!runhead()) return 0;
  seek(firstchunk_);  // head() may have read elsewhere
  for (;;) {
    pos_ = curpos_;
    const long left = smfend_ - curpos_;
    if (left <= 0) break;  // the file ends at a chunk boundary
    const unsigned char* h = left >= 8 ? need(8) : nullptr;
    const bool istrack = h != nullptr && std::memcmp(h, "MTrk", 4) == 0;
    const bool isother = h != nullptr && !istrack && ischunktype(h);
    const long length = h != nullptr ? static_cast<long>(bigendian(h + 4)) : 0;
    // Behind the announced tracks, bytes that are no track chunk and no whole
    // chunk are left unread (padding, a signature); where an announced track
    // should be, they are damage, which runtrack() names. A track chunk that
    // the file ends inside is damage wherever it stands.
    if (trackchunks_ >= tracks_ && !istrack && (!isother || length > left - 8)) {
      trailing_ = left;
      break;
    }
    // A chunk head whose length runs past the file (a text-mode transfer
    // shifts every byte behind its first line break) is named as it stands.
    if (h != nullptr && !istrack && length > left - 8 && smfend_ == filesize_) {
      chunkclaims(h, trackchunks_ + otherchunks_ + 1, length, left - 8);
      trackno_ = 0;  // no track is being read
      return 0;
    }
    if (isother) {
      trackno_ = 0;  // no track is being read
      if (!runchunk()) return 0;
    } else {
      trackno_ = ++trackchunks_;
      if (!runtrack(trackno_)) return 0;  // trackno_ keeps the failed track
    }
  }
  trackno_ = trackchunks_ + 1;
  // Trailing bytes after the last chunk suppress the final report.
  if (curpos_ >= smfend_) {
    percent_ = 100;
    percent(100);
  }
  endmidi();
  return 1;
}

void MidiRead::chunkclaims(const unsigned char* h, int number, long length, long left) {
  char* out = failbuf_;
  const std::size_t size = sizeof failbuf_;
  if (ischunktype(h))
    std::snprintf(out, size, "chunk %d ('%.4s') claims ", number, reinterpret_cast<const char*>(h));
  else
    std::snprintf(out, size, "chunk %d ('0x%02X%02X%02X%02X') claims ", number, h[0], h[1], h[2], h[3]);
  grouped(out, size, length);
  std::strncat(out, length == 1 ? " byte; " : " bytes; ", size - std::strlen(out) - 1);
  grouped(out, size, left);
  std::strncat(out, left == 1 ? " is left" : " are left", size - std::strlen(out) - 1);
  failure_ = out;
}

bool MidiRead::textmode() {
  if (f_ == nullptr) return false;
  try {
    return !chunksfit(false) && chunksfit(true);
  } catch (const MidiTruncated&) {
    return false;  // a read that failed: the walks ask for no byte past the file
  }
}

int MidiRead::getlf() {
  const unsigned char* p = need(2);
  if (p != nullptr && p[0] == 0x0D && p[1] == 0x0A) {
    consume(2);
    return 0x0A;
  }
  return curpos_ < filesize_ ? getbyte() : -1;
}

bool MidiRead::chunksfit(bool lf) {
  seek(0);
  // `n` bytes into `to` (at most 8), or false at the file's end.
  const auto take = [&](unsigned char* to, int n) {
    for (int i = 0; i < n; ++i) {
      const int b = lf ? getlf() : curpos_ < filesize_ ? getbyte() : -1;
      if (b < 0) return false;
      to[i] = static_cast<unsigned char>(b);
    }
    return true;
  };
  // Passes `n` bytes, or false when the file ends first.
  const auto pass = [&](long n) {
    if (!lf) {
      if (n > filesize_ - curpos_) return false;
      seek(curpos_ + n);
      return true;
    }
    for (long i = 0; i < n; ++i)
      if (getlf() < 0) return false;
    return true;
  };
  unsigned char h[8];
  if (!take(h, 8) || std::memcmp(h, "MThd", 4) != 0 || bigendian(h + 4) < 6 || !pass(bigendian(h + 4))) return false;
  int tracks = 0;
  while (curpos_ < filesize_) {
    if (!take(h, 8) || !ischunktype(h) || !pass(static_cast<long>(bigendian(h + 4)))) return false;
    tracks += std::memcmp(h, "MTrk", 4) == 0;
  }
  return tracks > 0;
}

bool MidiRead::ischunktype(const unsigned char* type) {
  for (int i = 0; i < 4; ++i)
    if (type[i] < 0x20 || type[i] > 0x7E) return false;
  return true;
}

const char MidiRead::longheader[] = "not a Standard MIDI File (header chunk longer than the file)";

int MidiRead::runhead() {
  failure_ = nullptr;
  if (f_ == nullptr) {
    failure_ = "no file";
    return 0;
  }
  riff_ = false;
  smfstart_ = 0;
  smfend_ = filesize_;
  seek(0);
  // Too short to begin with a chunk's type: no MIDI file, as any other.
  if (filesize_ < 4) {
    failure_ = "not a Standard MIDI File (no MThd header)";
    return 0;
  }
  std::uint32_t id = getlong();
  if (id == idriff) {
    if (!findriffdata()) return 0;
    seek(smfstart_);
    id = getlong();
  }
  if (id != idmthd) {
    failure_ = "not a Standard MIDI File (no MThd header)";
    return 0;
  }
  const std::uint32_t length = getlong();
  if (length < 6) {
    failure_ = "not a Standard MIDI File (header chunk shorter than 6 bytes)";
    return 0;
  }
  // A file that starts as a Standard MIDI File and ends inside its header
  // is a damaged one.
  if (smfend_ - curpos_ < 6 && smfend_ == filesize_) throw MidiTruncated(curpos_, 6, filesize_);
  if (static_cast<long>(length) > smfend_ - curpos_) {
    failure_ = longheader;
    return 0;
  }
  firstchunk_ = curpos_ + static_cast<long>(length);
  version_ = static_cast<int>(getword());
  tracks_ = static_cast<int>(getword());
  clicks_ = static_cast<int>(getword());
  seek(firstchunk_);  // a longer header is skipped by its length
  head(static_cast<unsigned>(version_), static_cast<unsigned>(tracks_), static_cast<unsigned>(clicks_));
  return 1;
}

int MidiRead::findriffdata() {
  // RIFF sizes are little-endian and chunks are padded to even lengths. The
  // RIFF size itself is not trusted: the chunks are walked to the file's end.
  const unsigned char* h = need(8);
  if (h == nullptr || bigendian(h + 4) != idrmid) {
    failure_ = "not a Standard MIDI File (a RIFF file, but not RMID)";
    return 0;
  }
  for (long at = 12; at + 8 <= filesize_;) {
    seek(at);
    const unsigned char* c = get(8);
    const long length = static_cast<long>(littleendian(c + 4));
    if (bigendian(c) == iddata) {
      riff_ = true;
      smfstart_ = at + 8;
      smfend_ = std::min(filesize_, smfstart_ + length);
      return 1;
    }
    at += 8 + length + (length & 1);
  }
  failure_ = "not a Standard MIDI File (an RMID file without a data chunk)";
  return 0;
}

int MidiRead::runchunk() {
  failure_ = nullptr;
  pos_ = curpos_;
  const unsigned char* h = get(8);
  char type[4];
  std::memcpy(type, h, 4);
  const long length = static_cast<long>(bigendian(h + 4));
  if (length > smfend_ - curpos_) {
    if (smfend_ < filesize_) {
      failure_ = "a chunk runs past the end of the RIFF data chunk";
      return 0;
    }
    throw MidiTruncated(curpos_, length, filesize_);
  }
  const long end = curpos_ + length;
  ++otherchunks_;
  chunk(type, length);
  seek(end);
  return 1;
}

int MidiRead::runtrack(int trackno) {
  failure_ = nullptr;
  curtime_ = 0;
  lastcode_ = -1;
  ended_ = false;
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
  if (smfend_ < filesize_ && static_cast<long>(tracklen_) > smfend_ - curpos_) {
    // Behind a RIFF data chunk lie other chunks, not the track's events.
    failure_ = "a chunk runs past the end of the RIFF data chunk";
    return 0;
  }
  if ((options_ & opt_repair) && static_cast<long>(tracklen_) > smfend_ - curpos_) {
    // A cut download: the track ends where the file does.
    mend(Mend::cuttrack, smfend_, static_cast<long>(tracklen_) - (smfend_ - curpos_));
    tracklen_ = static_cast<std::uint32_t>(smfend_ - curpos_);
  }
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
    try {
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
      const long at = curpos_;
      std::uint32_t delta = getdelta();
      if ((options_ & opt_repair) && !repairahead(at, trackend, delta)) break;
      if (delta >= largepause) warning("Unrealistic large pause found");
      time(delta);
      curtime_ += delta;
      if (runevent(trackend) <= 0) return 0;  // runevent() has said why
      if (ended_ && (options_ & opt_firstend)) [[unlikely]] {
        // The bytes the chunk claims behind its End of Track must be there.
        if (trackend > smfend_) {
          const long at = curpos_ < smfend_ ? curpos_ : smfend_;
          throw MidiTruncated(at, trackend - at, filesize_);
        }
        if (curpos_ < trackend) mend(Mend::behindend, curpos_, trackend - curpos_);
        break;
      }
    }
    } catch (const MidiTruncated&) {
      // Under opt_repair the track ends at the file's end (see above), so
      // only an event cut by it gets here: it is left out. Read as the
      // conversions read (opt_firstend), a chunk that claims more than the
      // file holds is named by what it claims.
      const long data = trackend - static_cast<long>(tracklen_);
      if (!(options_ & opt_repair) && (options_ & opt_firstend) && trackend > smfend_ && smfend_ == filesize_)
        throw MidiTruncated::cutchunk(data, static_cast<long>(tracklen_), smfend_ - data);
      if (!(options_ & opt_repair)) throw;
    }
    // An empty chunk holds no event to end (the merge takes nothing from it).
    if (!ended_ && tracklen_ > 0) mend(Mend::noend, curpos_);
  }
  // The next chunk is read from the declared end, whatever the last event did.
  if (curpos_ > trackend) overran_ = true;
  seek(trackend);
  pos_ = curpos_;
  endtrack(trackno);
  return 1;
}

bool MidiRead::repairahead(long at, long trackend, std::uint32_t& delta) {
  if (curpos_ >= trackend) {
    mend(Mend::lonedelta, at);
    return false;
  }
  if (!mendahead(at, trackend, delta)) return false;
  // The last event of a track cut by the file's end is left out with its
  // delta time, which is no pause of the song.
  return trackend != smfend_ || trackend - curpos_ >= 8 || wholeevent(trackend);
}

bool MidiRead::mendahead(long at, long trackend, std::uint32_t& delta) {
  if (!(options_ & opt_repair) || curpos_ >= trackend) return true;
  const unsigned char* p = need(1);
  if (p != nullptr && *p < 0x80 && lastcode_ < 0) {
    // Data bytes with no status byte to use, mostly the tail of a meta event
    // whose length is too short: what was read as a delta time in front of
    // them is of that tail too, and the event behind them takes the delta
    // time written right before its status byte.
    long deltaat;
    const long next = nextstatus(curpos_, trackend, deltaat);
    if (next >= trackend || deltaat < 0) {
      mend(Mend::orphandata, at, trackend - at);
      seek(trackend);
      return false;
    }
    mend(Mend::orphandata, at, deltaat - at);
    seek(deltaat);
    delta = getdelta();
    MIDI_ASSERT(curpos_ == next);
  }
  // A meta event of a fixed length that the chunk's end cuts would be
  // written short, its bytes meaning something else: it goes with its delta
  // time, and the track ends in front of it.
  const long left = trackend - curpos_;
  p = need(static_cast<int>(left < 7 ? left : 7));
  if (p == nullptr || p[0] != 0xFF || left < 2 || fixedlength(p[1]) < 0) return true;
  std::uint32_t len = 0;
  long field = 2;  // the length field, which the chunk's end may cut too
  for (int i = 0; field < left; ++i) {
    len = (len << 7) + (p[field] & 0x7Fu);
    if (!(p[field++] & 0x80) || i == 3) {
      if (field + static_cast<long>(len) <= left) return true;
      break;
    }
  }
  mend(Mend::cutfixed, curpos_);
  seek(trackend);
  return false;
}

int MidiRead::fixedlength(int type) {
  switch (type) {
    case 0x00: return 2;  // sequence number
    case 0x20: return 1;  // channel prefix
    case 0x21: return 1;  // port
    case 0x51: return 3;  // tempo
    case 0x54: return 5;  // SMPTE offset
    case 0x58: return 4;  // time signature
    case 0x59: return 2;  // key signature
    default: return -1;
  }
}

long MidiRead::nextstatus(long from, long trackend, long& deltaat) {
  deltaat = -1;
  for (long q = from; q < trackend; ++q) {
    seek(q);
    const long left = trackend - q;
    const unsigned char* p = need(static_cast<int>(left < 5 ? left : 5));
    if (p == nullptr) return trackend;  // the file ends here
    if (p[0] < 0x80) {
      deltaat = q;  // a data byte: the delta time in front of a status byte behind it
      continue;
    }
    // A byte above 127 begins a delta time of several bytes rather than an
    // event when it cannot begin a channel message (a data byte above 127
    // behind it) and a status byte follows the delta time.
    const int n = static_cast<int>(left < 5 ? left : 5);
    if (p[0] < 0xF0) {
      const int datalen = (p[0] & 0xE0) == 0xC0 ? 1 : 2;
      bool message = datalen < n;
      for (int i = 1; i <= datalen && i < n; ++i) message = message && p[i] < 0x80;
      if (!message) {
        int len = 1;
        while (len < 4 && len < n && p[len - 1] >= 0x80) ++len;
        if (p[len - 1] < 0x80 && len < n && p[len] >= 0x80) {
          deltaat = q;
          return q + len;
        }
      }
    }
    return q;
  }
  return trackend;
}

int MidiRead::scanchannel(std::uint32_t maxlen) {
  const int n = maxlen < static_cast<std::uint32_t>(scanwindow) ? static_cast<int>(maxlen) : scanwindow;
  int firstchannel = -1;
  const long savepos = curpos_;
  int running = -1;  // the scan's own running status, apart from lastcode_
  if (need(n) == nullptr) return -1;
  const long endpos = curpos_ + n;
  const long trackend = curpos_ + static_cast<long>(tracklen_);
  // The scan looks at the window only; what it finds cut by the file's end
  // (a track cut under opt_repair) ends it, and runtrack() judges the rest.
  try {
  while (curpos_ < endpos) {
    int channel = -1;
    getdelta();
    // A delta time at the very end of the track (a stray byte behind its End
    // of Track) has no event; one at the end of a shorter window has its
    // event behind it.
    if (curpos_ >= trackend) break;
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
            const int type = getbyte();
            const std::uint32_t length = getdelta();
            if (type == 0x2F && (options_ & opt_firstend)) {
              stop = true;  // the track ends here
            } else if (static_cast<long>(length) > endpos - curpos_) {
              // It reaches beyond the scanned bytes, so no further event
              // begins inside them; reading its data as events would mislead,
              // and reading past them may run past the track or the file.
              stop = true;
            } else {
              get(static_cast<int>(length));
            }
            break;
          }
          case 0xF0:
          case 0xF7: {
            const std::uint32_t length = getdelta();
            if (static_cast<long>(length) > endpos - curpos_) {
              stop = true;  // it reaches beyond the scanned bytes
            } else {
              get(static_cast<int>(length));
            }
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
  } catch (const MidiTruncated&) {
    if (!(options_ & opt_repair)) throw;
  }
  seek(savepos);
  return firstchannel;
}

void MidiRead::setchannel(int channel) {
  MIDI_ASSERT(channel >= -1 && channel <= 15);
  curchannel_ = channel;
}
