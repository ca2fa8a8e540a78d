// SPDX-License-Identifier: MIT
// Small builders for test inputs: byte vectors, Standard MIDI Files built
// from a header and track bodies, files in a temporary directory, and an
// in-memory stream that counts how it is accessed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Bytes from a list of values 0 to 255.
Bytes bytes(std::initializer_list<int> values);
// `a` followed by `b`.
Bytes cat(Bytes a, const Bytes& b);
// `a` followed by `b`, for building longer inputs inline.
Bytes operator+(Bytes a, const Bytes& b);
// `b` without its last `by` bytes.
Bytes truncated(Bytes b, std::size_t by);
// `n` copies of `value`.
Bytes fill(std::size_t n, unsigned char value);
// A variable-length quantity (1 to 4 bytes) for values up to 0x0FFFFFFF.
Bytes vlq(std::uint32_t value);
// A 14-byte header chunk.
Bytes mthd(int format, int tracks, int division);
// A track chunk: "MTrk", the body's length, the body.
Bytes mtrk(const Bytes& body);
// A chunk of the 4-character `type`: the type, the body's length, the body.
Bytes chunk(const char* type, const Bytes& body);
// A RIFF chunk: the type, the body's length least significant byte first,
// the body and a pad byte when its length is odd.
Bytes riffchunk(const char* type, const Bytes& body);
// An RMID file: RIFF, its size, RMID, the RIFF chunks `before`, the "data"
// chunk holding `smf`, the RIFF chunks `after` (made with riffchunk()).
Bytes rmid(const Bytes& smf, const std::vector<Bytes>& before = {}, const std::vector<Bytes>& after = {});
// A file: mthd(format, tracks.size(), division) followed by one track chunk
// per body.
Bytes smf(int format, int division, const std::vector<Bytes>& tracks);
// A system exclusive event (no delta time): F0, the length field `n`, and n
// bytes, the last of them F7.
Bytes sysexevent(std::uint32_t n);
// The usual end of a track body: delta 0, FF 2F 00.
Bytes endoftrack();
// A large song of varied events drawn from `seed` (notes in running status,
// controllers, programs, pitch bends, pressure, texts, tempi, system
// exclusive messages, at delta times of one to three bytes), of about
// `bytes` bytes: for format 0 one track on all 16 channels, for format 1
// a first track of tempi and texts and `tracks` - 1 more, each on a channel
// of its own.
Bytes song(int format, std::size_t bytes, int tracks, std::uint32_t seed);

// A fresh directory under /tmp, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string file(const std::string& name) const;
  // Names of the entries of the subdirectory `sub`, sorted; empty when it is missing.
  std::vector<std::string> list(const std::string& sub) const;
  // Writes `data` to `name` inside the directory and returns its path.
  std::string write(const std::string& name, const Bytes& data) const;

 private:
  std::string path_;
};

// Writes `data` to `path`, replacing the file; fails the test on error.
void writefile(const std::string& path, const Bytes& data);
// The whole content of `path`.
Bytes readfile(const std::string& path);
// True when `path` exists.
bool exists(const std::string& path);
// True while this process holds `path` open (looked up in /proc/self/fd).
bool isopen(const std::string& path);
// `s` with every `from` in it replaced by `to`.
std::string replaced(std::string s, const std::string& from, const std::string& to);

// An unbuffered read-only stream over bytes in memory that counts the read
// and seek calls reaching it, so a test can tell whether a reader touched
// its input. The data may grow while the stream is open.
class CountingStream {
 public:
  explicit CountingStream(Bytes data);
  ~CountingStream();
  CountingStream(const CountingStream&) = delete;
  CountingStream& operator=(const CountingStream&) = delete;

  std::FILE* file() const { return f_; }
  Bytes& data() { return data_; }

  int reads = 0;                  // read calls
  int seeks = 0;                  // seek calls
  std::vector<std::size_t> sizes;  // bytes asked for by each read call
  std::vector<long> positions;     // position at each read call

 private:
  static long read(void* cookie, char* buf, std::size_t size);
  static int seek(void* cookie, long* offset, int whence);
  static int close(void* cookie);

  Bytes data_;
  long pos_ = 0;
  std::FILE* f_ = nullptr;
};
