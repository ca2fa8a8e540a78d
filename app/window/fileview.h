// SPDX-License-Identifier: MIT
// The window's table of files: one row per file with its name, what happens
// to it, its status, its output and the reason of a failure or a report line.
#pragma once

#include <QString>
#include <QTableView>

class QKeyEvent;
class QPaintEvent;

namespace quavora {

// The table's columns, in order.
enum Column { col_name, col_change, col_status, col_output, col_reason, col_count };

// Data of the rows kept in the name column's item.
enum Role {
  role_id = Qt::UserRole + 1,  // int: the row's file, as the window counts them
  role_path,                   // QString: the input's full path
  role_status,                 // int: a Status
  role_sort,                   // QString: the key the table sorts by
};

// Where a file stands; the order is the status column's sort order. A file a
// stop kept from starting is not converted; the one a stop ended in work is
// stopped: neither failed.
enum Status {
  st_waiting,
  st_converting,
  st_converted,
  st_repaired,  // converted under Repair Damaged Files, with repairs
  st_leftalone,
  st_notconverted,
  st_stopped,
  st_failed,
  st_count
};

// A table that shows a hint while it has no rows and reports the Delete key.
class FileView : public QTableView {
  Q_OBJECT

 public:
  explicit FileView(QWidget* parent = nullptr);

  // The hint shown while the table is empty.
  void setplaceholder(const QString& text);
  const QString& placeholder() const { return placeholder_; }

 signals:
  // Delete was pressed over the table.
  void removerequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString placeholder_;
};

}  // namespace quavora
