#include "pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "safeoutput.h"

namespace quavora {

// --- The outcome on the wire ---------------------------------------------------

namespace {

void putnumber(std::string& out, std::uint32_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

void putstring(std::string& out, const std::string& s) {
  putnumber(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

struct Wire {
  const std::string& bytes;
  std::size_t at = 0;
  bool number(std::uint32_t& n) {
    if (bytes.size() - at < sizeof n) return false;
    std::memcpy(&n, bytes.data() + at, sizeof n);
    at += sizeof n;
    return true;
  }
  bool string(std::string& s) {
    std::uint32_t n;
    if (!number(n) || bytes.size() - at < n) return false;
    s.assign(bytes, at, n);
    at += n;
    return true;
  }
};

}  // namespace

std::string packoutcome(const Outcome& o) {
  std::string out;
  putnumber(out, static_cast<std::uint32_t>(o.kind));
  putnumber(out, o.check ? 1 : 0);
  for (const std::string* s : {&o.file, &o.output, &o.caption, &o.text, &o.reason}) putstring(out, *s);
  putnumber(out, static_cast<std::uint32_t>(o.notes.size()));
  for (const std::string& note : o.notes) putstring(out, note);
  return out;
}

bool unpackoutcome(const std::string& bytes, Outcome& o) {
  Wire w{bytes};
  std::uint32_t kind, check, notes;
  if (!w.number(kind) || kind > Outcome::failed || !w.number(check) || check > 1) return false;
  o.kind = static_cast<Outcome::Kind>(kind);
  o.check = check != 0;
  for (std::string* s : {&o.file, &o.output, &o.caption, &o.text, &o.reason})
    if (!w.string(*s)) return false;
  if (!w.number(notes) || notes > bytes.size()) return false;
  o.notes.assign(notes, std::string());
  for (std::string& note : o.notes)
    if (!w.string(note)) return false;
  return w.at == bytes.size();
}

// --- The child --------------------------------------------------------------------

namespace {

const int stopsignals[] = {SIGINT, SIGTERM, SIGHUP};

// A message from a child: one byte of type, four of length, the payload.
constexpr char msgtemp = 'T';     // the path of a temporary file just made
constexpr char msgoutcome = 'O';  // the packed outcome

int childpipe = -1;

bool writeall(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void send(char type, const char* data, std::size_t len) {
  char head[1 + sizeof(std::uint32_t)];
  head[0] = type;
  const std::uint32_t n = static_cast<std::uint32_t>(len);
  std::memcpy(head + 1, &n, sizeof n);
  std::string msg(head, sizeof head);
  msg.append(data, len);
  writeall(childpipe, msg.data(), msg.size());
}

void sendtemp(const char* path) { send(msgtemp, path, std::strlen(path)); }

// A child asked to stop leaves no half file: only async-signal-safe calls.
void childstop(int sig) {
  removelivetemp();
  ::_exit(128 + sig);
}

[[noreturn]] void child(const PoolWork& work, std::size_t index, int fd, const sigset_t& mask) {
  childpipe = fd;
  struct sigaction sa = {};
  sa.sa_handler = childstop;
  sigemptyset(&sa.sa_mask);
  for (int sig : stopsignals) ::sigaction(sig, &sa, nullptr);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  tempcreated = sendtemp;
  try {
    const std::string packed = packoutcome(work.work(index));
    send(msgoutcome, packed.data(), packed.size());
  } catch (...) {
    ::_exit(70);  // the parent reports the file as failed
  }
  ::_exit(0);
}

// --- The parent ----------------------------------------------------------------------

volatile std::sig_atomic_t stopsignal = 0;
int wakeup[2] = {-1, -1};  // written by the handler, so that poll() returns

void parentstop(int sig) {
  if (stopsignal == 0) stopsignal = sig;
  const int saved = errno;
  const char c = 0;
  [[maybe_unused]] const ssize_t w = ::write(wakeup[1], &c, 1);
  errno = saved;
}

struct Child {
  pid_t pid;
  std::size_t index;
  int fd;
  std::string bytes;  // received, not yet taken apart
  std::string temp;   // the temporary file it made last
  bool hasoutcome = false;
  Outcome outcome;
};

// Takes the whole messages out of `c.bytes`.
void takemessages(Child& c) {
  std::size_t at = 0;
  const std::size_t head = 1 + sizeof(std::uint32_t);
  while (c.bytes.size() - at >= head) {
    std::uint32_t n;
    std::memcpy(&n, c.bytes.data() + at + 1, sizeof n);
    if (c.bytes.size() - at - head < n) break;
    const std::string payload = c.bytes.substr(at + head, n);
    if (c.bytes[at] == msgtemp) c.temp = payload;
    if (c.bytes[at] == msgoutcome) c.hasoutcome = unpackoutcome(payload, c.outcome);
    at += head + n;
  }
  c.bytes.erase(0, at);
}

// Reads what is there; false at the end of the child's output.
bool readchild(Child& c) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    c.bytes.append(buf, static_cast<std::size_t>(n));
    takemessages(c);
    return true;
  }
}

// Waits for the child's end and hands on its outcome; a child that was
// stopped before it finished is not reported. What the child could not
// remove itself is removed here.
void reap(Child& c, bool stopping, const PoolWork& work) {
  while (readchild(c)) {
  }
  ::close(c.fd);
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (c.hasoutcome) {
    work.done(c.index, std::move(c.outcome));
    return;
  }
  if (!c.temp.empty()) ::unlink(c.temp.c_str());
  if (stopping) return;
  Outcome lost;
  lost.kind = Outcome::failed;
  if (WIFSIGNALED(status))
    lost.reason = "the conversion ended abnormally: " + std::string(strsignal(WTERMSIG(status)));
  else
    lost.reason = "the conversion ended abnormally with status " + std::to_string(WEXITSTATUS(status));
  work.done(c.index, std::move(lost));
}

}  // namespace

int runpool(std::size_t count, int jobs, const std::vector<std::string>& keys, const PoolWork& work) {
  // Which earlier item each item waits for.
  std::vector<long> after(count, -1);
  std::unordered_map<std::string, std::size_t> last;
  for (std::size_t i = 0; i < count; ++i) {
    auto [it, fresh] = last.emplace(keys[i], i);
    if (!fresh) {
      after[i] = static_cast<long>(it->second);
      it->second = i;
    }
  }
  std::vector<bool> finished(count, false);

  stopsignal = 0;
  if (::pipe2(wakeup, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
  struct sigaction sa = {}, old[3];
  sa.sa_handler = parentstop;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigset_t stops, unblocked;
  sigemptyset(&stops);
  for (int i = 0; i < 3; ++i) {
    ::sigaction(stopsignals[i], &sa, &old[i]);
    sigaddset(&stops, stopsignals[i]);
  }

  std::vector<Child> running;
  std::size_t next = 0;
  for (;;) {
    while (!stopsignal && next < count && static_cast<int>(running.size()) < jobs &&
           (after[next] < 0 || finished[static_cast<std::size_t>(after[next])])) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) break;
      // Blocked across fork(), so that the child never runs the parent's handler.
      ::sigprocmask(SIG_BLOCK, &stops, &unblocked);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(fds[0]);
        ::close(wakeup[0]);
        ::close(wakeup[1]);
        for (const Child& c : running) ::close(c.fd);
        child(work, next, fds[1], unblocked);
      }
      ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
      ::close(fds[1]);
      if (pid < 0) {
        ::close(fds[0]);
        if (running.empty()) {  // nothing will free a process: this file cannot be done
          Outcome lost;
          lost.reason = "cannot start a process for the conversion: " + std::string(std::strerror(errno));
          finished[next] = true;
          work.done(next++, std::move(lost));
        }
        break;
      }
      running.push_back({pid, next, fds[0], {}, {}, false, {}});
      if (work.started) work.started(next);
      ++next;
    }
    if (stopsignal) break;
    if (running.empty() && next >= count) break;

    std::vector<pollfd> fds;
    for (const Child& c : running) fds.push_back({c.fd, POLLIN, 0});
    fds.push_back({wakeup[0], POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), 100);
    if (work.tick) work.tick();
    if (ready <= 0) continue;
    for (std::size_t i = running.size(); i-- > 0;) {
      if (!fds[i].revents) continue;
      if (readchild(running[i])) continue;
      Child c = std::move(running[i]);
      running.erase(running.begin() + static_cast<long>(i));
      finished[c.index] = true;
      reap(c, false, work);
    }
  }

  const int sig = stopsignal;
  if (sig) {
    for (const Child& c : running) ::kill(c.pid, SIGTERM);
    for (Child& c : running) reap(c, true, work);
    running.clear();
  }
  for (int i = 0; i < 3; ++i) ::sigaction(stopsignals[i], &old[i], nullptr);
  ::close(wakeup[0]);
  ::close(wakeup[1]);
  return sig;
}

}  // namespace quavora
