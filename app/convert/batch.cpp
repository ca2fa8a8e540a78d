#include "batch.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "walk.h"

namespace fs = std::filesystem;

namespace quavora {
namespace {

const char* const outputnames[] = {"FORMAT0", "FORMAT1"};

std::string title(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t filesize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// The place of `inner` below `outer` ("" for outer itself), or false when it
// is not below it. Both are canonical.
bool below(const fs::path& inner, const fs::path& outer, std::string& rel) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  fs::path r;
  for (; i != inner.end(); ++i) r /= *i;
  rel = r.string();
  return true;
}

// True when a file found at `subdir` lies in the output folder at `out`, a
// place below the walked folder.
bool inside(const std::string& subdir, const std::string& out) {
  return subdir == out || (subdir.size() > out.size() && subdir.compare(0, out.size(), out) == 0 &&
                           subdir[out.size()] == '/');
}

}  // namespace

bool makebatch(const std::vector<std::string>& args, bool recursive, const std::string& root, Batch& batch,
               std::string& error) {
  std::error_code ec;
  std::vector<fs::path> outputs;
  for (const char* name : outputnames) {
    const fs::path p = fs::weakly_canonical(fs::absolute(root, ec) / name, ec);
    if (!ec) outputs.push_back(p);
  }
  for (const std::string& arg : args) {
    struct stat st;
    if (::stat(arg.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      batch.items.push_back({arg, "", title(arg), filesize(arg)});
      continue;
    }
    if (!recursive) {
      error = arg + " is a folder; give -r to convert the MIDI files in it and below it";
      return false;
    }
    batch.walked = true;
    // The run's own output folders, where they lie inside this one.
    std::vector<std::string> skip;
    const fs::path top = fs::canonical(arg, ec);
    for (const fs::path& out : outputs) {
      std::string rel;
      // A folder given that is itself an output folder is converted as asked.
      if (!ec && below(out, top, rel) && !rel.empty()) skip.push_back(rel);
    }
    const std::size_t before = batch.items.size();
    for (Found& f : midifiles(arg, batch.problems)) {
      bool mine = false;
      for (const std::string& s : skip) mine = mine || inside(f.subdir, s);
      if (mine) continue;
      const std::string key = f.subdir.empty() ? title(f.path) : f.subdir + "/" + title(f.path);
      const std::int64_t size = filesize(f.path);
      batch.items.push_back({std::move(f.path), std::move(f.subdir), key, size});
    }
    if (batch.items.size() == before) batch.warnings.push_back(arg + ": no MIDI file in this folder or below it");
  }
  return true;
}

std::vector<std::string> outputdirs(const std::vector<Item>& items, const std::string& root) {
  std::set<std::string> subdirs;
  for (const Item& item : items) subdirs.insert(item.subdir);
  std::vector<std::string> dirs;
  for (const char* name : outputnames)
    for (const std::string& sub : subdirs) dirs.push_back(root + "/" + name + (sub.empty() ? "" : "/" + sub));
  return dirs;
}

}  // namespace quavora
