// SPDX-License-Identifier: MIT
#include "fileview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace quavora {

namespace {

// A reason reads from its start: cut at its end, where a path is cut in the middle.
class ElideRight : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideRight;
  }
};

}  // namespace

FileView::FileView(QWidget* parent) : QTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(true);
  setWordWrap(false);
  setTextElideMode(Qt::ElideMiddle);  // the ends of a path say the most
  setTabKeyNavigation(false);         // Tab leaves the table, the arrows move in it
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // One line of text a row, so that a folder of songs fits on the screen.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setHighlightSections(false);
  setContextMenuPolicy(Qt::CustomContextMenu);
  for (int c : {int(col_name), int(col_reason)})
    setItemDelegateForColumn(c, new ElideRight(this));
}

void FileView::setplaceholder(const QString& text) {
  placeholder_ = text;
  viewport()->update();
}

void FileView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  if (placeholder_.isEmpty() || (model() && model()->rowCount() > 0))
    return;
  QPainter painter(viewport());
  QColor colour = palette().color(QPalette::Text);
  colour.setAlpha(128);  // as the placeholder of a text field
  painter.setPen(colour);
  const QRect area = viewport()->rect().adjusted(24, 24, -24, -24);
  painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
}

void FileView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
    emit removerequested();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace quavora
