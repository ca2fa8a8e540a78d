/*
 * Turns each reader callback into one line of text in `calls`. Every override follows the same two
 * steps: add() stores the name with its formatted arguments, then the base class version runs.
 * Arguments pass through join() and str(), and data bytes through hex(), so equal calls give equal
 * lines and a test can compare whole lists. Because the line is stored first, whatever the base
 * class triggers in turn is listed after the call that caused it. only() picks lines out
 * afterwards, while `ignore` has to be filled before the run to have an effect.
 */
#include "recorder.h"

#include <string>

namespace {

// Taking long long lets one overload serve all the integer arguments: an unsigned char prints as a
// number rather than a character, and a 32-bit unsigned value keeps its sign.
std::string str(long long v) { return std::to_string(v); }
// Constructing a std::string from a null pointer is not allowed, hence the test.
std::string str(const char* s) { return s != nullptr ? std::string(s) : std::string("null"); }

template <typename... Args>
std::string join(const Args&... args) {
  // The fold handles the arguments from left to right and puts a comma before each one once `out`
  // has content: 0, 60, 64 grows as "0", "0,60", "0,60,64".
  std::string out;
  ((out += (out.empty() ? "" : ","), out += str(args)), ...);
  return out;
}

}  // namespace

MidiRecorder::MidiRecorder(const char* filename, std::FILE* f, int options) : MidiRead(filename, f) {
  // A derived class cannot set an inherited member in its initializer list, so the options are
  // assigned once the base constructor has finished.
  options_ = options;
}

std::vector<std::string> MidiRecorder::only(const std::set<std::string>& names) const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    // The name is the part before the parenthesis and must match in full: asking for "end" does
    // not return "endtrack(0)".
    if (names.count(c.substr(0, c.find('('))) != 0) out.push_back(c);
  }
  return out;
}

// A length of 0 with a valid pointer gives an empty string, which stays distinct from "null".
std::string MidiRecorder::hex(const unsigned char* p, int len) {
  if (p == nullptr) return "null";
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < len; ++i) {
    if (i > 0) out += ' ';
    // The high half comes first and a leading zero is kept: 5 becomes "05" and 127 becomes "7F".
    out += digits[p[i] >> 4];
    out += digits[p[i] & 0x0F];
  }
  return out;
}

void MidiRecorder::add(const char* name, const std::string& args) {
  // Only the line is dropped; the override that called add() still goes on to the base class.
  if (ignore.count(name) != 0) return;
  calls.push_back(std::string(name) + "(" + args + ")");
}

void MidiRecorder::head(unsigned version, unsigned tracks, unsigned clicksperquarter) {
  add("head", join(version, tracks, clicksperquarter));
  // The qualified name calls the base version directly; a plain head() would dispatch back to this
  // override and never end.
  MidiRead::head(version, tracks, clicksperquarter);
}
void MidiRecorder::track(int trackno, long length, int channel) {
  add("track", join(trackno, length, channel));
  MidiRead::track(trackno, length, channel);
}
void MidiRecorder::endtrack(int trackno) {
  add("endtrack", join(trackno));
  MidiRead::endtrack(trackno);
}
void MidiRecorder::text(int what, int len, const char* whattext, const unsigned char* txt) {
  // The text is stored as hex, so commas, parentheses or control bytes in it cannot be confused
  // with the line's own punctuation.
  add("text", join(what, len, whattext) + "," + hex(txt, len));
  MidiRead::text(what, len, whattext, txt);
}
void MidiRecorder::meta(int what, int len, const unsigned char* data) {
  // The length is recorded separately from the data, so it is still known when hex() gives "null".
  add("meta", join(what, len) + "," + hex(data, len));
  MidiRead::meta(what, len, data);
}
void MidiRecorder::end() {
  add("end", "");
  MidiRead::end();
}
void MidiRecorder::prefixchannel(unsigned char channel) {
  // Recorded as a number: channel 9 gives "prefixchannel(9)".
  add("prefixchannel", join(channel));
  MidiRead::prefixchannel(channel);
}
void MidiRecorder::prefixport(unsigned char port) {
  add("prefixport", join(port));
  MidiRead::prefixport(port);
}
void MidiRecorder::seqnumber(unsigned seqno) {
  add("seqnumber", join(seqno));
  MidiRead::seqnumber(seqno);
}
void MidiRecorder::smpteofs(int hour, int min, int sec, int frame, int fracframe) {
  add("smpteofs", join(hour, min, sec, frame, fracframe));
  MidiRead::smpteofs(hour, min, sec, frame, fracframe);
}
void MidiRecorder::tact(int nom, int denom, int v1, int v2) {
  add("tact", join(nom, denom, v1, v2));
  MidiRead::tact(nom, denom, v1, v2);
}
void MidiRecorder::tempo(std::uint32_t ticks) {
  add("tempo", join(ticks));
  MidiRead::tempo(ticks);
}
void MidiRecorder::key(int signature, int isminor) {
  add("key", join(signature, isminor));
  MidiRead::key(signature, isminor);
}
void MidiRecorder::program(int channel, int program) {
  add("program", join(channel, program));
  // Inside this body `program` means the parameter, and the qualified call names the method.
  MidiRead::program(channel, program);
}
void MidiRecorder::control(int channel, int what, int value) {
  add("control", join(channel, what, value));
  MidiRead::control(channel, what, value);
}
void MidiRecorder::highbank(int channel, int val) {
  add("highbank", join(channel, val));
  MidiRead::highbank(channel, val);
}
void MidiRecorder::wheel(int channel, int val) {
  add("wheel", join(channel, val));
  MidiRead::wheel(channel, val);
}
void MidiRecorder::breath(int channel, int val) {
  add("breath", join(channel, val));
  MidiRead::breath(channel, val);
}
void MidiRecorder::foot(int channel, int val) {
  add("foot", join(channel, val));
  MidiRead::foot(channel, val);
}
void MidiRecorder::portamentotime(int channel, int val) {
  add("portamentotime", join(channel, val));
  MidiRead::portamentotime(channel, val);
}
void MidiRecorder::data(int channel, int val) {
  add("data", join(channel, val));
  MidiRead::data(channel, val);
}
void MidiRecorder::volume(int channel, int val) {
  // This line is stored before the base class forwards to control(), so the control line comes
  // second.
  add("volume", join(channel, val));
  MidiRead::volume(channel, val);
}
void MidiRecorder::balance(int channel, int val) {
  add("balance", join(channel, val));
  MidiRead::balance(channel, val);
}
void MidiRecorder::expression(int channel, int val) {
  add("expression", join(channel, val));
  MidiRead::expression(channel, val);
}
void MidiRecorder::lowbank(int channel, int val) {
  add("lowbank", join(channel, val));
  MidiRead::lowbank(channel, val);
}
void MidiRecorder::hold(int channel, int val) {
  add("hold", join(channel, val));
  MidiRead::hold(channel, val);
}
void MidiRecorder::reverb(int channel, int val) {
  add("reverb", join(channel, val));
  MidiRead::reverb(channel, val);
}
void MidiRecorder::chorus(int channel, int val) {
  add("chorus", join(channel, val));
  MidiRead::chorus(channel, val);
}
void MidiRecorder::datainc(int channel, int val) {
  add("datainc", join(channel, val));
  MidiRead::datainc(channel, val);
}
void MidiRecorder::datadec(int channel, int val) {
  add("datadec", join(channel, val));
  MidiRead::datadec(channel, val);
}
void MidiRecorder::lowrpn(int channel, int val) {
  add("lowrpn", join(channel, val));
  MidiRead::lowrpn(channel, val);
}
void MidiRecorder::highrpn(int channel, int val) {
  add("highrpn", join(channel, val));
  MidiRead::highrpn(channel, val);
}
void MidiRecorder::pitchbendrange(int channel, int halfnotes) {
  // Recorded in half notes as received, ahead of the lines that the forwarding adds.
  add("pitchbendrange", join(channel, halfnotes));
  MidiRead::pitchbendrange(channel, halfnotes);
}
void MidiRecorder::noteon(int channel, int note, int vel) {
  // The velocity is recorded as it arrives; a value of 0 still appears here as a noteon line.
  add("noteon", join(channel, note, vel));
  MidiRead::noteon(channel, note, vel);
}
void MidiRecorder::noteoff(int channel, int note, int vel) {
  add("noteoff", join(channel, note, vel));
  MidiRead::noteoff(channel, note, vel);
}
void MidiRecorder::time(std::uint32_t ticks) {
  add("time", join(ticks));
  MidiRead::time(ticks);
}
void MidiRecorder::pitchbend(int channel, int val) {
  add("pitchbend", join(channel, val));
  MidiRead::pitchbend(channel, val);
}
void MidiRecorder::polyaftertouch(int channel, int note, int val) {
  add("polyaftertouch", join(channel, note, val));
  MidiRead::polyaftertouch(channel, note, val);
}
void MidiRecorder::aftertouch(int channel, int val) {
  add("aftertouch", join(channel, val));
  MidiRead::aftertouch(channel, val);
}
void MidiRecorder::songpos(unsigned pos) {
  add("songpos", join(pos));
  MidiRead::songpos(pos);
}
void MidiRecorder::songselect(unsigned char song) {
  add("songselect", join(song));
  MidiRead::songselect(song);
}
void MidiRecorder::tunerequest() {
  // Without arguments the parentheses stay, giving "tunerequest()", so only() finds the name in
  // the same way.
  add("tunerequest", "");
  MidiRead::tunerequest();
}
void MidiRecorder::timingclock() {
  add("timingclock", "");
  MidiRead::timingclock();
}
void MidiRecorder::start() {
  add("start", "");
  MidiRead::start();
}
void MidiRecorder::cont() {
  add("cont", "");
  MidiRead::cont();
}
void MidiRecorder::stop() {
  add("stop", "");
  MidiRead::stop();
}
void MidiRecorder::activesense() {
  add("activesense", "");
  MidiRead::activesense();
}
void MidiRecorder::sysex(int syslen, const unsigned char* sysdata) {
  // The comma is written even when there are no bytes: a length of 0 with a valid pointer gives
  // "sysex(0,)".
  add("sysex", join(syslen) + "," + hex(sysdata, syslen));
  MidiRead::sysex(syslen, sysdata);
}
void MidiRecorder::gmreset() {
  add("gmreset", "");
  MidiRead::gmreset();
}
void MidiRecorder::gsreset() {
  add("gsreset", "");
  MidiRead::gsreset();
}
void MidiRecorder::gsexit() {
  add("gsexit", "");
  MidiRead::gsexit();
}
void MidiRecorder::endmidi() {
  add("endmidi", "");
  MidiRead::endmidi();
}
void MidiRecorder::error(const char* msg) {
  // Stored before the base class reacts, so the message is in `calls` even if that reaction leaves
  // by an exception.
  add("error", join(msg));
  MidiRead::error(msg);
}
void MidiRecorder::warning(const char* msg) {
  add("warning", join(msg));
  MidiRead::warning(msg);
}
void MidiRecorder::percent(int perc) {
  add("percent", join(perc));
  MidiRead::percent(perc);
}
void MidiRecorder::escape(int len, const unsigned char* data) {
  // Has the same form as a sysex line, so only the name tells the two apart.
  add("escape", join(len) + "," + hex(data, len));
  MidiRead::escape(len, data);
}
void MidiRecorder::chunk(const char* type, long length) {
  // The type is taken as exactly four bytes and needs no terminating zero, which str() would rely
  // on; type ABCD with length 12 gives "chunk(ABCD,12)".
  add("chunk", std::string(type, 4) + "," + join(length));
  MidiRead::chunk(type, length);
}
