// The words the window shows for what became of a file, and the hints it
// adds, kept in one place so that every face can say them the same way.
#pragma once

namespace quavora {
namespace texts {

// A file's status, one word or two, in the order of Status.
inline constexpr const char* statuswords[] = {"waiting",   "converting", "converted",
                                              "repaired",  "left alone", "not converted (stopped)",
                                              "stopped",   "failed"};
// The summary's part for the files a stop kept from their conversion.
inline constexpr const char notconvertedstopped[] = "not converted: stopped";
// The end of the reason of a failure that a repair would have mended.
inline constexpr const char repairhint[] =
    "turn on Options > Repair Damaged Files to convert what players play";
// Said of a folder without a MIDI file in it ("no MIDI files in FOLDER").
inline constexpr const char nomidifiles[] = "no MIDI files in %1";

}  // namespace texts
}  // namespace quavora
