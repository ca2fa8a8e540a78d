// SPDX-License-Identifier: MIT
// Message boxes of the desktop window: the conversions' completion notices,
// the window's own failure reports and the assertion report.
#pragma once

#include <functional>
#include <string>

#include "job.h"

class QString;
class QUrl;

namespace quavora {

// Shows what the window has to tell a person as application-modal message
// boxes with one OK button. The tests replace it by a subclass that records.
class BoxNotifier : public Notifier {
 public:
  BoxNotifier() = default;
  BoxNotifier(const BoxNotifier&) = delete;
  BoxNotifier& operator=(const BoxNotifier&) = delete;

  // Shows a box with the information icon; returns when it is closed.
  void notice(const char* caption, const char* text) override;

  // Shows a box with the critical icon; returns when it is closed.
  virtual void failure(const char* caption, const char* text);

  // The completion notice of a converted file: a box with the information
  // icon, `caption` and `text`, the full `output` path as its informative
  // text, and the buttons OK and "Open Folder", which opens the output's
  // folder in the desktop's file manager. Returns when it is closed.
  virtual void completed(const char* caption, const char* text, const std::string& output);

  // The summary of a run of several files: a box with the information icon
  // (the warning icon when `details` is not empty), `caption` and `text`,
  // `where` (the output folders, labelled) below it, `details` (the
  // failures, one a line) behind "Show Details...", and the buttons OK (the
  // default, the details shown or not) and, when `folder` is not empty,
  // "Open Folder", which opens `folder`. Returns when it is closed.
  virtual void summary(const char* caption, const char* text, const std::string& details, const std::string& folder,
                       const std::string& where);

  // The About box: `text` (rich text) beside the program's icon, one OK
  // button. Returns when it is closed.
  virtual void about(const char* caption, const char* text);

  // Opens `folder` in the desktop's file manager; when no file manager
  // answers, says so in a failure box. False when it could not be opened.
  bool openfolder(const QString& folder);

  // Replaces the way "Open Folder" opens a folder (QDesktopServices::openUrl
  // by default); `open` returns false when it could not.
  void setopener(std::function<bool(const QUrl&)> open) { open_ = std::move(open); }

 private:
  std::function<bool(const QUrl&)> open_;
};

// The hook for midiassertreport(): writes `report` to standard error, shows it
// in a box titled "ASSERTION FAILED" with the stop icon (when a QApplication
// exists) and returns when the box is closed; the library then ends the
// program.
void assertionbox(const char* report);

}  // namespace quavora
