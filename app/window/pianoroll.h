// SPDX-License-Identifier: MIT
// A small piano roll of a song: time across, pitch up, one colour per track,
// the tracks' names beside it, from the notes readnotes() reads (bounded:
// a coarse grid past a number of notes, the beginning past a number of events).
#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "notes.h"

class QPainter;

namespace quavora {

// What a piano roll shows of one file.
struct Roll {
  std::vector<Note> notes;  // exact, or the grid's runs of cells when reduced; lanes are tracks
  QStringList names;        // the track names by track, from 1; empty where a track has none
  std::uint64_t length = 0;  // ticks: the end of the last note or event read
  int low = 60, high = 60;   // the pitches shown
  int tracks = 0;
  bool reduced = false;  // the notes are a grid's cells: too many to keep each
  bool partial = false;  // only the beginning was read
  QString error;         // why the file could not be read (through)
};

// The limits that bound a reading: notes kept each, cells of the grid
// across, events read; the window keeps channellanes off, its lanes are tracks.
using RollLimits = NoteLimits;

// Reads the notes of the file at `path`; never throws (see Roll::error).
Roll readroll(const std::string& path, const RollLimits& limits = {});

// Where each note of `roll` is drawn in `area`: its track, and its rectangle.
struct NoteBox {
  int track;
  QRectF box;
};
std::vector<NoteBox> noteboxes(const Roll& roll, const QRectF& area);

// The colour of a track's notes.
QColor trackcolour(int track);

// Paints `roll` into `area`: the notes, and the tracks' names at the left.
void paintroll(QPainter& painter, const Roll& roll, const QRectF& area, const QString& title);

// The piano rolls of a file before and after its conversion, one above the other.
class PianoRoll : public QWidget {
  Q_OBJECT

 public:
  explicit PianoRoll(QWidget* parent = nullptr);

  // Shows `before`, and `after` below it when it has a file (else the
  // before alone fills the widget).
  void setrolls(Roll before, Roll after, bool hasafter);
  void clear();
  const Roll& before() const { return before_; }
  const Roll& after() const { return after_; }
  // Where the rolls are drawn in the widget.
  QRectF beforearea() const;
  QRectF afterarea() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Roll before_, after_;
  bool hasafter_ = false;
  bool shown_ = false;
};

}  // namespace quavora
