// SPDX-License-Identifier: MIT
#include "spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "job.h"
#include "midiwrite.h"
#include "platform.h"
#include "safeoutput.h"

namespace quavora {

void addtime(MidiWrite& writer, std::uint64_t ticks) {
  constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  for (; ticks > most; ticks -= most) writer.time(most);
  writer.time(static_cast<std::uint32_t>(ticks));
}

TrackSpill::TrackSpill(const SafeOutput& output) : output_(output) {
  if (output.dry()) {
    // Nothing is kept: the body is judged as it is written, and goes nowhere.
    writer_ = std::make_unique<MidiWrite>("/dev/null");
    return;
  }
  fd_ = memoryfile();
  if (fd_ >= 0) {
    name_ = fdpath(fd_);
    writer_ = std::make_unique<MidiWrite>(name_.c_str(), fd_);
    if (writer_->getf()) {
      inmemory_ = true;
      return;
    }
    writer_.reset();
    ::close(fd_);
  }
  fd_ = diskfile(name_);
  writer_ = std::make_unique<MidiWrite>(name_.c_str(), fd_);
  const int e = errno;
  if (named_ && (::unlink(name_.c_str()) == 0 || errno == ENOENT)) named_ = false;
  if (!writer_->getf()) {
    errno = e;
    throw ConvertError(syserror("cannot open a temporary file in", output.directory()));
  }
}

int TrackSpill::diskfile(std::string& name) {
  // A file that never has a name, where the system makes one, so that no
  // moment leaves anything behind; the writer writes it through a
  // descriptor of its own.
  const int fd = unnamedfile(output_.directory());
  if (fd >= 0) {
    name = fdpath(fd);
    return fd;
  }
  // Elsewhere a named temporary file, locked and unnamed again at once.
  named_ = true;
  return tempfile(output_.directory(), name);
}

namespace {

// Hands the bytes of the spill `fd`, from its start, to `put` block by block.
template <class Put>
void readback(int fd, const std::string& dir, Put put) {
  std::vector<unsigned char> block(65536);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ConvertError(syserror("cannot read back a temporary file in", dir));
    if (got == 0) return;
    put(block.data(), got);
    at += got;
  }
}

// Closes a descriptor however the scope is left, unless released.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

void TrackSpill::todisk() {
  // What the stream has written so far goes to the disk file, which then
  // takes the place of the memory file under the writer's own descriptor, at
  // the same offset: the writer goes on as if nothing had happened.
  // The writer keeps the memory file's name; the disk file's is needed
  // only to unname it.
  inmemory_ = false;
  FdGuard disk{diskfile(diskname_)};
  if (named_ && (::unlink(diskname_.c_str()) == 0 || errno == ENOENT)) named_ = false;
  readback(fd_, output_.directory(), [&](const unsigned char* p, ssize_t n) {
    for (ssize_t done = 0; done < n;) {
      const ssize_t put = ::write(disk.fd, p + done, static_cast<std::size_t>(n - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw ConvertError(syserror("cannot write", output_.name()));  // as the output's own failure reads
      done += put;
    }
  });
  const int stream = ::fileno(writer_->getf());
  const off_t at = ::lseek(stream, 0, SEEK_CUR);
  if (at < 0 || ::lseek(disk.fd, at, SEEK_SET) < 0 || ::dup3(disk.fd, stream, O_CLOEXEC) < 0)
    throw ConvertError(syserror("cannot move a temporary file to", output_.directory()));
  ::close(fd_);
  fd_ = disk.release();
}

TrackSpill::~TrackSpill() {
  writer_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (named_) ::unlink(diskname_.empty() ? name_.c_str() : diskname_.c_str());
}

void TrackSpill::copyto(MidiWrite& into, std::uint64_t end, int port) {
  // The body was written from position 0 without a chunk head: a writer
  // that is given no head() and no track() writes nothing but the events.
  // Its first event has its status written out, so it may follow a meta.
  output_.close(*writer_);
  into.track();
  if (port != noport) into.prefixport(static_cast<std::uint8_t>(port));
  if (fd_ >= 0) readback(fd_, output_.directory(), [&](const unsigned char* p, ssize_t n) { into.put(n, p); });
  addtime(into, end - time_);
  into.endtrack();
}

}  // namespace quavora
