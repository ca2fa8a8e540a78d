#include "batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "convert.h"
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

// The output folder a file's header sends it to: FORMAT0 for format 1 (also
// inside an RMID wrapper), FORMAT1 for format 0; null for a file that no
// conversion writes (another format, not a MIDI file, unreadable).
const char* direction(const std::string& path) {
  unsigned char b[32];
  // Without waiting for a writer to a pipe, and reading only a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, b, sizeof b);
  ::close(fd);
  if (got < 0) return nullptr;
  const std::size_t n = static_cast<std::size_t>(got);
  std::size_t at = 0;
  if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "RMID", 4) == 0 &&
      std::memcmp(b + 12, "data", 4) == 0)
    at = 20;
  if (n < at + 10 || std::memcmp(b + at, "MThd", 4) != 0) return nullptr;
  const unsigned format = static_cast<unsigned>(b[at + 8]) << 8 | b[at + 9];
  return format == 1 ? outputnames[0] : format == 0 ? outputnames[1] : nullptr;
}

// Leaves out each item whose file an earlier item names already (by another
// path, or a link): it is converted and counted once.
void dropnamedtwice(std::vector<Item>& items) {
  std::set<std::pair<dev_t, ino_t>> files;
  std::set<std::string> paths;  // what does not exist is the same by its name only
  std::vector<Item> kept;
  for (Item& item : items) {
    struct stat st;
    const bool fresh = item.clash.empty() && ::stat(item.path.c_str(), &st) == 0
                           ? files.emplace(st.st_dev, st.st_ino).second
                           : paths.insert(item.path).second;
    if (fresh) kept.push_back(std::move(item));
  }
  items = std::move(kept);
}

// The name a folder's outputs go below when several are given: its own
// ("Music" for Music/ or /home/u/Music), that of the folder it names for "."
// and "..".
std::string ownname(const std::string& arg) {
  fs::path name = fs::path(arg).lexically_normal().filename();
  if (name.empty() || name == "." || name == "..") {
    std::error_code ec;
    name = fs::canonical(arg, ec).filename();
  }
  return name.string();
}

// Marks every item that would write the output of an earlier one.
void findclashes(std::vector<Item>& items, const std::string& root) {
  std::error_code ec;
  const std::string absroot = root[0] == '/' ? root : fs::absolute(root, ec).string();
  struct Writer {
    std::string path;
    dev_t dev;
    ino_t ino;
  };
  std::map<std::string, Writer> outputs;  // output path: the item that writes it
  for (Item& item : items) {
    const char* dir = direction(item.path);
    if (!dir) continue;
    struct stat st = {};
    ::stat(item.path.c_str(), &st);
    const std::string output = absroot + "/" + dir + "/" + item.key;
    auto [it, fresh] = outputs.emplace(output, Writer{item.path, st.st_dev, st.st_ino});
    // The same file named twice writes the same bytes twice: no loss.
    if (!fresh && !(it->second.dev == st.st_dev && it->second.ino == st.st_ino))
      item.clash = "same output as " + it->second.path + ": " + output;
  }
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
  std::vector<bool> folder(args.size());
  std::size_t folders = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    struct stat st;
    folder[i] = ::stat(args[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    folders += folder[i] ? 1 : 0;
  }
  const std::string folderhint = std::string(isfolder) + "; give -r to convert what is inside";
  if (!recursive && folders == args.size() && !args.empty()) {
    error = args[0] + ": " + folderhint;
    return false;
  }
  // One folder keeps its outputs at the top; of several, each has its own.
  const bool named = args.size() > 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!folder[i] || !recursive) {
      // A folder among files costs only itself.
      batch.items.push_back({arg, "", title(arg), filesize(arg), folder[i] ? folderhint : ""});
      continue;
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
    const std::size_t problems = batch.problems.size();
    const std::string prefix = named ? ownname(arg) : std::string();
    std::set<std::string> skipped;
    for (Found& f : midifiles(arg, batch.problems, &batch.skipped)) {
      const std::string* mine = nullptr;
      for (const std::string& s : skip)
        if (inside(f.subdir, s)) mine = &s;
      if (mine) {
        skipped.insert(*mine);
        continue;
      }
      std::string subdir = prefix.empty() ? f.subdir : f.subdir.empty() ? prefix : prefix + "/" + f.subdir;
      const std::string key = subdir.empty() ? title(f.path) : subdir + "/" + title(f.path);
      const std::int64_t size = filesize(f.path);
      batch.items.push_back({std::move(f.path), std::move(subdir), key, size, ""});
    }
    batch.unreadable += static_cast<std::int64_t>(batch.problems.size() - problems);
    if (!skipped.empty()) {
      std::string list;
      for (const std::string& s : skipped) list += (list.empty() ? "" : " and ") + s + "/";
      batch.warnings.push_back(arg + ": skipped the output folder" + (skipped.size() > 1 ? "s " : " ") + list +
                               " inside the folder walked");
    } else if (batch.items.size() == before && batch.problems.size() == problems) {
      batch.warnings.push_back(arg + ": no MIDI file in this folder or below it");
    }
  }
  dropnamedtwice(batch.items);
  findclashes(batch.items, root);
  return true;
}

std::string skippedtext(const std::vector<Skipped>& skipped) {
  std::vector<std::pair<std::string, std::int64_t>> kinds;
  for (const Skipped& s : skipped) {
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == s.kind; });
    if (it == kinds.end())
      kinds.emplace_back(s.kind, 1);
    else
      ++it->second;
  }
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    text += i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ";
    text += std::to_string(kinds[i].second) + " " + kinds[i].first + (kinds[i].second == 1 ? "" : "s");
  }
  return text;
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
