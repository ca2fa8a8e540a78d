#include "safeoutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "job.h"
#include "midiwrite.h"

namespace quavora {
std::string syserror(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

namespace {

bool samefile(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int tempfile(const std::string& dir, std::string& path) {
  // A short fixed pattern, so that names of any length fit.
  std::string pattern = dir + "/.quavora-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw ConvertError(syserror("cannot create a file in", dir));
  path = pattern;
  return fd;
}

SafeOutput::SafeOutput(std::string final, const char* source) : final_(std::move(final)) {
  const std::size_t slash = final_.rfind('/');
  dir_ = slash == std::string::npos ? "." : final_.substr(0, slash == 0 ? 1 : slash);
  if (source && samefile(source, final_.c_str()))
    throw ConvertError("the output " + final_ + " would replace the input file itself; write it elsewhere");
  std::string path;
  const int fd = tempfile(dir_, path);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);  // mkstemp makes the file private; the output is an ordinary file
  ::close(fd);
  temp_ = path;
}

SafeOutput::~SafeOutput() {
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void SafeOutput::close(MidiWrite& writer) const {
  const bool exact = writer.exact();
  const bool written = writer.close();
  const int errnum = writer.errnum();
  if (!exact)
    throw ConvertError("the output cannot hold the input exactly: a pause between two events is longer than a "
                       "MIDI file can store");
  if (!written)
    throw ConvertError("cannot write " + final_ + ": " +
                       (errnum != 0 ? std::strerror(errnum) : "the disk is full or refused the data"));
}

void SafeOutput::commit(std::unique_ptr<MidiWrite>& writer) {
  close(*writer);
  writer.reset();
  if (::rename(temp_.c_str(), final_.c_str()) != 0) throw ConvertError(syserror("cannot replace", final_));
  committed_ = true;
}

}  // namespace quavora
