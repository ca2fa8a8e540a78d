// SPDX-License-Identifier: MIT
#include "recorder.h"

#include <string>

namespace {

std::string str(long long v) { return std::to_string(v); }
// A null pointer needs its own branch because building a std::string from one is undefined
// behaviour.
std::string str(const char* s) { return s != nullptr ? std::string(s) : std::string("null"); }

// Both str overloads must stay above this template, since argument-dependent lookup finds nothing
// for built-in types. join(0, 60, 64) gives "0,60,64".
template <typename... Args>
std::string join(const Args&... args) {
  std::string out;
  ((out += (out.empty() ? "" : ","), out += str(args)), ...);
  return out;
}

}  // namespace

MidiRecorder::MidiRecorder(const char* filename, std::FILE* f, int options) : MidiRead(filename, f) {
  options_ = options;
}

std::vector<std::string> MidiRecorder::only(const std::set<std::string>& names) const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    // The name is what precedes the first parenthesis, so "time(96)" is looked up as "time".
    if (names.count(c.substr(0, c.find('('))) != 0) out.push_back(c);
  }
  return out;
}

std::string MidiRecorder::hex(const unsigned char* p, int len) {
  if (p == nullptr) return "null";
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < len; ++i) {
    if (i > 0) out += ' ';
    out += digits[p[i] >> 4];
    out += digits[p[i] & 0x0F];
  }
  return out;
}

void MidiRecorder::add(const char* name, const std::string& args) {
  // Only the record is skipped; the callers go on to the base class either way.
  if (ignore.count(name) != 0) return;
  calls.push_back(std::string(name) + "(" + args + ")");
}

// Each operation writes its name and its arguments down, then does what the
// base class does; those that hand over bytes are written by hand below.
#define MIDIREAD_OP(name, params, args) \
  void MidiRecorder::name params {      \
    add(#name, join args);              \
    MidiRead::name args;                \
  }
// Left empty so that entries listed under this macro get no generated body beside the handwritten
// ones.
#define MIDIREAD_BLOCK(name, params, args)
#define MIDIREAD_MESSAGE(name, params, args)
#include "midiops.h"

void MidiRecorder::text(int what, int len, const char* whattext, const unsigned char* txt) {
  // Recording comes before the base call, so operations it forwards to appear after this one.
  add("text", join(what, len, whattext) + "," + hex(txt, len));
  MidiRead::text(what, len, whattext, txt);
}

void MidiRecorder::meta(int what, int len, const unsigned char* data) {
  add("meta", join(what, len) + "," + hex(data, len));
  MidiRead::meta(what, len, data);
}

void MidiRecorder::message(int status, const unsigned char* data) {
  const unsigned char s = static_cast<unsigned char>(status);
  // Statuses 0xC0 to 0xDF carry one data byte, the rest are read as two: 0xC5 & 0xE0 is 0xC0, but
  // 0x90 & 0xE0 is 0x80.
  add("message", hex(&s, 1) + "," + hex(data, (status & 0xE0) == 0xC0 ? 1 : 2));
  MidiRead::message(status, data);
}

void MidiRecorder::sysex(int syslen, const unsigned char* sysdata) {
  add("sysex", join(syslen) + "," + hex(sysdata, syslen));
  MidiRead::sysex(syslen, sysdata);
}

void MidiRecorder::escape(int len, const unsigned char* data) {
  add("escape", join(len) + "," + hex(data, len));
  MidiRead::escape(len, data);
}

void MidiRecorder::chunk(const char* type, long length) {
  // Exactly four characters are read, so the type needs no terminating zero.
  add("chunk", std::string(type, 4) + "," + join(length));
  MidiRead::chunk(type, length);
}
