// SPDX-License-Identifier: MIT
#include "safeoutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "job.h"
#include "midiwrite.h"
#include "platform.h"
#include "quavora.h"

namespace quavora {
std::string syserror(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string tempdir() {
  const char* env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}

const char* filekind(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

namespace {

const char tempprefix[] = ".quavora-";
constexpr std::size_t tempsuffix = 6;  // the XXXXXX of mkstemp

bool samefile(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The folder of `path` ("." for a bare name, "/" at the top).
std::string folderof(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The file `path` names once each symbolic link in its last part is
// followed, also one whose target does not exist yet: where an output is
// renamed into place so that the link itself stays.
std::string linktarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {  // a loop has failed stat() before
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) break;
    to.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  return path;
}

bool istempname(const char* name) {
  return std::strncmp(name, tempprefix, sizeof tempprefix - 1) == 0 &&
         std::strlen(name) == sizeof tempprefix - 1 + tempsuffix;
}

}  // namespace

int tempfile(const std::string& dir, std::string& path) {
  std::string pattern = dir + "/" + tempprefix + std::string(tempsuffix, 'X');
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw ConvertError(syserror("cannot create a file in", dir));
  lockinwork(fd);  // in work, for removestale() of another run
  path = pattern;
  return fd;
}

namespace {

bool unlinkstale(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A writer that is still at work holds its lock; a killed one's lock went with it.
  const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockstale(fd) &&
                       ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

// Fills the XXXXXX at the end of `pattern` with letters and digits drawn at random.
void randomname(char* pattern, std::size_t len) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[tempsuffix];
  if (!randombytes(bytes, sizeof bytes)) {
    // Without the kernel's generator: the process and the clock still make
    // names that differ; a clash only means another try.
    static std::atomic<unsigned long> counter{0};
    unsigned long x = static_cast<unsigned long>(::getpid()) * 2654435761u ^ static_cast<unsigned long>(std::time(nullptr)) ^ ++counter * 40503u;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(x);
      x = x * 6364136223846793005ul + 1442695040888963407ul;
    }
  }
  for (std::size_t i = 0; i < tempsuffix; ++i) pattern[len - tempsuffix + i] = letters[bytes[i] % (sizeof letters - 1)];
}

}  // namespace

void removeifstale(const std::string& path) { unlinkstale(path); }

int removestale(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(d))
    if (istempname(e->d_name) && unlinkstale(dir + "/" + e->d_name)) ++removed;
  ::closedir(d);
  return removed;
}

void SafeOutput::place() {
  struct stat st;
  if (::stat(final_.c_str(), &st) == 0) {
    // Following a link, as the final rename will.
    if (S_ISDIR(st.st_mode)) throw ConvertError("the output " + final_ + " is a folder, not a file name");
    if (!S_ISREG(st.st_mode))
      throw ConvertError(final_ + ": not a regular file (" + filekind(st.st_mode) + ")");
    mode_ = static_cast<int>(st.st_mode & 0777);
  } else if (errno != ENOENT) {
    throw ConvertError(syserror("cannot write", final_));
  }
  real_ = linktarget(final_);
  dir_ = folderof(real_);
  // A check's folder may still be made, which its caller has checked.
  if (!dry_ && !isdir(dir_)) throw ConvertError("no such folder: " + dir_);
}

SafeOutput::SafeOutput(std::string final, const char* source, bool dry, Notifier* notifier)
    : final_(std::move(final)), notifier_(notifier), dry_(dry) {
  place();
  const std::string& dir = dir_;
  if (source && samefile(source, final_.c_str()))
    throw ConvertError("the output " + final_ + " would replace the input file itself; write it elsewhere");
  if (dry_) {
    // A folder still to be made takes files if its parent does, which the
    // caller has checked.
    if (::access(dir.c_str(), W_OK | X_OK) != 0 && errno != ENOENT)
      throw ConvertError(syserror("cannot create a file in", dir));
    temp_ = "/dev/null";
    return;
  }
  // A short fixed pattern, so that names of any length fit.
  std::string name = dir + "/" + tempprefix + std::string(tempsuffix, 'X');
  // The name is drawn and told before the file is made, so that whoever is
  // told can remove it after a death at any moment. The file is made as an
  // ordinary one, the kernel's umask applied (not private, as mkstemp would).
  for (int tries = 0;; ++tries) {
    randomname(name.data(), name.size());
    if (notifier_) notifier_->temporary(name.c_str(), true);
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST || tries == 100) break;
  }
  if (fd_ < 0) {
    const int err = errno;
    if (notifier_) notifier_->temporary(name.c_str(), false);
    errno = err;
    throw ConvertError(syserror("cannot create a file in", dir));
  }
  lockinwork(fd_);  // marks the file as in work for removestale() of another run
  temp_ = std::move(name);
  named_ = true;
}

SafeOutput::SafeOutput(Memory memory, bool dry) : dir_(std::move(memory.dir)), dry_(dry), memory_(true) {
  if (dry_) {
    temp_ = "/dev/null";
    return;
  }
  fd_ = memoryfile();
  if (fd_ >= 0) {
    temp_ = fdpath(fd_);
    return;
  }
  fd_ = tempfile(dir_, temp_);
  named_ = true;
}

SafeOutput::SafeOutput(Stream stream, bool dry) : SafeOutput(Memory{std::move(stream.dir)}, dry) {
  sink_ = stream.fd;
  sinkname_ = std::move(stream.name);
}

SafeOutput::~SafeOutput() {
  if (named_ && !committed_) {
    ::unlink(temp_.c_str());
    // Only after the file is gone: a signal in between finds nothing to remove.
    gone();
  }
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<MidiWrite> SafeOutput::writer() const {
  return fd_ >= 0 ? std::make_unique<MidiWrite>(temppath(), fd_) : std::make_unique<MidiWrite>(temppath());
}

void SafeOutput::gone() {
  if (notifier_) notifier_->temporary(temp_.c_str(), false);
}

void SafeOutput::close(MidiWrite& writer) const {
  const bool exact = writer.exact();
  const bool written = writer.close();
  const int errnum = writer.errnum();
  if (!exact)
    throw ConvertError("the output cannot hold the input exactly: a pause between two events is longer than a "
                       "MIDI file can store");
  if (!written)
    throw ConvertError("cannot write " + name() + ": " +
                       (errnum != 0 ? std::strerror(errnum) : "the disk is full or refused the data"));
}

void SafeOutput::readback() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) throw ConvertError(syserror("cannot read back", temp_));
  bytes_.resize(static_cast<std::size_t>(st.st_size));
  for (std::size_t at = 0; at < bytes_.size();) {
    const ssize_t got = ::pread(fd_, bytes_.data() + at, bytes_.size() - at, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw ConvertError(syserror("cannot read back", temp_));
    at += static_cast<std::size_t>(got);
  }
}

void SafeOutput::sendback() {
  char buf[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd_, buf, sizeof buf, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ConvertError(syserror("cannot read back", temp_));
    if (got == 0) return;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(sink_, buf + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw ConvertError(std::string("cannot write ") + sinkname_ + ": " + std::strerror(errno));
      put += n;
    }
    at += got;
  }
}

void SafeOutput::commit(std::unique_ptr<MidiWrite>& writer) {
  close(*writer);
  writer.reset();
  if (dry_) return;
  if (memory_) {
    if (sink_ >= 0)
      sendback();
    else
      readback();
    return;
  }
  // The new file takes the place of the old one with its permissions; set on
  // the descriptor, so the file that is renamed is the one changed.
  if (mode_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0)
    throw ConvertError(syserror("cannot set the permissions of", temp_));
  if (::rename(temp_.c_str(), real_.c_str()) != 0) throw ConvertError(syserror("cannot replace", final_));
  committed_ = true;
  gone();
}

}  // namespace quavora
