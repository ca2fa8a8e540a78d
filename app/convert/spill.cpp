#include "spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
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
  if (output.dry()) {
    // Nothing is kept: the body is judged as it is written, and goes nowhere.
    writer_ = std::make_unique<MidiWrite>("/dev/null");
    return;
  }
  // A file that never has a name, where the system makes one, so that no
  // moment leaves anything behind; the writer opens it anew through /proc.
  fd_ = ::open(output.directory().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    name_ = "/proc/self/fd/" + std::to_string(fd_);
    writer_ = std::make_unique<MidiWrite>(name_.c_str());
    if (writer_->getf()) return;
    writer_.reset();
    ::close(fd_);
  }
  // Elsewhere a named temporary file, locked and unnamed again at once.
  fd_ = tempfile(output.directory(), name_);
  named_ = true;
  writer_ = std::make_unique<MidiWrite>(name_.c_str());
  const int e = errno;
  if (::unlink(name_.c_str()) == 0 || errno == ENOENT) named_ = false;
  if (!writer_->getf()) {
    errno = e;
    throw ConvertError(syserror("cannot open a temporary file in", output.directory()));
  }
}

TrackSpill::~TrackSpill() {
  writer_.reset();
  if (fd_ >= 0) ::close(fd_);
  if (named_) ::unlink(name_.c_str());
}

void TrackSpill::copyto(MidiWrite& into, std::uint64_t end) {
  // The body was written from position 0 without a chunk head: a writer
  // that is given no head() and no track() writes nothing but the events.
  output_.close(*writer_);
  into.track();
  std::vector<unsigned char> block(fd_ >= 0 ? 65536 : 0);
  for (off_t at = 0; fd_ >= 0;) {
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
