// SPDX-License-Identifier: MIT
// Running one conversion in a scratch directory, as a face of the
// application would.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "job.h"
#include "fixtures.h"

namespace convertjob {

// Keeps the notices it is shown.
class RecordingNotifier : public quavora::Notifier {
 public:
  void notice(const char* caption, const char* text) override { notices.emplace_back(caption, text); }
  std::vector<std::pair<std::string, std::string>> notices;
};

// A scratch directory with the input files in it and the output root below it.
struct Job {
  TempDir dir;
  RecordingNotifier notifier;
  quavora::Settings settings;  // of every conversion of the job

  std::string root() const { return dir.file("root"); }
  // Writes `bytes` as `name` and converts it.
  quavora::Outcome convert(const std::string& name, const Bytes& bytes) {
    writefile(dir.file(name), bytes);
    return convert(name);
  }
  // Converts the file `name` of the scratch directory.
  quavora::Outcome convert(const std::string& name) {
    return quavora::convert(quavora::Source::file(dir.file(name)), quavora::Target::infolder(root()), settings, &notifier);
  }
  Bytes result(const std::string& sub, const std::string& name) const {
    return readfile(root() + "/" + sub + "/" + name);
  }
};

// Runs the independent mido check `crosscheck.py what source output`; returns
// its exit status and, in `report`, what it printed.
int crosscheck(const std::string& what, const std::string& source, const std::string& output,
               std::string* report = nullptr);

// A valid file and what its conversion must give: the whole output and the
// report lines.
struct CarriedCase {
  const char* name;
  const char* title;  // the file's name
  Bytes file;
  Bytes want;
  std::vector<std::string> notes;
  friend void PrintTo(const CarriedCase& c, std::ostream* os) { *os << c.name; }
};

// Converts `c` in a fresh job and checks that it lands in `sub` (FORMAT0 or
// FORMAT1) under its own name, byte for byte, with its report lines, and that
// the independent check `what` ("merge" or "split") agrees.
void expectcarried(const CarriedCase& c, const char* sub, const char* what);

// Every MIDI file shipped by Debian's openttd-openmsx and mma, sorted; empty
// when neither package is installed.
std::vector<std::string> shippedfiles();

}  // namespace convertjob
