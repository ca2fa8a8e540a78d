// The conversions' own thread: the window hands it one file at a time, so
// that it keeps repainting, shows the progress and can stop a conversion.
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

// Converts one file at a time on a thread of its own. Every worker takes one
// process-wide lock for each conversion, so that the window's conversions
// come one after another, whatever the number of windows.
class Worker : public QObject {
  Q_OBJECT

 public:
  // Converts the file of `job` into FORMAT0 or FORMAT1 under its root with
  // its settings, reporting through `notifier`.
  using Convert = std::function<Outcome(const Job& job, Notifier& notifier)>;

  // `convert` runs on the worker's thread, never two at a time.
  explicit Worker(Convert convert, QObject* parent = nullptr);
  // Stops the conversion in work, as cancel() does, and waits for its end.
  ~Worker() override;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts converting `job` on the worker's thread; only while not busy().
  void start(Job job);
  // Asks the conversion in work to stop: it fails with "cancelled" and
  // leaves no output of its own behind.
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
