// SPDX-License-Identifier: MIT
#include "walk.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace quavora {

// Walks a folder tree depth first and collects the files whose extension marks them as MIDI.
// midifiles() starts a Walk with an empty relative path, and folder() calls itself for each
// subfolder. Results, problems and the set of folders seen are shared by the whole recursion, so
// one unreadable folder costs only its own branch.
bool ismidiname(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: ".mid" is refused, while "a.b.MID" is
  // judged by "mid".
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "mid" || ext == "midi" || ext == "kar" || ext == "rmi" || ext == "smf";
}

namespace {

// What an entry that is neither a folder nor a regular file is.
const char* otherkind(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.exists(ec)) return "dangling link";
  if (entry.is_fifo(ec)) return "pipe";
  if (entry.is_socket(ec)) return "socket";
  return "device";
}

struct Walk {
  std::vector<Found>& found;
  std::vector<std::string>& problems;
  std::vector<Skipped>* skipped;
  std::set<fs::path> seen;  // canonical folders already walked: ends link loops

  void folder(const fs::path& dir, const fs::path& rel) {
    std::error_code ec;
    const fs::path real = fs::canonical(dir, ec);
    if (ec) {
      problems.push_back("cannot read " + dir.string() + ": " + ec.message());
      return;
    }
    // A folder reachable by two paths is listed only under the path that comes first in the walk.
    if (!seen.insert(real).second) return;
    fs::directory_iterator it(dir, ec), end;
    if (ec) {
      problems.push_back("cannot read " + dir.string() + ": " + ec.message());
      return;
    }
    // Directory order is unspecified, so the entries are gathered and sorted before any is
    // handled.
    std::vector<fs::directory_entry> entries;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    // Entries read before the error are still handled below.
    if (ec) problems.push_back("cannot read " + dir.string() + ": " + ec.message());
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& entry : entries) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code kind;
      if (entry.is_directory(kind)) {  // follows a link to a folder
        folder(entry.path(), rel / name);
      } else if (entry.is_regular_file(kind) && ismidiname(name)) {
        // For "songs" holding a/b.mid, path is "songs/a/b.mid" and subdir is "a".
        found.push_back({entry.path().string(), rel.string()});
      } else if (skipped && ismidiname(name)) {
        skipped->push_back({entry.path().string(), otherkind(entry)});
      }
    }
  }
};

}  // namespace

std::vector<Found> midifiles(const std::string& dir, std::vector<std::string>& problems,
                             std::vector<Skipped>* skipped) {
  std::vector<Found> found;
  // The walk fills `found` through a reference, so the list must be declared before it.
  Walk walk{found, problems, skipped, {}};
  walk.folder(dir, fs::path());
  return found;
}

}  // namespace quavora
