// SPDX-License-Identifier: MIT
// The reader's window and primitive readers. Every byte of the input passes
// through the 1024-byte window buf_; repositioning inside the bytes it holds
// is free, and every refill positions the stream itself before it reads, so
// several readers can share one open stream.
#include "midiread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "midiassert.h"
#include "midierror.h"

MidiRead::MidiRead(const char* filename, std::FILE* f) : midiname_(filename) {
  if (f != nullptr) {
    f_ = f;
    shouldclose_ = 0;  // the caller owns the stream and closes it
  } else {
    shouldclose_ = 1;
    f_ = filename != nullptr ? std::fopen(filename, "rb") : nullptr;
    struct stat st;
    if (f_ != nullptr && ::fstat(::fileno(f_), &st) == 0 && S_ISDIR(st.st_mode)) {
      // A directory opens for reading here, but holds no bytes to read.
      std::fclose(f_);
      f_ = nullptr;
      errno = EISDIR;
    }
    if (f_ != nullptr) {
      // One large buffer beneath the window, given to the stream once, so
      // that reading the file through costs few read calls.
      streambuf_.reset(new char[streambuffer]);  // left uninitialised: the stream fills it
      std::setvbuf(f_, streambuf_.get(), _IOFBF, streambuffer);
    }
  }
  if (f_ != nullptr) {
    fd_ = ::fileno(f_);
    // A regular file's size comes from the system, without moving the
    // stream: seeking a buffered stream makes it read a whole buffer anew,
    // once for every reader that shares it. Anything else is measured by
    // seeking, which moves a shared stream's position; harmless, since every
    // refill positions the stream itself.
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      filesize_ = static_cast<long>(st.st_size);
    } else {
      long size = -1;
      if (std::fseek(f_, 0, SEEK_END) == 0) size = std::ftell(f_);
      filesize_ = size > 0 ? size : 0;
      std::fseek(f_, 0, SEEK_SET);
    }
    streampos_ = 0;
  }
}

MidiRead::~MidiRead() {
  if (f_ != nullptr && shouldclose_) std::fclose(f_);
}

int MidiRead::fill(unsigned char* to, int n, long at) {
  // A stream the reader opened itself is moved by nobody else: consecutive
  // refills read on through its large buffer without positioning it again.
  // A stream given to the reader may be shared with other readers, so every
  // refill says where it reads: over a file descriptor with one positioned
  // read call, which moves neither the descriptor nor the stream; otherwise
  // by positioning the stream first. A stream that cannot be positioned
  // yields nothing rather than bytes from the wrong place.
  if (shouldclose_) {
    if (at != streampos_ && std::fseek(f_, at, SEEK_SET) != 0) {
      streampos_ = -1;
      return 0;
    }
    const std::size_t got = std::fread(to, 1, static_cast<std::size_t>(n), f_);
    streampos_ = at + static_cast<long>(got);
    return static_cast<int>(got);
  }
  if (fd_ >= 0 && ahead_) {
    // The block is read anew from `at` unless it holds all that is asked
    // for, so that a refill never comes back short before the file's end.
    if (at < aheadpos_ || at + n > aheadpos_ + aheadlen_) {
      aheadpos_ = at;
      aheadlen_ = pread(ahead_.get(), aheadsize_, at);
    }
    const long got = std::min<long>(n, aheadpos_ + aheadlen_ - at);
    if (got <= 0) return 0;
    std::memcpy(to, ahead_.get() + (at - aheadpos_), static_cast<std::size_t>(got));
    return static_cast<int>(got);
  }
  if (fd_ >= 0) return static_cast<int>(pread(to, static_cast<std::size_t>(n), at));
  if (std::fseek(f_, at, SEEK_SET) != 0) return 0;
  return static_cast<int>(std::fread(to, 1, static_cast<std::size_t>(n), f_));
}

long MidiRead::pread(unsigned char* to, std::size_t n, long at) {
  for (;;) {
    const ssize_t got = ::pread(fd_, to, n, at);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return 0;
  }
}

void MidiRead::setreadahead(std::size_t bytes) {
  if (shouldclose_ || bytes == aheadsize_) return;
  ahead_.reset(bytes > 0 ? new unsigned char[bytes] : nullptr);  // left uninitialised: pread fills it
  aheadsize_ = bytes;
  aheadlen_ = 0;
}

const unsigned char* MidiRead::needmore(int n) {
  MIDI_ASSERT(n >= 0);
  if (n == 0) return nullptr;
  if (n > buflen_) {
    if (f_ == nullptr || n > bufsize) return nullptr;
    if (n > bufsize - bufpos_) {
      // The request would not fit behind bufpos_: the unread bytes go to the
      // front. The consumed bytes before them are given up only now, so that
      // short seeks backwards stay free as long as possible.
      std::memmove(buf_, buf_ + bufpos_, static_cast<std::size_t>(buflen_));
      bufpos_ = 0;
    }
    const int free = bufsize - bufpos_ - buflen_;
    if (free > 0) {
      unsigned char* to = buf_ + bufpos_ + buflen_;
      const long at = curpos_ + buflen_;
      const int got = fill(to, free, at);
      buflen_ += got;
      if (closeat_ >= at && closeat_ <= at + got && closeat_ < at + free) [[unlikely]] {
        to[closeat_ - at] = 0xF7;
        if (closeat_ == at + got) ++buflen_;  // the file ends where the close stands
      }
    }
    if (n > buflen_) return nullptr;
  }
  return buf_ + bufpos_;
}

const unsigned char* MidiRead::getmore(int n) {
  const unsigned char* p = need(n);
  if (p != nullptr) {
    consume(n);
    return p;
  }
  if (n > bufsize) {
    warning("midi event larger than internal bufsize ignored");
    return nullptr;
  }
  if (n > 0) throw MidiTruncated(curpos_, n, filesize_);
  return nullptr;
}

unsigned MidiRead::getword() {
  const unsigned char* p = get(2);
  return (static_cast<unsigned>(p[0]) << 8) + p[1];
}

std::uint32_t MidiRead::gettri() {
  const unsigned char* p = get(3);
  return (static_cast<std::uint32_t>(p[0]) << 16) + (static_cast<std::uint32_t>(p[1]) << 8) + p[2];
}

std::uint32_t MidiRead::getlong() {
  const unsigned char* p = get(4);
  return (static_cast<std::uint32_t>(p[0]) << 24) + (static_cast<std::uint32_t>(p[1]) << 16) +
         (static_cast<std::uint32_t>(p[2]) << 8) + p[3];
}

std::uint32_t MidiRead::getlongdelta() {
  // At most 4 bytes: a fourth byte with bit 7 set still ends the quantity.
  if (buflen_ >= 4) {  // the common case: the whole quantity is in the window
    const unsigned char* p = buf_ + bufpos_;
    std::uint32_t value = 0;
    int i = 0;
    do {
      value = (value << 7) + static_cast<std::uint32_t>(p[i] & 0x7F);
    } while ((p[i++] & 0x80) != 0 && i < 4);
    consume(i);
    return value;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int byte = getbyte();
    value = (value << 7) + static_cast<std::uint32_t>(byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

void MidiRead::moveto(long pos) {
  if (pos < 0) return;
  if (curpos_ - bufpos_ <= pos && pos < curpos_ + buflen_) {
    const int d = static_cast<int>(pos - curpos_);  // negative for a move backwards
    bufpos_ += d;
    buflen_ -= d;
    curpos_ = pos;
    return;
  }
  // Outside the window: forget it. The stream is not positioned here; the
  // next refill positions it anyway.
  curpos_ = pos;
  buflen_ = 0;
  bufpos_ = 0;
}
