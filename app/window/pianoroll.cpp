// SPDX-License-Identifier: MIT
#include "pianoroll.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <exception>

#include "midiio.h"

namespace quavora {

namespace {

constexpr int pitches = 128;

// The notes as cells of a grid, pitch by column, each holding the track that
// sounded last in it (0 for silence); a column grows by doubling as the song
// goes on, so that the grid never grows.
class Grid {
 public:
  explicit Grid(int columns) : columns_(columns), cells_(std::size_t(columns) * pitches, 0) {}

  void add(const Roll::Note& n) {
    while (n.end > std::uint64_t(columns_) * scale_)
      coarsen();
    const std::uint64_t first = n.start / scale_;
    const std::uint64_t last = std::max(first, (n.end + scale_ - 1) / scale_ - (n.end > n.start ? 1 : 0));
    for (std::uint64_t c = first; c <= last && c < std::uint64_t(columns_); ++c)
      cells_[std::size_t(n.pitch) * columns_ + c] = std::uint16_t(std::min(n.track, 65535));
  }

  // The runs of equal cells, as notes.
  void runs(std::vector<Roll::Note>& out) const {
    for (int p = 0; p < pitches; ++p)
      for (int c = 0; c < columns_;) {
        const std::uint16_t track = cells_[std::size_t(p) * columns_ + c];
        int end = c + 1;
        while (end < columns_ && cells_[std::size_t(p) * columns_ + end] == track)
          ++end;
        if (track != 0)
          out.push_back({std::uint64_t(c) * scale_, std::uint64_t(end) * scale_, p, track});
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

Roll readroll(const std::string& path, const RollLimits& limits) {
  Roll roll;
  // The sounding notes by channel and pitch: where each began, and in which track.
  struct Open {
    std::uint64_t start = 0;
    int track = 0;  // 0: not sounding
  };
  std::array<Open, 16 * pitches> open{};
  std::unique_ptr<Grid> grid;
  int low = pitches, high = -1;
  auto keep = [&](const Roll::Note& n) {
    low = std::min(low, n.pitch);
    high = std::max(high, n.pitch);
    if (!grid && roll.notes.size() >= limits.notes) {
      // Too many to keep each: the grid from now on, with the notes so far.
      grid = std::make_unique<Grid>(limits.columns);
      for (const Roll::Note& kept : roll.notes)
        grid->add(kept);
      roll.notes.clear();
      roll.notes.shrink_to_fit();
      roll.reduced = true;
    }
    if (grid)
      grid->add(n);
    else
      roll.notes.push_back(n);
  };
  try {
    midiio::Events events = midiio::events(path);
    roll.tracks = events.trackchunks();
    std::uint64_t read = 0;
    for (const midiio::Event& e : events) {
      if (++read > limits.events) {
        roll.partial = true;
        break;
      }
      roll.length = std::max(roll.length, e.tick());
      if (e.type() == 0x03 && e.track() <= 256 && e.data()) {
        while (roll.names.size() < e.track())
          roll.names << QString();
        if (roll.names[e.track() - 1].isEmpty())
          roll.names[e.track() - 1] = QString::fromLatin1(reinterpret_cast<const char*>(e.data()), int(e.size()));
        continue;
      }
      if (e.kind() != midiio::Event::Kind::channel)
        continue;
      const bool on = e.isnoteon();
      if (!on && !e.isnoteoff())
        continue;
      const int pitch = e.data()[0] & 0x7F;
      Open& o = open[std::size_t(e.channel()) * pitches + pitch];
      if (o.track != 0)  // a note ends at its note-off, or at the next note-on of its key
        keep({o.start, e.tick(), pitch, o.track});
      o = on ? Open{e.tick(), e.track()} : Open{};
    }
  } catch (const std::exception& error) {
    roll.error = QString::fromLocal8Bit(error.what());
  }
  // Notes still sounding at the end last to it.
  for (std::size_t i = 0; i < open.size(); ++i)
    if (open[i].track != 0)
      keep({open[i].start, roll.length, int(i % pitches), open[i].track});
  if (grid)
    grid->runs(roll.notes);
  if (high >= 0) {
    roll.low = low;
    roll.high = high;
  }
  return roll;
}

std::vector<NoteBox> noteboxes(const Roll& roll, const QRectF& area) {
  std::vector<NoteBox> out;
  out.reserve(roll.notes.size());
  const double across = area.width() / double(std::max<std::uint64_t>(roll.length, 1));
  const double rowheight = area.height() / double(roll.high - roll.low + 1);
  for (const Roll::Note& n : roll.notes) {
    // A note stays at least a pixel wide, so that a short one is seen.
    const double width = std::max(1.0, double(n.end - n.start) * across);
    out.push_back({n.track, QRectF(area.left() + double(n.start) * across,
                                   area.top() + double(roll.high - n.pitch) * rowheight, width, rowheight)});
  }
  return out;
}

QColor trackcolour(int track) { return QColor::fromHsv((track * 67) % 360, 170, 210); }

void paintroll(QPainter& painter, const Roll& roll, const QRectF& area, const QString& title) {
  painter.save();
  painter.fillRect(area, QColor(250, 250, 246));
  painter.setPen(QColor(200, 200, 190));
  painter.drawRect(area.adjusted(0, 0, -1, -1));
  const int namewidth = 120;
  const QRectF notes = area.adjusted(namewidth, 4, -4, -4);
  QString heading = title;
  if (!roll.error.isEmpty())
    heading += QStringLiteral(" — ") + roll.error;
  else if (roll.reduced || roll.partial)
    heading += roll.partial ? QObject::tr(" (reduced: the beginning)") : QObject::tr(" (reduced)");
  painter.setPen(Qt::black);
  painter.drawText(area.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, heading);
  // The tracks that hold notes, each in its colour, with its name.
  std::vector<bool> sounding(std::size_t(roll.tracks) + 1, false);
  for (const Roll::Note& n : roll.notes)
    if (n.track < int(sounding.size()))
      sounding[std::size_t(n.track)] = true;
  const int line = painter.fontMetrics().height();
  double y = area.top() + 2 + line;
  for (int t = 1; t <= roll.tracks && y + line <= area.bottom(); ++t) {
    if (!sounding[std::size_t(t)])
      continue;
    painter.fillRect(QRectF(area.left() + 4, y + line / 4.0, 8, line / 2.0), trackcolour(t));
    const QString name = t <= roll.names.size() && !roll.names[t - 1].isEmpty() ? roll.names[t - 1]
                                                                               : QObject::tr("track %1").arg(t);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left() + 16, y, namewidth - 20, line), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(name, Qt::ElideRight, namewidth - 20));
    y += line;
  }
  painter.setPen(Qt::NoPen);
  for (const NoteBox& b : noteboxes(roll, notes))
    painter.fillRect(b.box, trackcolour(b.track));
  painter.restore();
}

PianoRoll::PianoRoll(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(150);
  setObjectName(QStringLiteral("pianoroll"));
}

void PianoRoll::setrolls(Roll before, Roll after, bool hasafter) {
  before_ = std::move(before);
  after_ = std::move(after);
  hasafter_ = hasafter;
  shown_ = true;
  update();
}

void PianoRoll::clear() {
  before_ = after_ = Roll();
  hasafter_ = shown_ = false;
  update();
}

QRectF PianoRoll::beforearea() const {
  const QRectF all(rect());
  return hasafter_ ? QRectF(all.left(), all.top(), all.width(), all.height() / 2 - 2) : all;
}

QRectF PianoRoll::afterarea() const {
  const QRectF all(rect());
  return hasafter_ ? QRectF(all.left(), all.top() + all.height() / 2 + 2, all.width(), all.height() / 2 - 2)
                   : QRectF();
}

void PianoRoll::paintEvent(QPaintEvent*) {
  if (!shown_)
    return;
  QPainter painter(this);
  paintroll(painter, before_, beforearea(), tr("Before"));
  if (hasafter_)
    paintroll(painter, after_, afterarea(), tr("After"));
}

}  // namespace quavora
