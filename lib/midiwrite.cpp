// SPDX-License-Identifier: MIT
// MidiWrite's life cycle, its write-back window, the number writers and the
// chunk framing. The event encodings live in midiwriteevent.cpp.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "midiassert.h"
#include "midiwrite.h"

namespace midiio {
std::int16_t passa = 0;
std::int16_t compress = 1;
}  // namespace midiio

MidiWrite::MidiWrite(const char* filename)
    : midiname_(filename), format0_(__atomic_load_n(&midiio::passa, __ATOMIC_RELAXED) == 1) {
  if (filename) f_ = std::fopen(filename, "wb");
  if (filename && !f_) errnum_ = errno;  // why the file could not be created
  buffer();
}

MidiWrite::MidiWrite(const char* filename, int fd)
    : midiname_(filename), format0_(__atomic_load_n(&midiio::passa, __ATOMIC_RELAXED) == 1) {
  // A descriptor of its own, so that closing the stream leaves the caller's
  // open; it shares the caller's offset, which the caller does not use.
  const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (own >= 0) f_ = ::fdopen(own, "wb");
  if (!f_) {
    errnum_ = fd < 0 ? EBADF : errno;  // why the file cannot be written
    if (own >= 0) ::close(own);
  }
  buffer();
}

void MidiWrite::buffer() {
  // Windows written one after the other are gathered into large writes.
  if (f_) {
    streambuf_.reset(new char[streambuffer]);  // left uninitialised: the stream fills it
    std::setvbuf(f_, streambuf_.get(), _IOFBF, streambuffer);
  }
}

void MidiWrite::fail() {
  if (!failed_) errnum_ = errno;  // the first failure is the one to report
  failed_ = true;
}

bool MidiWrite::writeat(long pos, const unsigned char* p, long n) {
  // The stream is positioned only when the bytes do not follow the last ones
  // written, so that consecutive windows reach the file as one stream.
  if (pos != streampos_ && std::fseek(f_, pos, SEEK_SET) != 0) {
    streampos_ = -1;
    return false;
  }
  const std::size_t wrote = std::fwrite(p, 1, static_cast<std::size_t>(n), f_);
  streampos_ = pos + static_cast<long>(wrote);
  return wrote == static_cast<std::size_t>(n);
}

MidiWrite::~MidiWrite() { close(); }

bool MidiWrite::close() {
  // The count goes to its fixed place in the header; without a header there
  // is no such place, and writing there would damage track data.
  if (trackcount_ > 0 && filesize_ >= smfstart_ + 12) {
    seek(smfstart_ + 10);
    putword(static_cast<std::uint16_t>(trackcount_));
  }
  if (trackpos_ > 0) endtrack();
  if (datapos_ > 0) endriffdata();
  if (riff_ && filesize_ >= 8) {
    seek(4);
    putlittle(static_cast<std::uint32_t>(filesize_ - 8));
  }
  flush();
  if (!f_) return false;
  if (std::fclose(f_) != 0) fail();
  f_ = nullptr;
  return !failed_;
}

void MidiWrite::head(int version, int tracks, unsigned clicksperquarter) {
  seek(smfstart_);
  putlong(0x4D546864);  // "MThd"
  putlong(6);
  putword(static_cast<std::uint16_t>(version));
  putword(static_cast<std::uint16_t>(tracks));
  clicks_ = static_cast<std::uint16_t>(clicksperquarter);
  putword(static_cast<std::uint16_t>(clicksperquarter));
  if (version == 0 || version == 1) {
    format0_ = version == 0;
    __atomic_store_n(&midiio::passa, static_cast<std::int16_t>(format0_), __ATOMIC_RELAXED);
  }
}

void MidiWrite::track() {
  if (trackpos_ > 0) endtrack();
  endtrack_ = 0;
  lastcode_ = -1;  // the first event of a track carries its status byte
  curdelta_ = 0;
  curtime_ = 0;
  trackpos_ = filesize_;  // a chunk always begins at the end of the file
  seek(trackpos_);
  putlong(0x4D54726B);  // "MTrk"
  putlong(0);           // the length, filled in by endtrack()
  ++trackcount_;
}

void MidiWrite::endtrack() {
  seek(filesize_);
  if (endtrack_ == 0) end();
  if (trackpos_ <= 0) return;
  seek(trackpos_ + 4);
  putlong(static_cast<std::uint32_t>(filesize_ - trackpos_ - 8));
  trackpos_ = 0;
}

void MidiWrite::end() {
  if (endtrack_ || trackcount_ == 0) return;
  // The first track of a format 1 file gets its End of Track from the user.
  if (trackcount_ > 1 || format0_) {
    meta(0x2F, 0, nullptr);
    endtrack_ = 1;
  }
}

void MidiWrite::append() {
  if (trackpos_ > 0) endtrack();
  seek(filesize_);
}

void MidiWrite::riff() {
  seek(0);
  putlong(0x52494646);  // "RIFF"
  putlong(0);           // the size, filled in by close()
  putlong(0x524D4944);  // "RMID"
  riff_ = true;
}

void MidiWrite::riffdata() {
  append();
  datapos_ = curpos_;
  putlong(0x64617461);  // "data"
  putlong(0);           // the size, filled in by endriffdata()
  smfstart_ = curpos_;
}

void MidiWrite::endriffdata() {
  if (datapos_ <= 0) return;
  append();
  const long size = filesize_ - datapos_ - 8;
  if (size & 1) putbyte(0);  // RIFF chunks have even lengths; the pad is not counted
  seek(datapos_ + 4);
  putlittle(static_cast<std::uint32_t>(size));
  datapos_ = 0;
  seek(filesize_);
}

void MidiWrite::putlittle(std::uint32_t val) {
  const unsigned char c[4] = {static_cast<unsigned char>(val), static_cast<unsigned char>(val >> 8),
                              static_cast<unsigned char>(val >> 16), static_cast<unsigned char>(val >> 24)};
  put(4, c);
}

void MidiWrite::putblock(long len, const unsigned char* c) {
  if (len <= 0 || !c) return;
  if (len > bufsize) {
    // Too big for the window: everything before it goes out first, then the
    // block is written where it belongs, and the window starts behind it.
    flush();
    if (f_ && !writeat(curpos_, c, len)) fail();
  } else {
    if (bufsize - bufpos_ < len) flush();
    std::memcpy(buf_ + bufpos_, c, static_cast<std::size_t>(len));
    bufpos_ += static_cast<int>(len);
    buflen_ = std::max(buflen_, bufpos_);
  }
  curpos_ += len;
  filesize_ = std::max(filesize_, curpos_);
}

void MidiWrite::putword(std::uint16_t val) {
  const unsigned char c[2] = {static_cast<unsigned char>(val >> 8), static_cast<unsigned char>(val)};
  put(2, c);
}

void MidiWrite::puttri(std::uint32_t val) {
  const unsigned char c[3] = {static_cast<unsigned char>(val >> 16), static_cast<unsigned char>(val >> 8),
                              static_cast<unsigned char>(val)};
  put(3, c);
}

void MidiWrite::putlong(std::uint32_t val) {
  const unsigned char c[4] = {static_cast<unsigned char>(val >> 24), static_cast<unsigned char>(val >> 16),
                              static_cast<unsigned char>(val >> 8), static_cast<unsigned char>(val)};
  put(4, c);
}

void MidiWrite::putlongdelta(std::uint32_t val) {
  unsigned char c[4];
  put(encode(val, c), c);
}

int MidiWrite::encode(std::uint32_t val, unsigned char* c) {
  if (val > maxdelta) {
    // Four bytes cannot hold more; the largest well-formed quantity keeps the
    // track readable, at the price of the excess.
    warning("value too large for a variable-length quantity, written as 0x0FFFFFFF");
    exact_ = false;
    val = maxdelta;
  }
  // Built from the last byte backwards; every byte but the last has bit 7 set.
  unsigned char v[4];
  int i = 3;
  v[i] = static_cast<unsigned char>(val & 0x7F);
  val >>= 7;
  while (val != 0 && i > 0) {
    v[--i] = static_cast<unsigned char>((val & 0x7F) | 0x80);
    val >>= 7;
  }
  for (int k = i; k < 4; ++k) c[k - i] = v[k];
  return 4 - i;
}

void MidiWrite::seek(long pos) {
  MIDI_ASSERT(pos >= 0 && pos <= filesize_);
  if (pos == curpos_) return;
  const long start = curpos_ - bufpos_;
  if (pos >= start && pos <= start + buflen_) {
    bufpos_ = static_cast<int>(pos - start);
    curpos_ = pos;
    return;
  }
  flush();
  curpos_ = pos;
}

void MidiWrite::flush() {
  if (buflen_ == 0) return;
  // Without a file the window is simply dropped.
  if (f_ && !writeat(curpos_ - bufpos_, buf_, buflen_)) fail();
  buflen_ = 0;
  bufpos_ = 0;
}
