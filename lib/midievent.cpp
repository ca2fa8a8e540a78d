// SPDX-License-Identifier: MIT
// Decoding of one event and the default event operations. Event data reaches
// the operations as pointers into the window, so decoding allocates nothing.
#include <cstring>
#include <type_traits>

#include "midiread.h"
#include "midisysex.h"

// The list of operations and midiread.h name the same operations with the
// same parameters; a test checks that midiread.h declares no other.
#define MIDIREAD_OP(name, params, args)                                            \
  static_assert(std::is_same_v<decltype(&MidiRead::name), void(MidiRead::*) params>, \
                "midiops.h lists " #name "() otherwise than midiread.h declares it");
#include "midiops.h"

namespace {

const char* const textnames[8] = {nullptr,   "text",  "copyright", "trackname",
                                  "instrument", "lyric", "marker",    "cuepoint"};

// Failure texts of the statuses that have no meaning in a file, by low nibble
// of 0xFn; null for the statuses that are decoded. F1 is a message of the
// wire that a file cannot hold; the others are undefined.
const char* const undefinedstatus[16] = {
    nullptr,
    "F1 (MIDI time code) is not allowed in a file",
    nullptr,
    nullptr,
    "undefined status byte F4",
    "undefined status byte F5",
    nullptr,
    nullptr,
    nullptr,
    "undefined status byte F9",
    nullptr,
    nullptr,
    nullptr,
    "undefined status byte FD",
    nullptr,
    nullptr,
};

const char baddata[] = "a channel message has a data byte above 127";

// Data bytes above 127 among the `n` at `d`.
int highbytes(const unsigned char* d, int n) {
  int bad = 0;
  for (int i = 0; i < n; ++i) bad += d[i] >> 7;
  return bad;
}

}  // namespace

int MidiRead::scansysevent(std::uint32_t maxlen) {
  const int n = maxlen < static_cast<std::uint32_t>(bufsize) ? static_cast<int>(maxlen) : bufsize;
  const unsigned char* p = need(n);
  if (p == nullptr) return 0;
  const void* f7 = std::memchr(p, 0xF7, static_cast<std::size_t>(n));
  return f7 != nullptr ? static_cast<int>(static_cast<const unsigned char*>(f7) - p) + 1 : 0;
}

int MidiRead::runevent(long trackend) {
  failure_ = nullptr;
  if (options_ & opt_rawchannel) {
    need(3);  // refills a window that runs short, so that the message is taken whole
    const unsigned char* data;
    if (const int status = getmessage(data)) {
      message(status, data);
      return static_cast<int>(curpos_ - pos_);
    }
  }
  return decode(trackend);
}

int MidiRead::decode(long trackend) {
  pos_ = curpos_;

  int status;
  const unsigned char* peek = need(1);
  if (peek != nullptr && *peek < 0x80 && lastcode_ >= 0) {
    status = lastcode_;  // running status: the byte is the first data byte
  } else {
    status = getbyte();
  }

  if (status < 0x80) {
    if (!(options_ & opt_repair)) {
      // A delta time stops at its fourth byte, so a longer one leaves its
      // last byte before the event with bit 7 set (a shorter one ends below 128).
      const long back = curpos_ - pos_ + 1;
      const bool longdelta = bufpos_ >= back && (buf_[bufpos_ - back] & 0x80) != 0;
      failure_ = longdelta ? "a delta time longer than four bytes" : "data byte without running status";
      return 0;
    }
    // Left out up to the next status byte, which begins the event. (A caller
    // that called mendahead() has left them out already, with the delta time
    // they stood behind.)
    long deltaat;
    const long next = nextstatus(pos_, trackend, deltaat);
    mend(Mend::orphandata, pos_, next - pos_);
    seek(next);
    if (curpos_ >= trackend || need(1) == nullptr) return static_cast<int>(curpos_ - pos_);
    status = getbyte();
  }

  if (status < 0xF0) {
    const int channel = status & 0x0F;
    lastcode_ = status;
    // Program change and channel pressure have one data byte, the rest two.
    const int datalen = 2 - ((status & 0xE0) == 0xC0);
    const unsigned char* d = get(datalen);
    unsigned char clipped[2];
    if (((d[0] | d[datalen - 1]) & 0x80) != 0 && (options_ & (opt_repair | opt_checkdata))) {
      if (!(options_ & opt_repair)) {
        failure_ = baddata;
        return 0;
      }
      mend(Mend::clipped, pos_, highbytes(d, datalen));
      clipped[0] = d[0] & 0x80 ? 0x7F : d[0];
      clipped[1] = d[datalen - 1] & 0x80 ? 0x7F : d[datalen - 1];
      d = clipped;
    }
    switch (status & 0xF0) {
      case 0x80: {
        noteoff(channel, d[0], d[1]);
        break;
      }
      case 0x90: {
        if (d[1] == 0) {
          noteoff(channel, d[0], 0);
        } else {
          noteon(channel, d[0], d[1]);
        }
        break;
      }
      case 0xA0: {
        polyaftertouch(channel, d[0], d[1]);
        break;
      }
      case 0xB0: {
        const int number = d[0];
        const int value = d[1];
        if (options_ & opt_rawcontrol) {
          control(channel, number, value);
          break;
        }
        switch (number) {
          case 0: highbank(channel, value); break;
          case 1: wheel(channel, value); break;
          case 2: breath(channel, value); break;
          case 4: foot(channel, value); break;
          case 5: portamentotime(channel, value); break;
          case 6: data(channel, value); break;
          case 7: volume(channel, value); break;
          case 10: balance(channel, value); break;
          case 11: expression(channel, value); break;
          case 32: lowbank(channel, value); break;
          case 64: hold(channel, value); break;
          case 91: reverb(channel, value); break;
          case 93: chorus(channel, value); break;
          case 96: datainc(channel, value); break;
          case 97: datadec(channel, value); break;
          case 100: lowrpn(channel, value); break;
          case 101: {
            // RPN 0/0 (pitch bend sensitivity) followed by its data entry,
            // each with delta 0 and its status written out. Only parameter
            // MSB 0 is the pitch bend range; another MSB is left to the
            // usual decoding so that its value is not lost.
            const unsigned char* q = value == 0 ? need(8) : nullptr;
            // A data entry above 127 is left to the usual decoding, which judges it.
            if (q != nullptr && q[0] == 0 && q[1] == status && q[2] == 0x64 && q[3] == 0 && q[4] == 0 &&
                q[5] == status && q[6] == 0x06 && q[7] < 0x80) {
              const int halfnotes = q[7];
              get(8);
              pitchbendrange(channel, halfnotes);
            } else {
              highrpn(channel, value);
            }
            break;
          }
          default: control(channel, number, value); break;
        }
        break;
      }
      case 0xC0:
        program(channel, d[0]);
        break;
      case 0xD0:
        aftertouch(channel, d[0]);
        break;
      default: {  // 0xE0
        // Bit 7 of the first byte goes to bit 14, so that a data byte above
        // 127 always gives a value above 16383 rather than another bend.
        pitchbend(channel, (d[1] << 7) + (d[0] & 0x7F) + ((d[0] & 0x80) << 7));
        break;
      }
    }
    return static_cast<int>(curpos_ - pos_);
  }

  switch (status) {
    case 0xF0:
    case 0xF7: {
      // The length field delimits the event: F7 events (continuation packets
      // and escapes) and packets of a message sent in pieces have no F7 of
      // their own at the end, and a long message has its F7 far away.
      const long at = curpos_;
      const std::uint32_t len = getdelta();  // at most 0x0FFFFFFF
      long end = curpos_ + static_cast<long>(len);
      long resume = end;  // where the file goes on behind the event
      if (end > trackend) {
        if (!(options_ & opt_repair) || curpos_ > trackend) {
          failure_ = status == 0xF0 ? "system exclusive message runs past the end of its track chunk"
                                    : "F7 event runs past the end of its track chunk";
          return 0;
        }
        // Cut at the chunk's end: its length field says so, written at the
        // width it has in the window so that nothing else moves.
        end = resume = trackend;
        const int width = static_cast<int>(curpos_ - at);
        long cut = end - curpos_;
        // A message cut before its F7 gets one, read as if the file held it
        // (see closeat_), so that no device waits for its end; an F7 event
        // may be an escape, which has none.
        const unsigned char* last = nullptr;
        if (status == 0xF0 && cut > 0) {
          seek(end - 1);
          last = need(1);
        }
        const bool close = status == 0xF0 && (last == nullptr || *last != 0xF7);
        if (close) {
          closeat_ = end++;
          ++cut;
        }
        // The window is filled anew with the event (as far as it holds it),
        // so that reading the event takes the rewritten field, not the file's,
        // and the close.
        seek(at);
        forget();
        const long held = end - at < bufsize ? end - at : bufsize;
        unsigned char* field = const_cast<unsigned char*>(need(static_cast<int>(held)));
        for (int i = 0; i < width; ++i)
          field[i] = static_cast<unsigned char>(((cut >> (7 * (width - 1 - i))) & 0x7F) | (i < width - 1 ? 0x80 : 0));
        mend(close ? Mend::closedsysex : Mend::cutsysex, pos_);
      }
      const int syslen = static_cast<int>(end - at);
      seek(at);
      // Null, after warning(), for an event longer than the window.
      const unsigned char* sysdata = get(syslen);
      if (status == 0xF7) {
        escape(syslen, sysdata);
      } else if ((options_ & opt_rawsysex) || sysdata == nullptr) {
        sysex(syslen, sysdata);
      } else if (issysex(sysex_gmreset, sysdata, syslen)) {
        gmreset();
      } else if (issysex(sysex_gsreset, sysdata, syslen)) {
        gsreset();
      } else if (issysex(sysex_gsexit, sysdata, syslen)) {
        gsexit();
      } else {
        sysex(syslen, sysdata);
      }
      seek(resume);  // behind the event, whatever the operation consumed
      if (closeat_ >= 0) {
        // The close is no byte of the file: the window forgets it.
        closeat_ = -1;
        forget();
      }
      break;
    }
    case 0xF2:
    case 0xF3: {
      const int datalen = status == 0xF2 ? 2 : 1;
      const unsigned char* d = get(datalen);
      unsigned char clipped[2];
      if (((d[0] | d[datalen - 1]) & 0x80) != 0 && (options_ & (opt_repair | opt_checkdata))) {
        if (!(options_ & opt_repair)) {
          failure_ = status == 0xF2 ? "a song position has a data byte above 127" : "a song select has a data byte above 127";
          return 0;
        }
        mend(Mend::clipped, pos_, highbytes(d, datalen));
        clipped[0] = d[0] & 0x80 ? 0x7F : d[0];
        clipped[1] = d[datalen - 1] & 0x80 ? 0x7F : d[datalen - 1];
        d = clipped;
      }
      if (status == 0xF2)
        songpos((d[0] & 0x7Fu) + (static_cast<unsigned>(d[0] & 0x80) << 7) + (static_cast<unsigned>(d[1]) << 7));
      else
        songselect(d[0]);
      break;
    }
    case 0xF6: tunerequest(); break;
    case 0xF8: timingclock(); break;
    case 0xFA: start(); break;
    case 0xFB: cont(); break;
    case 0xFC: stop(); break;
    case 0xFE: activesense(); break;
    case 0xFF: {
      const int type = getbyte();
      const std::uint32_t len32 = getdelta();  // at most 0x0FFFFFFF
      int len = static_cast<int>(len32);
      long endpos = curpos_ + len;
      if (endpos > trackend && (options_ & opt_repair)) {
        // Cut at the chunk's end; the operations get the bytes that are there.
        len = curpos_ < trackend ? static_cast<int>(trackend - curpos_) : 0;
        endpos = curpos_ + len;
        if (fixedlength(type) >= 0) {
          // Its bytes mean nothing short: left out (mendahead() leaves it
          // out with its delta time, before it is decoded).
          mend(Mend::cutfixed, pos_);
          seek(endpos);
          break;
        }
        mend(Mend::cutmeta, pos_);
      }
      if (type == 0x2F) ended_ = true;
      if (options_ & opt_rawmeta) {
        meta(type, len, get(len));
      } else if (type >= 0x01 && type <= 0x0F) {
        text(type, len, type <= 0x07 ? textnames[type] : nullptr, get(len));
      } else if (type == 0x00 && len == 2) {
        seqnumber(getword());
      } else if (type == 0x20 && len == 1) {
        prefixchannel(static_cast<unsigned char>(getbyte()));
      } else if (type == 0x21 && len == 1) {
        prefixport(static_cast<unsigned char>(getbyte()));
      } else if (type == 0x2F) {
        end();
      } else if (type == 0x51 && len >= 3) {
        // Only the first three bytes carry the tempo; a shorter event would
        // take its value from the bytes behind it, so it stays a plain meta.
        tempo(gettri());
      } else if (type == 0x54 && len == 5) {
        const unsigned char* d = get(5);
        smpteofs(d[0], d[1], d[2], d[3], d[4]);
      } else if (type == 0x58 && len == 4) {
        const unsigned char* d = get(4);
        // A denominator of 2^31 or more has no int; the event stays whole.
        if (d[1] <= 30) {
          tact(d[0], 1 << d[1], d[2], d[3]);
        } else {
          meta(type, len, d);
        }
      } else if (type == 0x59 && len == 2) {
        const unsigned char* d = get(2);
        const int sf = static_cast<signed char>(d[0]);
        const int mi = static_cast<signed char>(d[1]);
        if (sf >= -7 && sf <= 7 && (mi == 0 || mi == 1)) {
          key(sf, mi);
        } else {
          meta(type, len, d);
        }
      } else {
        meta(type, len, get(len));
      }
      // Always continue behind the declared extent, whatever was consumed.
      seek(endpos);
      break;
    }
    default: {
      if (!(options_ & opt_repair)) {
        failure_ = undefinedstatus[status & 0x0F];
        return 0;
      }
      // Left out with the data byte it takes on the wire (F1, a quarter
      // frame, has one; the undefined ones none).
      const unsigned char* p = status == 0xF1 && curpos_ < trackend ? need(1) : nullptr;
      if (p != nullptr && *p < 0x80) consume(1);
      mend(Mend::straystatus, pos_);
      break;
    }
  }
  return static_cast<int>(curpos_ - pos_);
}

bool MidiRead::wholeevent(long trackend) {
  const long left = trackend - curpos_;
  if (left <= 0) return false;
  const unsigned char* p = need(static_cast<int>(left < 8 ? left : 8));
  if (p == nullptr) return false;
  long at = 0;
  int status = p[0];
  if (status < 0x80) {
    if (lastcode_ < 0) return true;  // no event at all: decoding judges it
    status = lastcode_;
  } else {
    at = 1;
  }
  if (status == 0xFF || status == 0xF0 || status == 0xF7) {
    if (status == 0xFF) ++at;  // the type
    for (int i = 0;; ++i) {    // the length field must be whole
      if (at >= left) return false;
      if (!(p[at++] & 0x80) || i == 3) return true;
    }
  }
  int n = 0;
  if (status < 0xF0)
    n = (status & 0xE0) == 0xC0 ? 1 : 2;
  else if (status == 0xF2)
    n = 2;
  else if (status == 0xF3)
    n = 1;
  return at + n <= left;
}

void MidiRead::mend(Mend::Kind kind, long at, long count) {
  for (int i = mendcount_ - 1; i >= 0; --i) {
    if (mends_[i].kind == kind && mends_[i].track == trackno_) {
      mends_[i].count += count;
      return;
    }
  }
  if (mendcount_ == maxmends) {
    mendsuncounted_ += count;
    return;
  }
  mends_[mendcount_++] = Mend{kind, trackno_, at, count};
}

// --- Default event operations: nothing, or the more general operation --------

void MidiRead::head(unsigned, unsigned, unsigned) {}
void MidiRead::track(int, long, int) {}
void MidiRead::endtrack(int) {}
void MidiRead::text(int, int, const char*, const unsigned char*) {}
void MidiRead::meta(int, int, const unsigned char*) {}
void MidiRead::end() {}
void MidiRead::prefixchannel(unsigned char) {}
void MidiRead::prefixport(unsigned char) {}
void MidiRead::seqnumber(unsigned) {}
void MidiRead::smpteofs(int, int, int, int, int) {}
void MidiRead::tact(int, int, int, int) {}
void MidiRead::tempo(std::uint32_t) {}
void MidiRead::key(int, int) {}
void MidiRead::program(int, int) {}
void MidiRead::control(int, int, int) {}
void MidiRead::highbank(int channel, int val) { control(channel, 0, val); }
void MidiRead::wheel(int channel, int val) { control(channel, 1, val); }
void MidiRead::breath(int channel, int val) { control(channel, 2, val); }
void MidiRead::foot(int channel, int val) { control(channel, 4, val); }
void MidiRead::portamentotime(int channel, int val) { control(channel, 5, val); }
void MidiRead::data(int channel, int val) { control(channel, 6, val); }
void MidiRead::volume(int channel, int val) { control(channel, 7, val); }
void MidiRead::balance(int channel, int val) { control(channel, 10, val); }
void MidiRead::expression(int channel, int val) { control(channel, 11, val); }
void MidiRead::lowbank(int channel, int val) { control(channel, 32, val); }
void MidiRead::hold(int channel, int val) { control(channel, 64, val); }
void MidiRead::reverb(int channel, int val) { control(channel, 91, val); }
void MidiRead::chorus(int channel, int val) { control(channel, 93, val); }
void MidiRead::datainc(int channel, int val) { control(channel, 96, val); }
void MidiRead::datadec(int channel, int val) { control(channel, 97, val); }
void MidiRead::lowrpn(int channel, int val) { control(channel, 100, val); }
void MidiRead::highrpn(int channel, int val) { control(channel, 101, val); }

void MidiRead::pitchbendrange(int channel, int halfnotes) {
  // The three controller events of the sequence, at the same time.
  highrpn(channel, 0);
  time(0);
  lowrpn(channel, 0);
  time(0);
  data(channel, halfnotes);
}

void MidiRead::noteon(int, int, int) {}
void MidiRead::noteoff(int, int, int) {}
void MidiRead::time(std::uint32_t) {}
void MidiRead::pitchbend(int, int) {}
void MidiRead::polyaftertouch(int, int, int) {}
void MidiRead::aftertouch(int, int) {}
void MidiRead::songpos(unsigned) {}
void MidiRead::songselect(unsigned char) {}
void MidiRead::tunerequest() {}
void MidiRead::timingclock() {}
void MidiRead::start() {}
void MidiRead::cont() {}
void MidiRead::stop() {}
void MidiRead::activesense() {}
void MidiRead::sysex(int, const unsigned char*) {}
void MidiRead::gmreset() {}
void MidiRead::gsreset() {}
void MidiRead::gsexit() {}
void MidiRead::message(int, const unsigned char*) {}
void MidiRead::endmidi() {}
void MidiRead::error(const char*) {}
void MidiRead::warning(const char*) {}
void MidiRead::percent(int) {}
void MidiRead::escape(int, const unsigned char*) {}
void MidiRead::chunk(const char*, long) {}
