#include "eventlog.h"

#include <cstdlib>
#include <cstring>

namespace fuzz {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void check(bool ok, const std::string& what) { check(ok, what.c_str()); }

namespace {

const char* const textnames[8] = {nullptr,   "text",  "copyright", "trackname",
                                  "instrument", "lyric", "marker",    "cuepoint"};

// The largest value two data bytes of 0 to 255 give as b0 + (b1 << 7).
constexpr int maxfourteen = 255 + (255 << 7);

bool isbyte(int v) { return v >= 0 && v <= 255; }

std::string join(std::initializer_list<long long> values) {
  std::string out;
  for (long long v : values) {
    if (!out.empty()) out += ',';
    out += std::to_string(v);
  }
  return out;
}

}  // namespace

MidiEventLog::MidiEventLog(const char* name, std::FILE* f, int options) : MidiRead(name, f) { options_ = options; }

std::string MidiEventLog::hex(const unsigned char* p, long len) {
  if (p == nullptr) return "null";
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(static_cast<std::size_t>(len) * 3);
  for (long i = 0; i < len; ++i) {
    if (i > 0) out += ' ';
    out += digits[p[i] >> 4];  // reading every byte is what lets the sanitizer see a bad block
    out += digits[p[i] & 0x0F];
  }
  return out;
}

void MidiEventLog::add(const char* name, const std::string& args) {
  events.push_back(Event{trackno_, curtime_, std::string(name) + "(" + args + ")", geteventpos(), trackend_});
}

void MidiEventLog::channelop(const char* name, int channel, std::initializer_list<int> values) {
  check(channel >= 0 && channel <= 15, std::string(name) + ": channel out of range");
  std::string args = std::to_string(channel);
  for (int v : values) {
    check(isbyte(v), std::string(name) + ": data value is not a byte");
    args += "," + std::to_string(v);
  }
  add(name, args);
}

std::string MidiEventLog::block(int len, const unsigned char* p) {
  check(len >= 0, "negative event length");
  if (len == 0 || len > bufsize) {
    check(p == nullptr, "data pointer for an event without deliverable data");
  } else {
    check(p != nullptr, "no data pointer for an event within the window");
  }
  if (p != nullptr) return hex(p, len);
  if (!fetchlong || len == 0) return "null";
  // Too long for the window: read it the way the conversions stream it.
  std::string out;
  for (long left = len; left > 0;) {
    const int n = left > bufsize ? bufsize : static_cast<int>(left);
    if (!out.empty()) out += ' ';
    out += hex(get(n), n);
    left -= n;
  }
  return out;
}

void MidiEventLog::head(unsigned version, unsigned tracks, unsigned clicksperquarter) {
  check(version <= 0xFFFF && tracks <= 0xFFFF && clicksperquarter <= 0xFFFF, "header word above 16 bits");
  add("head", join({version, tracks, clicksperquarter}));
}

void MidiEventLog::track(int trackno, long length, int channel) {
  check(trackno >= 1 && trackno <= tracks_, "track number outside the announced tracks");
  check(length >= 0 && length <= 0xFFFFFFFFL, "track length outside 32 bits");
  check(channel >= -2 && channel <= 15, "track channel out of range");
  trackend_ = getcurpos() + length;
  add("track", join({trackno, length, channel}));
}

void MidiEventLog::endtrack(int trackno) {
  check(trackno == trackno_, "endtrack of another track");
  add("endtrack", join({trackno}));
}

void MidiEventLog::text(int what, int len, const char* whattext, const unsigned char* txt) {
  check(what >= 0x01 && what <= 0x0F, "text event of a type outside 1 to 15");
  const char* want = what <= 7 ? textnames[what] : nullptr;
  check(want == whattext || (want && whattext && std::strcmp(want, whattext) == 0), "text event with the wrong name");
  const std::string data = block(len, txt);
  add("text", join({what, len}) + "," + (whattext ? whattext : "null") + "," + data);
}

void MidiEventLog::meta(int what, int len, const unsigned char* data) {
  check(isbyte(what), "meta type is not a byte");
  const std::string bytes = block(len, data);
  add("meta", join({what, len}) + "," + bytes);
}

void MidiEventLog::end() { add("end", ""); }

void MidiEventLog::prefixchannel(unsigned char channel) { add("prefixchannel", join({channel})); }
void MidiEventLog::prefixport(unsigned char port) { add("prefixport", join({port})); }

void MidiEventLog::seqnumber(unsigned seqno) {
  check(seqno <= 0xFFFF, "sequence number above 16 bits");
  add("seqnumber", join({seqno}));
}

void MidiEventLog::smpteofs(int hour, int min, int sec, int frame, int fracframe) {
  check(isbyte(hour) && isbyte(min) && isbyte(sec) && isbyte(frame) && isbyte(fracframe), "SMPTE offset not bytes");
  add("smpteofs", join({hour, min, sec, frame, fracframe}));
}

void MidiEventLog::tact(int nom, int denom, int v1, int v2) {
  check(isbyte(nom) && isbyte(v1) && isbyte(v2), "time signature values not bytes");
  check(denom > 0 && (denom & (denom - 1)) == 0, "time signature denominator is no power of two");
  add("tact", join({nom, denom, v1, v2}));
}

void MidiEventLog::tempo(std::uint32_t ticks) {
  check(ticks <= 0xFFFFFF, "tempo above 24 bits");
  add("tempo", join({ticks}));
}

void MidiEventLog::key(int signature, int isminor) {
  check(signature >= -7 && signature <= 7 && (isminor == 0 || isminor == 1), "key signature out of range");
  add("key", join({signature, isminor}));
}

void MidiEventLog::program(int channel, int program) { channelop("program", channel, {program}); }
void MidiEventLog::control(int channel, int what, int value) { channelop("control", channel, {what, value}); }

// The named controllers are written down and then forward to control(), as
// the base class does.
void MidiEventLog::highbank(int channel, int val) {
  channelop("highbank", channel, {val});
  MidiRead::highbank(channel, val);
}
void MidiEventLog::wheel(int channel, int val) {
  channelop("wheel", channel, {val});
  MidiRead::wheel(channel, val);
}
void MidiEventLog::breath(int channel, int val) {
  channelop("breath", channel, {val});
  MidiRead::breath(channel, val);
}
void MidiEventLog::foot(int channel, int val) {
  channelop("foot", channel, {val});
  MidiRead::foot(channel, val);
}
void MidiEventLog::portamentotime(int channel, int val) {
  channelop("portamentotime", channel, {val});
  MidiRead::portamentotime(channel, val);
}
void MidiEventLog::data(int channel, int val) {
  channelop("data", channel, {val});
  MidiRead::data(channel, val);
}
void MidiEventLog::volume(int channel, int val) {
  channelop("volume", channel, {val});
  MidiRead::volume(channel, val);
}
void MidiEventLog::balance(int channel, int val) {
  channelop("balance", channel, {val});
  MidiRead::balance(channel, val);
}
void MidiEventLog::expression(int channel, int val) {
  channelop("expression", channel, {val});
  MidiRead::expression(channel, val);
}
void MidiEventLog::lowbank(int channel, int val) {
  channelop("lowbank", channel, {val});
  MidiRead::lowbank(channel, val);
}
void MidiEventLog::hold(int channel, int val) {
  channelop("hold", channel, {val});
  MidiRead::hold(channel, val);
}
void MidiEventLog::reverb(int channel, int val) {
  channelop("reverb", channel, {val});
  MidiRead::reverb(channel, val);
}
void MidiEventLog::chorus(int channel, int val) {
  channelop("chorus", channel, {val});
  MidiRead::chorus(channel, val);
}
void MidiEventLog::datainc(int channel, int val) {
  channelop("datainc", channel, {val});
  MidiRead::datainc(channel, val);
}
void MidiEventLog::datadec(int channel, int val) {
  channelop("datadec", channel, {val});
  MidiRead::datadec(channel, val);
}
void MidiEventLog::lowrpn(int channel, int val) {
  channelop("lowrpn", channel, {val});
  MidiRead::lowrpn(channel, val);
}
void MidiEventLog::highrpn(int channel, int val) {
  channelop("highrpn", channel, {val});
  MidiRead::highrpn(channel, val);
}
void MidiEventLog::pitchbendrange(int channel, int halfnotes) {
  channelop("pitchbendrange", channel, {halfnotes});
  MidiRead::pitchbendrange(channel, halfnotes);
}

void MidiEventLog::noteon(int channel, int note, int vel) {
  check(vel != 0, "note-on with velocity 0 (the reader makes it a note-off)");
  channelop("noteon", channel, {note, vel});
}
void MidiEventLog::noteoff(int channel, int note, int vel) { channelop("noteoff", channel, {note, vel}); }

void MidiEventLog::time(std::uint32_t ticks) {
  check(ticks <= 0x0FFFFFFF, "delta time above 0x0FFFFFFF");
  if (logtime) add("time", join({ticks}));
}

void MidiEventLog::pitchbend(int channel, int val) {
  check(channel >= 0 && channel <= 15, "pitchbend: channel out of range");
  check(val >= 0 && val <= maxfourteen, "pitch bend value out of range");
  add("pitchbend", join({channel, val}));
}

void MidiEventLog::polyaftertouch(int channel, int note, int val) {
  channelop("polyaftertouch", channel, {note, val});
}
void MidiEventLog::aftertouch(int channel, int val) { channelop("aftertouch", channel, {val}); }

void MidiEventLog::songpos(unsigned pos) {
  check(pos <= static_cast<unsigned>(maxfourteen), "song position out of range");
  add("songpos", join({pos}));
}
void MidiEventLog::songselect(unsigned char song) { add("songselect", join({song})); }
void MidiEventLog::tunerequest() { add("tunerequest", ""); }
void MidiEventLog::timingclock() { add("timingclock", ""); }
void MidiEventLog::start() { add("start", ""); }
void MidiEventLog::cont() { add("cont", ""); }
void MidiEventLog::stop() { add("stop", ""); }
void MidiEventLog::activesense() { add("activesense", ""); }

void MidiEventLog::sysex(int syslen, const unsigned char* sysdata) {
  check(syslen >= 1 && syslen <= bufsize && sysdata != nullptr, "system exclusive without its bytes");
  check(sysdata[syslen - 1] == 0xF7, "system exclusive does not end with F7");
  check(std::memchr(sysdata, 0xF7, static_cast<std::size_t>(syslen - 1)) == nullptr,
        "system exclusive goes on past its first F7");
  add("sysex", join({syslen}) + "," + hex(sysdata, syslen));
}
void MidiEventLog::gmreset() { add("gmreset", ""); }
void MidiEventLog::gsreset() { add("gsreset", ""); }
void MidiEventLog::gsexit() { add("gsexit", ""); }
void MidiEventLog::endmidi() { add("endmidi", ""); }

void MidiEventLog::error(const char* msg) { check(false, std::string("the reader called error(): ") + (msg ? msg : "")); }

void MidiEventLog::warning(const char* msg) {
  check(msg != nullptr && *msg != '\0', "warning without a text");
  add("warning", msg);
}

void MidiEventLog::percent(int perc) {
  check(perc >= 0 && perc <= 100, "progress outside 0 to 100");
  add("percent", join({perc}));
}

}  // namespace fuzz
