#include "cli.h"

#include <sys/wait.h>

#include <cstdio>

#include "paths.h"
#include "fixtures.h"

namespace clirun {

CliRun cli(const std::string& dir, const std::string& args, const std::string& env) {
  const std::string errfile = dir + "/.stderr";
  const std::string command = "cd '" + dir + "' && " + env + " '" + testpaths::binary("app/quavora-cli") + "' " +
                              args + " 2>'" + errfile + "' </dev/null";
  CliRun r;
  std::FILE* p = ::popen(command.c_str(), "r");
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes err = readfile(errfile);
  r.err.assign(err.begin(), err.end());
  return r;
}

}  // namespace clirun
