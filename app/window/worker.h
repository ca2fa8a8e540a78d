// SPDX-License-Identifier: MIT
// A conversion's own thread: the window hands each of its workers one file at
// a time, several workers at once, so that it keeps repainting, shows the
// progress and can stop every conversion in work.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "job.h"

namespace quavora {

// One file to convert and what its conversion depends on.
struct Job {
  std::string path;    // absolute
  std::string root;    // absolute
  std::string subdir;  // the folder below FORMAT0 or FORMAT1 the output goes to ("" for none)
  Settings settings;
};

// Converts one file at a time on a thread of its own. A conversion shares
// nothing with another, so any number of workers convert at once.
class Worker : public QObject {
  Q_OBJECT

 public:
  // Converts the file of `job` into FORMAT0 or FORMAT1 under its root with
  // its settings, reporting through `notifier`.
  using Convert = std::function<Outcome(const Job& job, Notifier& notifier)>;

  // `convert` runs on the worker's thread; other workers may run theirs
  // meanwhile.
  explicit Worker(Convert convert, QObject* parent = nullptr);
  // Stops the conversion in work, as cancel() does, and waits for its end.
  ~Worker() override;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts converting `job` on the worker's thread; only while not busy().
  void start(Job job);
  // Asks the conversion in work to stop: its notifier's cancelled() answers
  // true from now on, and it fails with "cancelled", leaving no output of its
  // own behind.
  void cancel() { cancelled_ = true; }
  // True from start() until finished() is emitted.
  bool busy() const { return thread_.joinable(); }

 signals:
  // How far the file in work has come, 0 to 100; arrives in the worker's
  // own thread (the window's), queued.
  void progress(int percent);
  // The conversion has ended and its thread is gone; `outcome` says how.
  void finished(const quavora::Outcome& outcome);

 private:
  class Reporter;
  void run(Job job);
  void collect();

  Convert convert_;
  std::thread thread_;
  std::atomic<bool> cancelled_{false};
  Outcome outcome_;  // written by the thread, read after it is joined
};

}  // namespace quavora
