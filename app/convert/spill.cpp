#include "spill.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "job.h"
#include "midiwrite.h"
#include "safeoutput.h"

namespace quavora {

void addtime(MidiWrite& writer, std::uint64_t ticks) {
  constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  for (; ticks > most; ticks -= most) writer.time(most);
  writer.time(static_cast<std::uint32_t>(ticks));
}

TrackSpill::TrackSpill(const SafeOutput& output) : output_(output) {
  fd_ = tempfile(output.directory(), path_);
  writer_ = std::make_unique<MidiWrite>(path_.c_str());
  if (!writer_->getf()) {
    const int e = errno;
    ::close(fd_);
    ::unlink(path_.c_str());
    errno = e;
    throw ConvertError(syserror("cannot open a temporary file in", output.directory()));
  }
  // Both the writer and fd_ hold the file open; it needs no name any more.
  if (::unlink(path_.c_str()) == 0) path_.clear();
}

TrackSpill::~TrackSpill() {
  writer_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) ::unlink(path_.c_str());
}

void TrackSpill::copyto(MidiWrite& into, std::uint64_t end) {
  // The body was written from position 0 without a chunk head: a writer
  // that is given no head() and no track() writes nothing but the events.
  output_.close(*writer_);
  into.track();
  std::vector<unsigned char> block(65536);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd_, block.data(), block.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ConvertError(syserror("cannot read back a temporary file in", output_.directory()));
    if (got == 0) break;
    into.put(got, block.data());
    at += got;
  }
  addtime(into, end - time_);
  into.endtrack();
}

}  // namespace quavora
