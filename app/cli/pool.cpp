// SPDX-License-Identifier: MIT
#include "pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <deque>
#include <thread>
#include <unordered_map>

#include "safeoutput.h"

namespace quavora {

// --- The outcome on the wire ---------------------------------------------------

namespace {

// A number as its bytes: both ends are one program on one machine.
template <typename T>
void put(std::string& out, T n) {
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

void putnumber(std::string& out, std::uint32_t n) { put(out, n); }

void putstring(std::string& out, const std::string& s) {
  putnumber(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

struct Wire {
  const std::string& bytes;
  std::size_t at = 0;
  template <typename T>
  bool number(T& n) {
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
  putnumber(out, static_cast<std::uint32_t>(o.change));
  for (const std::string* s : {&o.file, &o.output, &o.caption, &o.text, &o.reason}) putstring(out, *s);
  putnumber(out, static_cast<std::uint32_t>(o.notes.size()));
  for (const std::string& note : o.notes) putstring(out, note);
  putnumber(out, static_cast<std::uint32_t>(o.repairs.size()));
  for (const Outcome::Repair& r : o.repairs) {
    putstring(out, r.kind);
    put(out, static_cast<std::int32_t>(r.track));
    put(out, static_cast<std::int64_t>(r.offset));
    put(out, static_cast<std::int64_t>(r.count));
  }
  put(out, o.secondsbefore);
  put(out, o.secondsafter);
  putnumber(out, static_cast<std::uint32_t>(o.data.size()));
  out.append(reinterpret_cast<const char*>(o.data.data()), o.data.size());
  return out;
}

bool unpackoutcome(const std::string& bytes, Outcome& o) {
  Wire w{bytes};
  std::uint32_t kind, check, change, notes, repairs, data;
  if (!w.number(kind) || kind > Outcome::failed || !w.number(check) || check > 1) return false;
  if (!w.number(change) || change > Outcome::split) return false;
  o.kind = static_cast<Outcome::Kind>(kind);
  o.check = check != 0;
  o.change = static_cast<Outcome::Change>(change);
  for (std::string* s : {&o.file, &o.output, &o.caption, &o.text, &o.reason})
    if (!w.string(*s)) return false;
  if (!w.number(notes) || notes > bytes.size()) return false;
  o.notes.assign(notes, std::string());
  for (std::string& note : o.notes)
    if (!w.string(note)) return false;
  if (!w.number(repairs) || repairs > bytes.size()) return false;
  o.repairs.assign(repairs, Outcome::Repair());
  for (Outcome::Repair& r : o.repairs) {
    std::int32_t track;
    std::int64_t offset, count;
    if (!w.string(r.kind) || !w.number(track) || !w.number(offset) || !w.number(count)) return false;
    r.track = track;
    r.offset = static_cast<long>(offset);
    r.count = static_cast<long>(count);
  }
  if (!w.number(o.secondsbefore) || !w.number(o.secondsafter)) return false;
  if (!w.number(data) || bytes.size() - w.at != data) return false;
  o.data.assign(bytes.begin() + static_cast<long>(w.at), bytes.end());
  return true;
}

// --- The worker ------------------------------------------------------------------

namespace {

const int stopsignals[] = {SIGINT, SIGTERM, SIGHUP};
// How a conversion ends that throws past the pool.
constexpr int escaped = 70;

std::string endedwith(int status) {
  return "the conversion ended abnormally with status " + std::to_string(status);
}

// A message from a worker: one byte of type, four of length, the payload.
constexpr char msgtemp = 'T';     // the path of a temporary file just made
constexpr char msgoutcome = 'O';  // the packed outcome of the item in work
constexpr char msgprogress = 'P'; // how far the item in work has come: a byte, 0 to 100

int workerpipe = -1;
// A run of one item in this process (see runalone): whether one is in work,
// the pipe its conversion's progress goes to (-1 for nowhere), and the pipe
// to its guard (see Guard).
volatile std::sig_atomic_t alone = 0;  // read by the stop handler too
int alonepipe = -1;
int guardpipe = -1;
pid_t guardpid = -1;

// The temporary file of the output the worker is writing, for its signal
// handler. A fixed buffer, so that the handler reads it without allocating;
// its first byte is set last and cleared first, so that the handler sees
// either a whole path or none.
char livetemp[4096];

void forgetlive() {
  livetemp[0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Removes the worker's temporary file, if there is one. Uses only
// async-signal-safe calls, so that a signal handler may call it just before
// it ends the process: no half file is left.
void removelivetemp() {
  if (livetemp[0] != '\0') ::unlink(livetemp);
}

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

bool readall(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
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
  if (!writeall(workerpipe, msg.data(), msg.size())) {  // the parent is gone: so is the run
    removelivetemp();
    ::_exit(71);
  }
}

}  // namespace

void workertemporary(const char* path, bool created) {
  if (workerpipe < 0 && guardpipe < 0) return;
  if (!created) {
    forgetlive();
    return;
  }
  const std::size_t n = std::strlen(path);
  if (n < sizeof livetemp) {
    forgetlive();
    std::memcpy(livetemp + 1, path + 1, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    livetemp[0] = path[0];
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  if (workerpipe >= 0) {
    send(msgtemp, path, n);
    return;
  }
  const std::uint32_t len = static_cast<std::uint32_t>(n);
  std::string msg(reinterpret_cast<const char*>(&len), sizeof len);
  msg += path;
  writeall(guardpipe, msg.data(), msg.size());  // a guard that is gone guards nothing
}

void workerprogress(int percent) {
  if (alone) {
    const char p = static_cast<char>(std::clamp(percent, 0, 100));
    if (alonepipe >= 0) writeall(alonepipe, &p, 1);
    return;
  }
  if (workerpipe < 0) return;
  const char p = static_cast<char>(std::clamp(percent, 0, 100));
  send(msgprogress, &p, 1);
}

namespace {

// A worker asked to stop leaves no half file: only async-signal-safe calls.
void workerstop(int sig) {
  removelivetemp();
  ::_exit(128 + sig);
}

// Converts the items the parent sends, one at a time, until it closes the pipe.
[[noreturn]] void worker(const PoolWork& work, int jobs, int results, const sigset_t& mask, pid_t parent) {
  workerpipe = results;
  struct sigaction sa = {};
  sa.sa_handler = workerstop;
  sigemptyset(&sa.sa_mask);
  for (int sig : stopsignals) ::sigaction(sig, &sa, nullptr);
  // A parent that is gone shows as a failed write, not as a signal.
  sa.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &sa, nullptr);
  // A parent killed outright stops the worker as SIGTERM would.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(71);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  try {
    for (std::uint32_t index; readall(jobs, reinterpret_cast<char*>(&index), sizeof index);) {
      const std::string packed = packoutcome(work.work(index));
      send(msgoutcome, packed.data(), packed.size());
    }
  } catch (...) {
    ::_exit(escaped);  // the parent reports the item as failed
  }
  ::_exit(0);
}

// --- The parent ----------------------------------------------------------------------

volatile std::sig_atomic_t stopsignal = 0;
int wakeup[2] = {-1, -1};  // written by the handler, so that poll() returns

void parentstop(int sig) {
  // A conversion in this process that does not stop when asked is ended by
  // the next signal, and leaves no half file.
  if (stopsignal != 0 && alone) {
    removelivetemp();
    ::_exit(128 + sig);
  }
  if (stopsignal == 0) stopsignal = sig;
  const int saved = errno;
  const char c = 0;
  [[maybe_unused]] const ssize_t w = ::write(wakeup[1], &c, 1);
  errno = saved;
}

struct Worker {
  pid_t pid = -1;
  int jobs = -1;      // the parent writes item numbers here
  int results = -1;   // and reads the worker's messages here
  // The items handed to it: the first is in work, the next waits in the
  // pipe, so that the worker need not wait for the parent between two.
  std::deque<std::size_t> queue;
  std::string bytes;  // received, not yet taken apart
  std::string temp;   // the temporary file the item in work made last
};

class Pool {
 public:
  Pool(const PoolWork& work, std::vector<bool>& finished, std::deque<std::size_t>& again)
      : work_(work), finished_(finished), again_(again) {}

  // Starts a worker; false when no process can be made.
  bool start(const sigset_t& stops) {
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0) return false;
    if (::pipe2(up, O_CLOEXEC) != 0) {
      ::close(down[0]);
      ::close(down[1]);
      return false;
    }
    sigset_t unblocked;
    const pid_t parent = ::getpid();
    // Blocked across fork(), so that the worker never runs the parent's handler.
    ::sigprocmask(SIG_BLOCK, &stops, &unblocked);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(down[1]);
      ::close(up[0]);
      ::close(wakeup[0]);
      ::close(wakeup[1]);
      for (const Worker& w : workers_) {
        ::close(w.jobs);
        ::close(w.results);
      }
      worker(work_, down[0], up[1], unblocked, parent);
    }
    const int err = errno;
    ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    ::close(down[0]);
    ::close(up[1]);
    if (pid < 0) {
      ::close(down[1]);
      ::close(up[0]);
      errno = err;
      return false;
    }
    Worker w;
    w.pid = pid;
    w.jobs = down[1];
    w.results = up[0];
    workers_.push_back(std::move(w));
    return true;
  }

  std::vector<Worker>& workers() { return workers_; }

  // Hands item `index` to worker `w`; false when the worker is gone.
  bool give(Worker& w, std::size_t index) {
    const std::uint32_t n = static_cast<std::uint32_t>(index);
    w.queue.push_back(index);
    // A worker that died makes the write fail with EPIPE; the SIGPIPE it
    // raises is taken here, so that it ends the program only when the
    // report's own reader has gone, as it always did.
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::sigprocmask(SIG_BLOCK, &pipe, &old);
    const bool ok = writeall(w.jobs, reinterpret_cast<const char*>(&n), sizeof n);
    if (!ok && errno == EPIPE) {
      const timespec now = {0, 0};
      while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return ok;
  }

  // Reads what worker `i` sent; at its end, reaps it and reports the item it
  // had in work (unless `stopping`). Returns false when the worker is gone.
  bool read(std::size_t i, bool stopping) {
    Worker& w = workers_[i];
    char buf[4096];
    ssize_t n;
    do n = ::read(w.results, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    if (n > 0) {
      w.bytes.append(buf, static_cast<std::size_t>(n));
      takemessages(w);
      return true;
    }
    end(i, stopping);
    return false;
  }

  // Ends every worker: idle ones by closing their pipe, busy ones too when
  // `stop`, by a signal; waits for each and reports what they finished.
  void endall(bool stop) {
    for (Worker& w : workers_) {
      ::close(w.jobs);
      w.jobs = -1;
      if (stop && !w.queue.empty()) ::kill(w.pid, SIGTERM);
    }
    while (!workers_.empty())
      while (read(workers_.size() - 1, stop)) {
      }
  }

 private:
  // Takes the whole messages out of `w.bytes`.
  void takemessages(Worker& w) {
    std::size_t at = 0;
    const std::size_t head = 1 + sizeof(std::uint32_t);
    while (w.bytes.size() - at >= head) {
      std::uint32_t n;
      std::memcpy(&n, w.bytes.data() + at + 1, sizeof n);
      if (w.bytes.size() - at - head < n) break;
      const std::string payload = w.bytes.substr(at + head, n);
      const char type = w.bytes[at];
      at += head + n;
      if (type == msgtemp) w.temp = payload;
      if (type == msgprogress && payload.size() == 1 && !w.queue.empty() && work_.progress)
        work_.progress(w.queue.front(), static_cast<unsigned char>(payload[0]));
      if (type == msgoutcome && !w.queue.empty()) {
        Outcome o;
        if (!unpackoutcome(payload, o)) {
          o = Outcome();
          o.reason = "the conversion's report was damaged on its way";
        }
        const std::size_t index = w.queue.front();
        w.queue.pop_front();
        w.temp.clear();
        finished_[index] = true;
        work_.done(index, std::move(o));
        if (!w.queue.empty() && work_.started) work_.started(w.queue.front());  // the one waiting begins
      }
    }
    w.bytes.erase(0, at);
  }

  // Reaps worker `i`; the item it had in work fails (or, when stopping, is
  // not done), and the temporary file it could not remove is removed here.
  // The items it had not begun go to another worker.
  void end(std::size_t i, bool stopping) {
    Worker w = std::move(workers_[i]);
    workers_.erase(workers_.begin() + static_cast<long>(i));
    if (w.jobs >= 0) ::close(w.jobs);
    ::close(w.results);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (w.queue.empty()) return;
    if (!w.temp.empty()) removeifstale(w.temp);  // made or only named when the worker ended
    const std::size_t index = w.queue.front();
    again_.insert(again_.begin(), w.queue.begin() + 1, w.queue.end());
    // A stop sent to the whole process group (Ctrl-C) can end a worker
    // before the parent's own handler has run: the run stops, and the file
    // is not done rather than failed.
    if (!stopping && WIFEXITED(status))
      for (int sig : stopsignals)
        if (WEXITSTATUS(status) == 128 + sig) {
          if (stopsignal == 0) stopsignal = sig;
          stopping = true;
        }
    if (stopping) return;
    finished_[index] = true;
    Outcome lost;
    if (WIFSIGNALED(status))
      lost.reason = "the conversion ended abnormally: " + std::string(strsignal(WTERMSIG(status)));
    else
      lost.reason = endedwith(WEXITSTATUS(status));
    work_.done(index, std::move(lost));
  }

  const PoolWork& work_;
  std::vector<bool>& finished_;
  std::deque<std::size_t>& again_;
  std::vector<Worker> workers_;
};

// The guard of a conversion in this process: a small process that outlives
// it and removes its temporary file should the program be killed outright,
// by a signal no handler sees, as the parent does for a worker that dies.
// It only waits: the program tells it each temporary file just before it is
// made, and when the program's end closes the pipe, it removes the last one
// unless a live writer holds it (after a normal end there is none).
class Guard {
 public:
  explicit Guard(const sigset_t& stops) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;  // no guard: the conversion still runs
    // Blocked across fork(), so that the guard never runs the program's handler.
    sigset_t unblocked;
    ::sigprocmask(SIG_BLOCK, &stops, &unblocked);
    const pid_t program = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) watch(p[0], unblocked, program);
    ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    ::close(p[0]);
    if (pid < 0) {
      ::close(p[1]);
      return;
    }
    guardpipe = p[1];
    guardpid = pid;
  }
  ~Guard() {
    if (guardpipe < 0) return;
    forgetlive();
    ::close(guardpipe);  // it ends by itself, unwaited for: the program's end reaps it
    guardpipe = -1;
    guardpid = -1;
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  [[noreturn]] static void watch(int from, const sigset_t& mask, pid_t program) {
    // Holds none of the program's files, so that a reader of its output
    // sees the end when the program ends; a stop sent to the whole group is
    // the program's to take.
    if (from > 0) ::close_range(0, static_cast<unsigned>(from) - 1, 0);
    ::close_range(static_cast<unsigned>(from) + 1, ~0u, 0);
    for (int sig : stopsignals) ::signal(sig, SIG_IGN);
    // The program's end is told by a signal, which waits blocked.
    sigset_t death = mask;
    sigaddset(&death, SIGUSR1);
    ::sigprocmask(SIG_SETMASK, &death, nullptr);
    sigemptyset(&death);
    sigaddset(&death, SIGUSR1);
    ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
    std::string last;
    for (std::uint32_t n; readall(from, reinterpret_cast<char*>(&n), sizeof n);) {
      last.assign(n, '\0');
      if (n > 0 && !readall(from, &last[0], n)) break;
    }
    // The pipe closes with the program's first files, its temporary file's
    // lock may go only with the last: the program is gone once it is no
    // longer the parent.
    while (::getppid() == program) {
      const timespec wait = {0, 100 * 1000 * 1000};
      ::sigtimedwait(&death, nullptr, &wait);
    }
    if (!last.empty()) removeifstale(last);
    ::_exit(0);
  }
};

// Runs the one item of a run in this process, where the stop signals'
// handlers (of `stops`) are set, while a thread of its own does what this
// one does while workers convert: it draws the progress, also of a
// conversion held or slow (without progress and tick to call, there is no
// such thread).
void runalone(const PoolWork& work, const sigset_t& stops) {
  constexpr char end = 127;  // after the percentages 0 to 100: the conversion is over
  const bool drawing = work.progress || work.tick;
  int events[2] = {-1, -1};
  if (drawing && ::pipe2(events, O_CLOEXEC) != 0) {
    Outcome lost;
    lost.reason = "cannot start the conversion: " + std::string(std::strerror(errno));
    work.done(0, std::move(lost));
    return;
  }
  if (work.started) work.started(0);
  Guard guard(stops);
  std::thread drawer;
  if (drawing) {
    // The stop signals come to this thread, the conversion's, only.
    sigset_t unblocked;
    ::pthread_sigmask(SIG_BLOCK, &stops, &unblocked);
    drawer = std::thread([&] {
      for (bool over = false; !over;) {
        pollfd p = {events[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
          char buf[256];
          const ssize_t n = ::read(events[0], buf, sizeof buf);
          for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == end)
              over = true;
            else if (work.progress)
              work.progress(0, buf[i]);
          }
          if (n == 0) over = true;
        }
        if (work.tick) work.tick();
      }
    });
    ::pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
  }
  alone = 1;
  alonepipe = events[1];
  Outcome o;
  try {
    o = work.work(0);
  } catch (...) {
    o = Outcome();
    o.reason = endedwith(escaped);
  }
  alone = 0;
  alonepipe = -1;
  if (drawing) {
    writeall(events[1], &end, 1);
    drawer.join();
    ::close(events[0]);
    ::close(events[1]);
  }
  // Stopped before its end, the item is not done (its temporary file is gone with the conversion).
  if (stopsignal != 0 && o.kind == Outcome::failed) return;
  work.done(0, std::move(o));
}

}  // namespace

bool stopasked() { return alone && stopsignal != 0; }

pid_t answering() {
  if (workerpipe >= 0) return ::getpid();
  return alone ? guardpid : -1;
}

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
  sigset_t stops;
  sigemptyset(&stops);
  for (int i = 0; i < 3; ++i) {
    ::sigaction(stopsignals[i], &sa, &old[i]);
    sigaddset(&stops, stopsignals[i]);
  }

  if (count == 1) {
    runalone(work, stops);
    for (int i = 0; i < 3; ++i) ::sigaction(stopsignals[i], &old[i], nullptr);
    ::close(wakeup[0]);
    ::close(wakeup[1]);
    return stopsignal;
  }

  std::deque<std::size_t> again;  // items of a worker that died before it began them
  Pool pool(work, finished, again);
  std::vector<Worker>& workers = pool.workers();
  const std::size_t most = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, jobs)), count);
  std::size_t next = 0;
  for (;;) {
    // Hands out items in order: first one to each worker (starting workers
    // as needed), then a second one to wait behind it.
    while (!stopsignal && (!again.empty() || next < count)) {
      const std::size_t item = again.empty() ? next : again.front();
      if (after[item] >= 0 && !finished[static_cast<std::size_t>(after[item])]) break;
      Worker* to = nullptr;
      for (Worker& w : workers)
        if (!to || w.queue.size() < to->queue.size()) to = &w;
      if ((!to || !to->queue.empty()) && workers.size() < most && pool.start(stops)) to = &workers.back();
      if (to && to->queue.size() >= 2) break;
      if (again.empty())
        ++next;
      else
        again.pop_front();
      if (!to) {  // no process can be made, and none will free up
        Outcome lost;
        lost.reason = "cannot start a process for the conversion: " + std::string(std::strerror(errno));
        finished[item] = true;
        work.done(item, std::move(lost));
        continue;
      }
      if (work.started && to->queue.empty()) work.started(item);
      pool.give(*to, item);  // a worker that is gone is reaped below, its item failed
    }
    if (stopsignal) break;
    bool busy = false;
    for (const Worker& w : workers) busy = busy || !w.queue.empty();
    if (!busy && again.empty() && next >= count) break;

    std::vector<pollfd> fds;
    for (const Worker& w : workers) fds.push_back({w.results, POLLIN, 0});
    fds.push_back({wakeup[0], POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), 100);
    if (work.tick) work.tick();
    if (ready <= 0) continue;
    for (std::size_t i = workers.size(); i-- > 0;)
      if (fds[i].revents) pool.read(i, false);
  }

  const int sig = stopsignal;
  pool.endall(sig != 0);
  for (int i = 0; i < 3; ++i) ::sigaction(stopsignals[i], &old[i], nullptr);
  ::close(wakeup[0]);
  ::close(wakeup[1]);
  return sig;
}

}  // namespace quavora
