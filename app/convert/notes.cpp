// SPDX-License-Identifier: MIT
#include "notes.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "midiio.h"

namespace quavora {

namespace {

constexpr int pitches = 128;
constexpr std::size_t namebytes = 64;

// The notes as cells of a grid, pitch by column, each holding the lane that
// sounded last in it (0 for silence); a column grows by doubling as the song
// goes on, so that the grid never grows.
class Grid {
 public:
  explicit Grid(int columns) : columns_(std::max(columns, 1)), cells_(std::size_t(columns_) * pitches, 0) {}

  void add(const Note& n) {
    while (n.end > std::uint64_t(columns_) * scale_)
      coarsen();
    const std::uint64_t first = n.start / scale_;
    const std::uint64_t last = std::max(first, (n.end + scale_ - 1) / scale_ - (n.end > n.start ? 1 : 0));
    for (std::uint64_t c = first; c <= last && c < std::uint64_t(columns_); ++c)
      cells_[std::size_t(n.pitch) * columns_ + c] = std::uint16_t(std::min(n.lane, 65535));
  }

  // The runs of equal cells, as notes.
  void runs(std::vector<Note>& out) const {
    for (int p = 0; p < pitches; ++p)
      for (int c = 0; c < columns_;) {
        const std::uint16_t lane = cells_[std::size_t(p) * columns_ + c];
        int end = c + 1;
        while (end < columns_ && cells_[std::size_t(p) * columns_ + end] == lane)
          ++end;
        if (lane != 0)
          out.push_back({std::uint64_t(c) * scale_, std::uint64_t(end) * scale_, p, lane});
        c = end;
      }
  }

 private:
  void coarsen() {
    for (int p = 0; p < pitches; ++p) {
      std::uint16_t* row = &cells_[std::size_t(p) * columns_];
      for (int c = 0; c < columns_ / 2; ++c)
        row[c] = row[2 * c + 1] ? row[2 * c + 1] : row[2 * c];
      std::fill(row + columns_ / 2, row + columns_, std::uint16_t(0));
    }
    scale_ *= 2;
  }

  int columns_;
  std::uint64_t scale_ = 1;  // ticks a column
  std::vector<std::uint16_t> cells_;
};

}  // namespace

Notes readnotes(const std::string& path, const NoteLimits& limits) {
  Notes out;
  // The notes sounding, by channel and pitch: each track's note-on not yet
  // released. The lists keep their room, so a note takes no allocation once
  // the song's most crowded moment has been met.
  struct Sounding {
    int track;
    std::uint64_t start;
  };
  std::vector<std::vector<Sounding>> sounding(16 * pitches);
  std::unique_ptr<Grid> grid;
  int low = pitches, high = -1;
  auto keep = [&](const Note& n) {
    low = std::min(low, n.pitch);
    high = std::max(high, n.pitch);
    if (std::size_t(n.lane) >= out.sounds.size())
      out.sounds.resize(std::size_t(n.lane) + 1, false);
    out.sounds[std::size_t(n.lane)] = true;
    if (!grid && out.notes.size() >= limits.notes) {
      // Too many to keep each: the grid from now on, with the notes so far.
      grid = std::make_unique<Grid>(limits.columns);
      for (const Note& kept : out.notes)
        grid->add(kept);
      out.notes.clear();
      out.notes.shrink_to_fit();
      out.reduced = true;
    }
    if (grid)
      grid->add(n);
    else
      out.notes.push_back(n);
  };
  try {
    midiio::Events events = midiio::events(path);
    out.format = events.format();
    out.division = events.division();
    out.tracks = events.trackchunks();
    out.bychannel = limits.channellanes && out.format == 0;
    out.names.assign(std::size_t(out.tracks) + 1, std::string());
    std::uint64_t read = 0;
    for (const midiio::Event& e : events) {
      if (++read > limits.events) {
        out.partial = true;
        break;
      }
      out.length = std::max(out.length, e.tick());
      if (e.type() == 0x03 && e.data()) {
        if (std::size_t(e.track()) < out.names.size() && out.names[std::size_t(e.track())].empty())
          out.names[std::size_t(e.track())] =
              std::string(reinterpret_cast<const char*>(e.data()), std::min<std::size_t>(e.size(), namebytes));
        continue;
      }
      if (e.kind() != midiio::Event::Kind::channel || (!e.isnoteon() && !e.isnoteoff()))
        continue;
      // A note ends at its note-off, or at the next note-on of its key in its track.
      const int pitch = e.data()[0] & 0x7F;
      const int lane = out.bychannel ? e.channel() + 1 : e.track();
      auto& open = sounding[std::size_t(e.channel()) * pitches + pitch];
      const auto same = std::find_if(open.begin(), open.end(), [&](const Sounding& s) { return s.track == e.track(); });
      if (same != open.end()) {
        keep({same->start, e.tick(), pitch, lane});
        *same = open.back();
        open.pop_back();
      }
      if (e.isnoteon())
        open.push_back({e.track(), e.tick()});
    }
  } catch (const std::exception& error) {
    out.error = error.what();
  }
  // Notes still sounding at the end (or at the damage) last to it.
  for (std::size_t slot = 0; slot < sounding.size(); ++slot)
    for (const Sounding& s : sounding[slot])
      keep({s.start, out.length, int(slot % pitches), out.bychannel ? int(slot / pitches) + 1 : s.track});
  if (grid)
    grid->runs(out.notes);
  if (high >= 0) {
    out.low = low;
    out.high = high;
  }
  return out;
}

}  // namespace quavora
