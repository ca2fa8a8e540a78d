// SPDX-License-Identifier: MIT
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

// The first bytes of a file and what the system knows of it, from one open
// (a run over a large collection reads every header, so it is kept to four
// calls a file). A pipe or a device is not read: opened without waiting for
// a writer, it gives only what fstat says.
struct Head {
  unsigned char bytes[32];
  std::size_t n = 0;
  struct stat st = {};
  bool read = false;
};

Head readhead(const std::string& path) {
  Head h;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return h;
  if (::fstat(fd, &h.st) == 0 && S_ISREG(h.st.st_mode)) {
    const ssize_t n = ::read(fd, h.bytes, sizeof h.bytes);
    h.n = n > 0 ? static_cast<std::size_t>(n) : 0;
    h.read = true;
  }
  ::close(fd);
  return h;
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

// Gives every item its size and output folder, and marks every item that
// would write the output of an earlier one.
void findclashes(std::vector<Item>& items, const std::string& root, Direction to) {
  std::error_code ec;
  const std::string absroot = root[0] == '/' ? root : fs::absolute(root, ec).string();
  struct Writer {
    std::string path;
    dev_t dev;
    ino_t ino;
  };
  std::map<std::string, Writer> outputs;  // output path: the item that writes it
  // A file named more than once, by any path or link, is taken where it is
  // first named; what cannot be read is the same by its name only.
  std::set<std::pair<dev_t, ino_t>> files;
  std::set<std::string> unread;
  std::vector<Item> kept;
  for (Item& given : items) {
    const Head head = readhead(given.path);
    const bool again = given.clash.empty() && (head.st.st_ino != 0
                                                   ? !files.emplace(head.st.st_dev, head.st.st_ino).second
                                                   : !unread.insert(given.path).second);
    if (again) continue;
    kept.push_back(std::move(given));
    Item& item = kept.back();
    item.size = head.read ? static_cast<std::int64_t>(head.st.st_size) : filesize(item.path);
    const char* dir = item.folder = head.read ? outputfolder(head.bytes, head.n, to) : nullptr;
    if (!dir) continue;
    const struct stat& st = head.st;
    const std::string output = absroot + "/" + dir + "/" + item.key;
    auto [it, fresh] = outputs.emplace(output, Writer{item.path, st.st_dev, st.st_ino});
    // The same file named twice writes the same bytes twice: no loss.
    if (!fresh && !(it->second.dev == st.st_dev && it->second.ino == st.st_ino))
      item.clash = "same output as " + it->second.path + ": " + output;
  }
  items = std::move(kept);
}

}  // namespace

const char* outputfolder(const unsigned char* b, std::size_t n, Direction to) {
  std::size_t at = 0;
  if (n >= 16 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "RMID", 4) == 0 &&
      std::memcmp(b + 12, "data", 4) == 0)
    at = 20;
  if (n < at + 10 || std::memcmp(b + at, "MThd", 4) != 0) return nullptr;
  const unsigned format = static_cast<unsigned>(b[at + 8]) << 8 | b[at + 9];
  if (format == 1 && to != Direction::toformat1) return outputnames[0];
  if (format == 0 && to != Direction::toformat0) return outputnames[1];
  return nullptr;
}

const char* outputfolder(const std::string& path, Direction to) {
  const Head head = readhead(path);
  return head.read ? outputfolder(head.bytes, head.n, to) : nullptr;
}

bool makebatch(const std::vector<std::string>& args, bool recursive, const std::string& root, Batch& batch,
               std::string& error, Direction to) {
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
      batch.items.push_back({arg, "", title(arg), 0, folder[i] ? folderhint : ""});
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
      batch.items.push_back({std::move(f.path), std::move(subdir), key, 0, ""});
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
  findclashes(batch.items, root, to);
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

int defaultjobs() { return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))); }

}  // namespace quavora
