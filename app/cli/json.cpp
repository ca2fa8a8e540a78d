// SPDX-License-Identifier: MIT
#include "json.h"

#include <cstdio>
#include <utility>

namespace quavora {

namespace {

// Builds the command line's JSON by joining strings: one object for the outcome of a conversion
// and one for the description of a file. Free text goes through utf8() into jsonstring(), which
// settles on one reading for the whole string, while paths go through jsonpath(), which judges
// each sequence apart so that odd bytes can be restored. Sizes and seconds below zero stand for
// "not known" and come out as null. No state is kept between calls, and the objects contain no raw
// newline, since both string writers escape control bytes.
bool isutf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int more;  // continuation bytes that must follow
    if (c < 0x80)
      more = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      more = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      more = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      more = 3;
    else
      return false;
    // Moves the outer loop's index as well, so that its ++i lands on the next lead byte. The end
    // is tested before the byte is read, so a string that stops inside a sequence is refused.
    for (; more > 0; --more) {
      if (++i == s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

}  // namespace

std::string utf8(const std::string& s) {
  // One bad sequence makes the whole string Latin-1, so any valid UTF-8 beside it is recoded byte
  // by byte too.
  if (isutf8(s)) return s;
  std::string out;
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Latin-1 bytes equal their code points, so two bytes are enough: E9 gives C0 | 3 = C3 and
      // 80 | 29 = A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string jsonstring(const std::string& s) {
  std::string out = "\"";
  for (char ch : utf8(s)) {
    // Where char is signed, bytes from 80 up are negative and would pass the test for control
    // characters below.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string jsonpath(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence that is cut short or broken counts as a single stray byte. For "a" followed by a
    // final C3, i + len is 3 and the size 2, so the C3 is escaped alone.
    if (len > 1 && (i + len > s.size() || !isutf8(s.substr(i, len)))) len = 0;
    char esc[8];
    if (len == 0) {
      std::snprintf(esc, sizeof esc, "\\u%04x", 0xDC00 + c);
      out += esc;
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      ++i;
    } else {
      out.append(s, i, len);
      i += len;
    }
  }
  return out + "\"";
}

std::string numbertext(double v, const char* format) {
  char buf[64];
  // `format` must take exactly one double; text beyond 63 characters is cut.
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string jsonseconds(double seconds) {
  if (seconds < 0) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", seconds);
  return buf;
}

std::string jsonlengths(double before, double after) {
  return "{\"before\": " + jsonseconds(before) + ", \"after\": " + jsonseconds(after) + "}";
}

namespace {

const char* outcomename(const Outcome& o, bool skipped) {
  // Tested first, so a skipped file is reported as such whatever `o.kind` holds.
  if (skipped) return "skipped";
  switch (o.kind) {
    case Outcome::converted: return "converted";
    case Outcome::leftalone: return "left_alone";
    case Outcome::failed: break;
  }
  return "failed";
}

// An empty string means there is nothing to tell, so the output never shows "" for these fields.
std::string ornull(const std::string& s, std::string (*form)(const std::string&)) {
  return s.empty() ? "null" : form(s);
}

std::string count(std::int64_t n) { return n < 0 ? "null" : std::to_string(n); }

}  // namespace

std::string jsonoutcome(const Outcome& o, const JsonFacts& facts) {
  std::string j = "{\"file\": " + jsonpath(o.file) + ", \"outcome\": \"" + outcomename(o, facts.skipped) + "\"";
  j += ", \"direction\": ";
  j += o.change == Outcome::merged ? "\"merge\"" : o.change == Outcome::split ? "\"split\"" : "null";
  j += ", \"output\": " + ornull(o.output, jsonpath) + ", \"reason\": " + ornull(o.reason, jsonstring);
  j += ", \"notes\": [";
  for (std::size_t i = 0; i < o.notes.size(); ++i) j += (i ? ", " : "") + jsonstring(o.notes[i]);
  j += "], \"repairs\": [";
  for (std::size_t i = 0; i < o.repairs.size(); ++i) {
    const Outcome::Repair& r = o.repairs[i];
    // The std::string is needed because two character pointers cannot be joined with +.
    j += std::string(i ? ", " : "") + "{\"kind\": " + jsonstring(r.kind) + ", \"track\": " + std::to_string(r.track) +
         ", \"offset\": " + std::to_string(r.offset) + ", \"count\": " + std::to_string(r.count) + "}";
  }
  j += "], \"input_bytes\": " + count(facts.inputbytes) + ", \"output_bytes\": " + count(facts.outputbytes);
  j += ", \"seconds\": " + jsonlengths(o.secondsbefore, o.secondsafter) + "}";
  return j;
}

std::string jsoninfo(const std::string& file, const Report& rep) {
  const InfoReader& r = rep.r;
  std::string o = "{\"file\": " + jsonstring(file) + ", \"path\": " + jsonpath(file);
  if (r.headread) {
    o += ", \"format\": " + std::to_string(r.version_) + ", \"announced_tracks\": " + std::to_string(r.tracks_);
    // In an SMPTE division the low byte holds the ticks per frame: E728 gives 28 hex, which is 40.
    if (rep.smpte())
      o += ", \"division\": {\"frames_per_second\": " + numbertext(rep.fps(), "%.6g") +
           ", \"ticks_per_frame\": " + std::to_string(r.clicks_ & 0xFF) + "}";
    else
      o += ", \"division\": {\"ticks_per_quarter\": " + std::to_string(r.clicks_) + "}";
    o += ", \"tracks\": [";
    for (std::size_t i = 0; i < r.tracks.size(); ++i) {
      const TrackInfo& t = r.tracks[i];
      std::string channels;
      for (int c : channellist(t.channels)) channels += (channels.empty() ? "" : ", ") + std::to_string(c);
      o += std::string(i ? ", " : "") + "{\"track\": " + std::to_string(i + 1) +
           ", \"name\": " + (t.named ? jsonstring(t.name) : "null") + ", \"events\": " + std::to_string(t.events) +
           ", \"channels\": [" + channels + "], \"length_ticks\": " + std::to_string(t.length) + "}";
    }
    o += "], \"first_tempo\": ";
    // The tempo is in microseconds per quarter, so 500000 gives 60e6 / 500000 = 120 bpm. A tempo
    // of 0 gives null, as JSON has no infinity.
    if (r.firsttempo)
      o += "{\"tick\": " + std::to_string(r.firsttempo->tick) + ", \"us_per_quarter\": " +
           std::to_string(r.firsttempo->a) + ", \"bpm\": " +
           (r.firsttempo->a ? numbertext(60e6 / r.firsttempo->a, "%.6g") : "null") + "}";
    else
      o += "null";
    o += ", \"tempo_changes\": " + std::to_string(r.tempochanges) + ", \"first_time_signature\": ";
    if (r.firsttact)
      o += "{\"tick\": " + std::to_string(r.firsttact->tick) + ", \"numerator\": " + std::to_string(r.firsttact->a) +
           ", \"denominator\": " + std::to_string(r.firsttact->b) + "}";
    else
      o += "null";
    o += ", \"length_ticks\": " + std::to_string(rep.length()) + ", \"length_seconds\": " +
         (rep.timed() ? numbertext(r.tempos->seconds(rep.length()), "%.6f") : "null");
    o += ", \"damaged\": " + (rep.damage.empty() ? std::string("null") : jsonstring(rep.damage));
  }
  // The lengths of the default conversion: the merge drops the pause behind
  // the last event, and this says how long it was.
  const std::string action = rep.verdict.action;
  // "after" is known only for a merge or a split; for another action but "fail" only "before" is
  // asked for, and for "fail" both are null. The action is written unescaped, so it must stay a
  // plain word.
  const bool converts = action == "merge" || action == "split";
  o += ", \"conversion\": {\"action\": \"" + action + "\", \"text\": " + jsonstring(rep.verdict.text) +
       ", \"seconds\": " +
       jsonlengths(action != "fail" ? rep.seconds() : -1, converts ? rep.secondsafter(action == "merge", false) : -1) +
       "}}";
  return o;
}

}  // namespace quavora
