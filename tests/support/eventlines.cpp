// SPDX-License-Identifier: MIT
#include "eventlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "fixtures.h"

using midiio::Event;

// Turns events into text, so that two readings of a file compare as lists of strings. pulled()
// walks a file and eventline() builds each line from the hex helpers; withoutends() searches that
// text, so a change of the format must be made there too.
std::string hexbyte(int b) {
  char s[4];
  std::snprintf(s, sizeof s, "%02X", b & 0xFF);
  return s;
}

std::string hexbytes(const unsigned char* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += " " + hexbyte(p[i]);
  return s;
}

std::string lengthfield(std::uint32_t n) {
  const Bytes v = vlq(n);
  return hexbytes(v.data(), v.size());
}

std::string eventline(const Event& e) {
  std::string s = std::to_string(e.tick()) + " " + std::to_string(e.track()) + " " + hexbyte(e.status());
  // Channel and system events go without a length field; the others get it after the status or the
  // meta type.
  switch (e.kind()) {
    case Event::Kind::channel:
    case Event::Kind::system:
      return s + hexbytes(e.data(), e.size());
    case Event::Kind::meta:
      s += " " + hexbyte(e.type());
      break;
    default:
      break;
  }
  s += lengthfield(e.size());
  std::vector<unsigned char> data(e.size());
  std::size_t got = 0;
  while (std::size_t n = e.read(data.data() + got, std::min<std::size_t>(777, data.size() - got))) got += n;
  EXPECT_EQ(got, data.size()) << s;
  return s + hexbytes(data.data(), got);
}

std::vector<std::string> pulled(const std::string& path, int track, int options) {
  std::vector<std::string> out;
  for (const Event& e : midiio::events(path, track, options)) out.push_back(eventline(e));
  return out;
}

std::vector<std::string> withoutends(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // An End of Track at tick 96 of track 1 reads 96 1 FF 2F 00.
  for (const std::string& l : lines)
    if (l.find(" FF 2F ") == std::string::npos) out.push_back(l);
  return out;
}
