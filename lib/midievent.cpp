// Decoding of one event and the default event operations. Event data reaches
// the operations as pointers into the window, so decoding allocates nothing.
#include <cstring>

#include "midiread.h"
#include "midisysex.h"

namespace {

const char* const textnames[8] = {nullptr,   "text",  "copyright", "trackname",
                                  "instrument", "lyric", "marker",    "cuepoint"};

// Failure texts of the statuses that have no meaning in a file, by low nibble
// of 0xFn; null for the statuses that are decoded.
const char* const undefinedstatus[16] = {
    nullptr,
    "undefined status byte F1",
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
  pos_ = curpos_;

  int status;
  const unsigned char* peek = need(1);
  if (peek != nullptr && *peek < 0x80 && lastcode_ >= 0) {
    status = lastcode_;  // running status: the byte is the first data byte
  } else {
    status = getbyte();
  }

  if (status < 0x80) {
    failure_ = "data byte without running status";
    return 0;
  }

  if (status < 0xF0) {
    const int channel = status & 0x0F;
    lastcode_ = status;
    switch (status & 0xF0) {
      case 0x80: {
        const unsigned char* d = get(2);
        noteoff(channel, d[0], d[1]);
        break;
      }
      case 0x90: {
        const unsigned char* d = get(2);
        if (d[1] == 0) {
          noteoff(channel, d[0], 0);
        } else {
          noteon(channel, d[0], d[1]);
        }
        break;
      }
      case 0xA0: {
        const unsigned char* d = get(2);
        polyaftertouch(channel, d[0], d[1]);
        break;
      }
      case 0xB0: {
        const unsigned char* d = get(2);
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
            if (q != nullptr && q[0] == 0 && q[1] == status && q[2] == 0x64 && q[3] == 0 && q[4] == 0 &&
                q[5] == status && q[6] == 0x06) {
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
        program(channel, getbyte());
        break;
      case 0xD0:
        aftertouch(channel, getbyte());
        break;
      default: {  // 0xE0
        const unsigned char* d = get(2);
        pitchbend(channel, (d[1] << 7) + d[0]);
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
      const long end = curpos_ + static_cast<long>(len);
      if (end > trackend) {
        failure_ = status == 0xF0 ? "system exclusive message runs past the end of its track chunk"
                                  : "F7 event runs past the end of its track chunk";
        return 0;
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
      seek(end);  // behind the event, whatever the operation consumed
      break;
    }
    case 0xF2: {
      const unsigned char* d = get(2);
      songpos(d[0] + (static_cast<unsigned>(d[1]) << 7));
      break;
    }
    case 0xF3:
      songselect(static_cast<unsigned char>(getbyte()));
      break;
    case 0xF6: tunerequest(); break;
    case 0xF8: timingclock(); break;
    case 0xFA: start(); break;
    case 0xFB: cont(); break;
    case 0xFC: stop(); break;
    case 0xFE: activesense(); break;
    case 0xFF: {
      const int type = getbyte();
      const std::uint32_t len32 = getdelta();  // at most 0x0FFFFFFF
      const int len = static_cast<int>(len32);
      const long endpos = curpos_ + len;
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
      failure_ = undefinedstatus[status & 0x0F];
      return 0;
    }
  }
  return static_cast<int>(curpos_ - pos_);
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
void MidiRead::endmidi() {}
void MidiRead::error(const char*) {}
void MidiRead::warning(const char*) {}
void MidiRead::percent(int) {}
void MidiRead::escape(int, const unsigned char*) {}
void MidiRead::chunk(const char*, long) {}
