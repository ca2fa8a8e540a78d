// SPDX-License-Identifier: MIT
#include "convertjob.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "paths.h"

namespace convertjob {

// Runs conversions and holds their results against the bytes a case expects and against a Python
// script started through popen, whose exit status 0 means agreement. expectcarried() ties these
// together for one case, and shippedfiles() lists installed MIDI files with a shell pipeline.
int crosscheck(const std::string& what, const std::string& source, const std::string& output, std::string* report) {
  const std::string command = std::string(testpaths::python()) + " '" + testpaths::source("tests/tools/crosscheck.py") +
                              "' " + what + " '" + source + "' '" + output + "' 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = ::pclose(p);
  if (report) *report = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expectcarried(const CarriedCase& c, const char* sub, const char* what) {
  Job job;
  const quavora::Outcome o = job.convert(c.title, c.file);
  // ASSERT_EQ leaves the function on failure, so that nothing below looks at an output that was
  // not made.
  ASSERT_EQ(o.kind, quavora::Outcome::converted) << o.reason;
  EXPECT_EQ(o.output, job.root() + "/" + sub + "/" + c.title);
  EXPECT_TRUE(job.result(sub, c.title) == c.want) << "the output differs";
  EXPECT_EQ(o.notes, c.notes);
  std::string report;
  EXPECT_EQ(crosscheck(what, job.dir.file(c.title), o.output, &report), 0) << report;
}

std::vector<std::string> shippedfiles() {
  std::vector<std::string> files;
  std::FILE* p = ::popen(
      "find /usr/share/games/openttd/baseset/openmsx /usr/share/doc/mma/examples -iname '*.mid' 2>/dev/null | sort",
      "r");
  char line[4096];
  // Without a pipe the list stays empty, as it does for missing folders, whose find errors go to
  // /dev/null.
  while (p && std::fgets(line, sizeof line, p)) {
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    files.push_back(s);
  }
  if (p) ::pclose(p);
  return files;
}

}  // namespace convertjob
