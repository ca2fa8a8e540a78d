// Building small Standard MIDI Files byte by byte for the tests, and a
// scratch directory that removes itself.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

using Bytes = std::vector<unsigned char>;

// The 14-byte header chunk.
Bytes header(int format, int tracks, int division);
// A track chunk around `events` (delta times and events as written in a file).
Bytes track(const Bytes& events);
// A header and the given track chunks.
Bytes file(int format, int division, std::initializer_list<Bytes> tracks);
// `a` followed by `b`.
Bytes operator+(Bytes a, const Bytes& b);
// `b` without its last `by` bytes.
Bytes truncated(Bytes b, std::size_t by);
// A variable-length quantity.
Bytes vlq(unsigned long value);

Bytes readfile(const std::string& path);
void writefile(const std::string& path, const Bytes& bytes);
bool exists(const std::string& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries of path()/sub, sorted.
  std::vector<std::string> list(const std::string& sub) const;

 private:
  std::string path_;
};

}  // namespace smf
