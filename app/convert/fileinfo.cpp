// SPDX-License-Identifier: MIT
#include "fileinfo.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "quavora.h"

namespace quavora {

int channelcount(unsigned channels) {
  int n = 0;
  for (; channels != 0; channels &= channels - 1) ++n;
  return n;
}

Verdict judge(const InfoReader& r, const std::string& failure) {
  if (r.empty) return {"leave", emptyfile};  // no MIDI file, as any other
  if (!r.headread) {
    if (r.failure() == nullptr) return {"fail", failure};  // the header itself is cut short
    if (r.failure() == MidiRead::longheader) return {"fail", r.failure()};  // damaged, not another kind
    return {"leave", notmidi(r.failure())};
  }
  // The conversions take every track chunk the file holds.
  const int held = r.gettrackchunks();
  if (r.version_ == 1) {
    if (held == 0 && failure.empty()) return {"fail", notracks(r.tracks_)};
    if (!failure.empty()) return {"fail", failure};
    return {"merge", "merge into one track (format 0) from " + std::to_string(held) + (held == 1 ? " track" : " tracks")};
  }
  if (r.version_ == 0) {
    if (held == 0 && failure.empty()) return {"fail", notracks(r.tracks_)};
    if (held > 1) return {"fail", severaltracks(r.tracks_)};
    if (!failure.empty()) return {"fail", failure};
    int n = 1;
    for (const auto& part : r.parts) n += channelcount(part.second);
    const bool ported = !r.parts.empty() && r.parts.rbegin()->first != 0;
    return {"split", "split into " + std::to_string(n) + (n == 1 ? " track" : " tracks") +
                         " (format 1): the other events, then one track per " +
                         (ported ? "port and channel" : "channel")};
  }
  return {"leave", otherformat(static_cast<unsigned>(r.version_))};
}

std::vector<int> channellist(unsigned channels) {
  std::vector<int> list;
  for (int c = 0; c < 16; ++c) {
    if (channels & (1u << c)) list.push_back(c + 1);
  }
  return list;
}

std::string notdescribable(const std::string& path, const std::string& name) {
  const std::string why = notafile(path.c_str());
  return why.empty() ? why : name + ": " + why;
}

std::string readinfo(InfoReader& r) {
  // An empty file is judged in the conversions' words, not the reader's: no
  // MIDI file, left alone.
  struct stat st;
  if (::fstat(fileno(r.getf()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    r.empty = true;
    return "";
  }
  std::string failure;
  try {
    runall(r);
  } catch (const ConvertError& e) {
    failure = e.what();
  }
  // What a text-mode transfer did is said as the conversions say it.
  if (!failure.empty() && r.textmode()) failure = textmodedamage;
  // A file that is no MIDI file at all is described, not damaged.
  if (!r.headread && r.failure() != nullptr && r.failure() != MidiRead::longheader) failure.clear();
  return failure;
}

}  // namespace quavora

namespace quavora {

void measure(const Source& source, const Settings& settings, Outcome& outcome) {
  outcome.secondsbefore = outcome.secondsafter = -1;
  // Bytes in memory are read through a stream over them.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(nullptr, std::fclose);
  if (source.inmemory()) {
    if (source.size() == 0) return;
    stream.reset(::fmemopen(const_cast<unsigned char*>(source.data()), source.size(), "rb"));
    if (!stream) return;
  }
  try {
    InfoReader r(source.path().c_str(), stream.get(), settings.repair);
    if (!r.getf() || !readinfo(r).empty()) return;
    const Report rep{r, {"", ""}, ""};
    outcome.secondsbefore = rep.seconds();
    if (outcome.kind == Outcome::converted)
      outcome.secondsafter = rep.secondsafter(outcome.change == Outcome::merged, settings.keeplength);
  } catch (const std::exception&) {
    outcome.secondsbefore = outcome.secondsafter = -1;  // not measured: the outcome says the rest
  }
}

}  // namespace quavora
