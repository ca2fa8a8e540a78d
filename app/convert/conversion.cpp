// SPDX-License-Identifier: MIT
// The conversion as a value: its source, target and settings, run once; and
// the entry point of a program that hands over a file title.
#include <new>
#include <string>
#include <utility>

#include "convert.h"
#include "job.h"
#include "quavora.h"
#include "texts.h"

namespace quavora {

Source Source::file(std::string path) {
  Source s;
  s.path_ = std::move(path);
  return s;
}

// Keeps only the pointer, so the bytes must stay valid until the conversion has run; the name goes
// where file() puts its path.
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

// Shares path_ with tofile(), which stores a path there; kind_ tells the two apart.
Target Target::tostream(int fd, std::string name) {
  Target t;
  t.kind_ = stream;
  t.fd_ = fd;
  t.path_ = std::move(name);
  return t;
}

// Takes the target by value, so the caller's own stays a real one, and keeps its kind and place
// for the check to judge.
Target Target::check(Target like) {
  like.dry_ = true;
  return like;
}

Conversion::Conversion(Source source, Target target, Settings settings, Notifier* notifier)
    : source_(std::move(source)), target_(std::move(target)), settings_(settings), notifier_(notifier) {}

Outcome Conversion::run() {
  // Stands in for a null notifier; declared before the context, which refers to it, so that it is
  // destroyed after it.
  Notifier quiet;
  Context context(source_, target_, settings_, notifier_ ? *notifier_ : quiet);
  Outcome& o = context.outcome;
  try {
    runconversion(context);
  } catch (const std::bad_alloc&) {
    o.kind = Outcome::failed;
    o.reason = "not enough memory";
  } catch (const std::exception& e) {
    // A damaged file, a bad path, a full disk, and whatever else goes wrong,
    // fail this conversion, not the program.
    o.kind = Outcome::failed;
    o.reason = e.what();
  }
  // A file left alone or failed after work had begun may have results filled in; only the kind,
  // the reason and the like may reach the caller.
  if (o.kind != Outcome::converted) {
    o.output.clear();
    o.notes.clear();
    o.repairs.clear();
    o.data.clear();
  }
  // The outcome is a member reached by reference, so without the move it would be copied.
  return std::move(o);
}

Outcome convert(Source source, Target target, Settings settings, Notifier* notifier) {
  return Conversion(std::move(source), std::move(target), settings, notifier).run();
}

std::string oneline(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    // Where char is signed, bytes above 127 would compare as negative and be escaped; this way
    // UTF-8 text passes unchanged.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7F) {
      out += ch;
      continue;
    }
    static const char letters[] = "abtnvfr";  // \a (7) to \r (13)
    out += '\\';
    if (c >= 7 && c <= 13) {
      out += letters[c - 7];
    } else {
      // Three octal digits, zeros included: 0x1B gives \033 and 0x7F gives \177.
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    }
  }
  return out;
}

std::string describe(const Outcome& outcome) {
  const bool c = outcome.check;
  switch (outcome.kind) {
    case Outcome::converted:
      return oneline(outcome.file + (c ? ": would be converted: " : ": converted: ") +
                     (outcome.output.empty() ? std::string("in memory") : outcome.output));
    case Outcome::leftalone:
      return oneline(outcome.file + (c ? ": would be left alone: " : ": left alone: ") + outcome.reason);
    case Outcome::failed:
      break;
  }
  return oneline(outcome.file + (c ? ": would fail: " : ": failed: ") + outcome.reason);
}

// The one conversion of a program that hands over a file title.
const char* input = nullptr;
const char* dirname = nullptr;
const char* output = nullptr;

namespace {

// Own the characters, so the two pointers hold until the next Format1or0().
std::string titledir, titlepath;  // where dirname and output point

}  // namespace

void Format1or0() {
  const Outcome o = convert(Source::file(input ? input : ""), Target::infolder(rootdir(nullptr)));
  // Empty unless the file was converted, so both pointers are already null when a failure throws
  // below.
  titlepath = o.output;
  titledir = titlepath.substr(0, titlepath.rfind('/'));
  dirname = titlepath.empty() ? nullptr : titledir.c_str();
  output = titlepath.empty() ? nullptr : titlepath.c_str();
  if (o.kind == Outcome::failed) throw ConvertError(o.reason);
}

// Tries the failed conversion again as a check with repair on, and adds the hint only if that
// would succeed. Source and target are used a second time, so bytes in memory must still be there.
void hintrepair(Outcome& outcome, const Source& source, const Target& target, const Settings& settings,
                Notifier* notifier, const std::string& option) {
  if (outcome.kind != Outcome::failed || settings.repair || outcome.reason == "cancelled") return;
  // The check's progress is no part of the conversion the face shows.
  class Stopping : public Notifier {
   public:
    explicit Stopping(Notifier* inner) : inner_(inner) {}
    bool cancelled() override { return inner_ != nullptr && inner_->cancelled(); }

   private:
    Notifier* inner_;
  } stopping(notifier);
  Settings repairing = settings;
  repairing.repair = true;
  // A cancel during this check comes back as a failure, which leaves the first reason as it was.
  const Outcome checked = convert(source, Target::check(target), repairing, &stopping);
  if (checked.kind == Outcome::converted)
    outcome.reason = texts::withrepairhint(outcome.reason, option);
}

}  // namespace quavora
