// Opens a plugin (plugin.cpp) with dlopen and prints what it counts in a
// file: loader PLUGIN FILE.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!plugin) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using Count = long (*)(const char*);
  const auto count = reinterpret_cast<Count>(dlsym(plugin, "plugincountnotes"));
  if (!count) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::printf("plugin %ld\n", count(argv[2]));
  dlclose(plugin);
  return 0;
}
