// SPDX-License-Identifier: MIT
// Opens a plugin with dlopen and prints what its function FUNCTION
// (plugincountnotes of plugin.cpp when not given, pluginconvert of
// convertplugin.cpp) says of a file: loader PLUGIN FILE [FUNCTION].
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!plugin) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using Count = long (*)(const char*);
  const auto count = reinterpret_cast<Count>(dlsym(plugin, argc == 4 ? argv[3] : "plugincountnotes"));
  if (!count) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::printf("plugin %ld\n", count(argv[2]));
  dlclose(plugin);
  return 0;
}
