// SPDX-License-Identifier: MIT
#include "worker.h"

#include <QMetaObject>
#include <exception>
#include <new>

#include "midiassert.h"

namespace quavora {

// The notifier of a conversion in work, called on the worker's thread.
class Worker::Reporter : public Notifier {
 public:
  explicit Reporter(Worker& worker) : worker_(worker) {}

  // The outcome carries the notice; the window shows it once the conversion
  // has returned, on its own thread.
  void notice(const char*, const char*) override {}

  void progress(int percent) override {
    Worker* w = &worker_;
    QMetaObject::invokeMethod(w, [w, percent] { emit w->progress(percent); }, Qt::QueuedConnection);
  }

  bool cancelled() override { return worker_.cancelled_; }

 private:
  Worker& worker_;
};

Worker::Worker(Convert convert, QObject* parent) : QObject(parent), convert_(std::move(convert)) {}

Worker::~Worker() {
  cancel();
  if (thread_.joinable()) thread_.join();
}

void Worker::start(Job job) {
  MIDI_ASSERT(!busy());
  cancelled_ = false;
  thread_ = std::thread([this, job = std::move(job)] { run(job); });
}

void Worker::run(Job job) {
  Outcome outcome;
  Reporter reporter(*this);
  // Nothing may escape the thread; whatever is thrown fails the file.
  try {
    outcome = convert_(job, reporter);
  } catch (const std::bad_alloc&) {
    outcome = Outcome();
    outcome.reason = "not enough memory";
  } catch (const std::exception& e) {
    outcome = Outcome();
    outcome.reason = e.what();
  }
  if (outcome.file.empty()) outcome.file = job.path;
  outcome_ = std::move(outcome);
  // Posted to the worker itself: a worker destroyed meanwhile drops it.
  QMetaObject::invokeMethod(this, &Worker::collect, Qt::QueuedConnection);
}

void Worker::collect() {
  if (!thread_.joinable()) return;
  thread_.join();
  const Outcome outcome = std::move(outcome_);
  outcome_ = Outcome();
  emit finished(outcome);
}

}  // namespace quavora
