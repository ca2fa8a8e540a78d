// SPDX-License-Identifier: MIT
// An override cursor for the length of a scope.
#pragma once

#include <QApplication>
#include <QCursor>

namespace quavora {

// Shows `shape` over the whole application while it lives, and restores the
// cursor shown before however the scope ends.
class CursorGuard {
 public:
  explicit CursorGuard(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
  ~CursorGuard() { QApplication::restoreOverrideCursor(); }
  CursorGuard(const CursorGuard&) = delete;
  CursorGuard& operator=(const CursorGuard&) = delete;
};

}  // namespace quavora
