// Running one conversion in a scratch directory, as a face of the
// application would.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "job.h"
#include "smf.h"

namespace convertjob {

// Keeps the notices it is shown.
class RecordingNotifier : public quavora::Notifier {
 public:
  void notice(const char* caption, const char* text) override { notices.emplace_back(caption, text); }
  std::vector<std::pair<std::string, std::string>> notices;
};

// A scratch directory with the input files in it and the output root below it.
struct Job {
  smf::TempDir dir;
  RecordingNotifier notifier;

  std::string root() const { return dir / "root"; }
  // Writes `bytes` as `name` and converts it.
  quavora::Outcome convert(const std::string& name, const smf::Bytes& bytes) {
    smf::writefile(dir / name, bytes);
    return convert(name);
  }
  // Converts the file `name` of the scratch directory.
  quavora::Outcome convert(const std::string& name) {
    return quavora::convertfile(dir / name, root(), notifier);
  }
  smf::Bytes result(const std::string& sub, const std::string& name) const {
    return smf::readfile(root() + "/" + sub + "/" + name);
  }
};

// Runs the independent mido check `crosscheck.py what source output`; returns
// its exit status and, in `report`, what it printed.
int crosscheck(const std::string& what, const std::string& source, const std::string& output,
               std::string* report = nullptr);

// Every MIDI file shipped by Debian's openttd-openmsx and mma, sorted; empty
// when neither package is installed.
std::vector<std::string> shippedfiles();

}  // namespace convertjob
