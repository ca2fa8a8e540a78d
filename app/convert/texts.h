// SPDX-License-Identifier: MIT
// The words both faces (the window and the page) show for what became of a
// file, kept here once so that they say the same. The page has them from
// its module, which hands them over as they stand.
#pragma once

#include <string>

namespace quavora {
namespace texts {

// The status of a file a face shows in its row.
constexpr const char* converted = "converted";
constexpr const char* repaired = "repaired";  // converted with repairs, which its row names
constexpr const char* leftalone = "left alone";
constexpr const char* failed = "failed";
constexpr const char* stopped = "stopped";                     // the file in work when the run was stopped
constexpr const char* notstarted = "not converted (stopped)";  // a file the stopped run never reached
// The summary's count of both kinds of file a stop left ("12 converted, 19
// not converted: stopped").
constexpr const char* notconverted = "not converted: stopped";

// Each face's name of the option that repairs damaged files.
constexpr const char* windowrepair = "Options > Repair Damaged Files";
constexpr const char* pagerepair = "Repair damaged files";

// The end of the reason of a failure that the repair would mend, while the
// option is off: "turn on Options > Repair Damaged Files to convert what
// players play", with the face's own name of the option.
inline std::string repairhint(const std::string& option) {
  return "turn on " + option + " to convert what players play";
}
// A failure's reason ended with that hint.
inline std::string withrepairhint(const std::string& reason, const std::string& option) {
  return reason + "; " + repairhint(option);
}

// What a face says where a person looks when a folder holds no MIDI file.
inline std::string nomidifiles(const std::string& folder) { return "no MIDI files in " + folder; }

}  // namespace texts
}  // namespace quavora
