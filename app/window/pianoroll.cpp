// SPDX-License-Identifier: MIT
#include "pianoroll.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace quavora {

Roll readroll(const std::string& path, const RollLimits& limits) {
  Notes read = readnotes(path, limits);
  Roll roll;
  roll.notes = std::move(read.notes);
  // Entry 0 is skipped, so roll.names[t - 1] is the name of track t, as paintroll() looks it up.
  for (std::size_t t = 1; t < read.names.size(); ++t)
    roll.names << QString::fromLatin1(read.names[t].data(), int(read.names[t].size()));
  roll.length = read.length;
  roll.low = read.low;
  roll.high = read.high;
  roll.tracks = read.tracks;
  roll.reduced = read.reduced;
  roll.partial = read.partial;
  roll.error = QString::fromLocal8Bit(read.error.c_str());
  return roll;
}

// Gives one box per note, in the order of roll.notes. With a length of 960 ticks in an area 480
// wide, a note from 480 to 481 starts 240 in and is widened from 0.5 to 1.
std::vector<NoteBox> noteboxes(const Roll& roll, const QRectF& area) {
  std::vector<NoteBox> out;
  out.reserve(roll.notes.size());
  // A roll of length 0 would otherwise divide by zero.
  const double across = area.width() / double(std::max<std::uint64_t>(roll.length, 1));
  // Both end pitches have a row, hence the + 1: 60 to 71 is 12 rows, and a single pitch fills the
  // height.
  const double rowheight = area.height() / double(roll.high - roll.low + 1);
  for (const Note& n : roll.notes) {
    // A note stays at least a pixel wide, so that a short one is seen.
    const double width = std::max(1.0, double(n.end - n.start) * across);
    // Painter coordinates grow downwards, so the highest pitch gets row 0.
    out.push_back({n.lane, QRectF(area.left() + double(n.start) * across,
                                   area.top() + double(roll.high - n.pitch) * rowheight, width, rowheight)});
  }
  return out;
}

// Steps of 67 degrees set neighbouring tracks well apart: track 1 has hue 67, track 6 has 402 %
// 360 = 42. The remainder keeps the hue below 360, as QColor requires.
QColor trackcolour(int track) { return QColor::fromHsv((track * 67) % 360, 170, 210); }

void paintroll(QPainter& painter, const Roll& roll, const QRectF& area, const QString& title) {
  painter.save();
  painter.fillRect(area, QColor(250, 250, 246));
  painter.setPen(QColor(200, 200, 190));
  // A one-pixel outline falls a pixel beyond the rectangle at the right and bottom, so it is drawn
  // one smaller to stay inside the area.
  painter.drawRect(area.adjusted(0, 0, -1, -1));
  const int namewidth = 120;
  const QRectF notes = area.adjusted(namewidth, 4, -4, -4);
  QString heading = title;
  // An error hides the other remarks, and "the beginning" is said for a partial roll whether or
  // not it is reduced too. The notes read are drawn in each case.
  if (!roll.error.isEmpty())
    heading += QStringLiteral(" — ") + roll.error;
  else if (roll.reduced || roll.partial)
    heading += roll.partial ? QObject::tr(" (reduced: the beginning)") : QObject::tr(" (reduced)");
  painter.setPen(Qt::black);
  painter.drawText(area.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, heading);
  // The tracks that hold notes, each in its colour, with its name.
  std::vector<bool> sounding(std::size_t(roll.tracks) + 1, false);
  // The check keeps a lane above roll.tracks from indexing past the end; such a lane gets no name
  // line.
  for (const Note& n : roll.notes)
    if (n.lane < int(sounding.size()))
      sounding[std::size_t(n.lane)] = true;
  const int line = painter.fontMetrics().height();
  double y = area.top() + 2 + line;
  // Names stop where the next line would not fit; the notes of the tracks left out are still
  // drawn.
  for (int t = 1; t <= roll.tracks && y + line <= area.bottom(); ++t) {
    if (!sounding[std::size_t(t)])
      continue;
    painter.fillRect(QRectF(area.left() + 4, y + line / 4.0, 8, line / 2.0), trackcolour(t));
    const QString name = t <= roll.names.size() && !roll.names[t - 1].isEmpty() ? roll.names[t - 1]
                                                                               : QObject::tr("track %1").arg(t);
    painter.setPen(Qt::black);
    // The text starts 16 in and is cut to 100 wide, so it ends at 116, before the notes at 120.
    painter.drawText(QRectF(area.left() + 16, y, namewidth - 20, line), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(name, Qt::ElideRight, namewidth - 20));
    y += line;
  }
  painter.setPen(Qt::NoPen);
  // Where boxes overlap, the later note covers the earlier.
  for (const NoteBox& b : noteboxes(roll, notes))
    painter.fillRect(b.box, trackcolour(b.track));
  painter.restore();
}

PianoRoll::PianoRoll(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(150);
  setObjectName(QStringLiteral("pianoroll"));
}

// The rolls are moved in, so their notes are not copied again here.
void PianoRoll::setrolls(Roll before, Roll after, bool hasafter) {
  before_ = std::move(before);
  after_ = std::move(after);
  hasafter_ = hasafter;
  shown_ = true;
  update();
}

// Leaves the widget blank until the next setrolls(), so that the window shows no old roll while it
// reads another file.
void PianoRoll::clear() {
  before_ = after_ = Roll();
  hasafter_ = shown_ = false;
  update();
}

// Two rolls leave a gap of 4 between them: at a height of 150, this one takes 0 to 73 and the
// other 77 to 150.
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
