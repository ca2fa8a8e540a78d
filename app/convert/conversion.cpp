// The conversion as a value: its source, target and settings, run once.
#include <mutex>
#include <utility>

#include "convert.h"
#include "job.h"
#include "quavora.h"

namespace quavora {

Source Source::file(std::string path) {
  Source s;
  s.path_ = std::move(path);
  return s;
}

Source Source::memory(const void* data, std::size_t size, std::string name) {
  Source s;
  s.path_ = std::move(name);
  s.data_ = static_cast<const unsigned char*>(data);
  s.size_ = size;
  s.memory_ = true;
  return s;
}

Target Target::infolder(std::string root, std::string subdir) {
  Target t;
  t.kind_ = folder;
  t.root_ = std::move(root);
  t.subdir_ = std::move(subdir);
  return t;
}

Target Target::tofile(std::string path) {
  Target t;
  t.kind_ = file;
  t.path_ = std::move(path);
  return t;
}

Target Target::inmemory() {
  Target t;
  t.kind_ = memory;
  return t;
}

Target Target::check(Target like) {
  like.dry_ = true;
  return like;
}

Conversion::Conversion(Source source, Target target, Settings settings, Notifier* notifier)
    : source_(std::move(source)), target_(std::move(target)), settings_(settings), notifier_(notifier) {}

Outcome Conversion::run() {
  // The conversions still keep their job state once per process.
  static std::mutex one;
  const std::lock_guard<std::mutex> lock(one);
  Notifier none;
  return runjob(source_, target_, settings_, notifier_ ? *notifier_ : none);
}

Outcome convert(Source source, Target target, Settings settings, Notifier* notifier) {
  return Conversion(std::move(source), std::move(target), settings, notifier).run();
}

std::string describe(const Outcome& outcome) {
  const bool c = outcome.check;
  switch (outcome.kind) {
    case Outcome::converted:
      return outcome.file + (c ? ": would be converted: " : ": converted: ") +
             (outcome.output.empty() ? std::string("in memory") : outcome.output);
    case Outcome::leftalone:
      return outcome.file + (c ? ": would be left alone: " : ": left alone: ") + outcome.reason;
    case Outcome::failed:
      break;
  }
  return outcome.file + (c ? ": would fail: " : ": failed: ") + outcome.reason;
}

}  // namespace quavora
