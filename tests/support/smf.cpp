/*
 * Builds MIDI file images in memory and handles the disk side of tests. file() derives the track
 * count from its list, wraps each element with track() and joins the pieces through operator+.
 * Event bytes are not checked, so malformed tracks can be built too. Failure to open a file
 * throws, while list() gives an empty result for a directory it cannot open.
 */
#include "smf.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace smf {

Bytes header(int format, int tracks, int division) {
  // Multi-byte fields are big-endian: a division of 96 becomes 00 60. Bits above the low 16 are
  // dropped.
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6,
          static_cast<unsigned char>(format >> 8), static_cast<unsigned char>(format),
          static_cast<unsigned char>(tracks >> 8), static_cast<unsigned char>(tracks),
          static_cast<unsigned char>(division >> 8), static_cast<unsigned char>(division)};
}

Bytes track(const Bytes& events) {
  // The length counts the events alone, not the 8 bytes of chunk header.
  const auto n = static_cast<unsigned long>(events.size());
  Bytes b = {'M', 'T', 'r', 'k', static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  return b + events;
}

Bytes file(int format, int division, std::initializer_list<Bytes> tracks) {
  Bytes b = header(format, static_cast<int>(tracks.size()), division);
  for (const Bytes& t : tracks) b = b + track(t);
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes truncated(Bytes b, std::size_t by) {
  // `by` must not exceed b.size(), since the subtraction is unsigned and would wrap.
  b.resize(b.size() - by);
  return b;
}

Bytes vlq(unsigned long value) {
  // The last byte has its top bit clear; those put before it have it set. 200 gives 48, then 81 in
  // front: 81 48. Zero still gives one byte.
  Bytes b{static_cast<unsigned char>(value & 0x7F)};
  while (value >>= 7) b.insert(b.begin(), static_cast<unsigned char>(0x80 | (value & 0x7F)));
  return b;
}

Bytes readfile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  Bytes b;
  unsigned char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
  std::fclose(f);
  return b;
}

void writefile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quavora-test-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  path_ = pattern;
}

TempDir::~TempDir() {
  const std::string command = "rm -rf '" + path_ + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
}

std::vector<std::string> TempDir::list(const std::string& sub) const {
  std::vector<std::string> names;
  if (DIR* d = ::opendir((path_ + "/" + sub).c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  // readdir gives no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace smf
