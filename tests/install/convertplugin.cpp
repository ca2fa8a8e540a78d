// SPDX-License-Identifier: MIT
// A shared object that converts MIDI files with the conversions' archive, as
// a binding or a plugin of another program would: loader.cpp opens it with
// dlopen.
#include <quavora.h>

// The size of the file at `path` converted in memory; -1 when it is not
// converted.
extern "C" [[gnu::visibility("default")]] long pluginconvert(const char* path) {
  const quavora::Outcome outcome = quavora::convert(quavora::Source::file(path), quavora::Target::inmemory());
  return outcome.kind == quavora::Outcome::converted ? static_cast<long>(outcome.data.size()) : -1;
}
