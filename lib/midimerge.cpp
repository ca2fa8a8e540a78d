// SPDX-License-Identifier: MIT
#include "midimerge.h"

#include <algorithm>
#include <utility>

#include "midiassert.h"

namespace {

const char runspast[] = "the event runs past the end of its track chunk";

}  // namespace

MidiMerge::MidiMerge(const MidiRead& scan, std::vector<long> begin, std::vector<long> end, int first, int options)
    : begin_(std::move(begin)),
      end_(std::move(end)),
      pos_(begin_),
      time_(end_.size(), 0),
      readers_(end_.size()),
      order_(0, nullptr, finished),
      smfend_(scan.getsmfend()),
      filesize_(scan.getfilesize()),
      first_(first),
      repair_((options & opt_repair) != 0),
      takeends_((options & (opt_takeends | opt_everyend)) != 0),
      firstend_((options & opt_everyend) == 0) {
  MIDI_ASSERT(begin_.size() == end_.size() && end_.size() <= static_cast<std::size_t>(MidiTrackOrder::maxtracks));
}

void MidiMerge::open(int i) {
  // The read-ahead block of a track reader: a mebibyte shared among the
  // tracks, at most 64 KiB each and no more than the track holds; none when
  // the share would be too small to spare read calls.
  constexpr long budget = 1 << 20, most = 64 << 10, least = 4 << 10;
  const long share = std::min(most, budget / count());
  MidiRead& r = *readers_[i];
  r.trackno_ = first_ + i;  // driven event by event, the reader would not know its track
  r.setreadahead(share < least ? 0 : static_cast<std::size_t>(std::min(share, end_[i] - begin_[i])));
  r.seek(begin_[i]);
}

void MidiMerge::first() {
  // A track chunk that claims more than the file holds is a cut file (under
  // repair the scanner has ended it at the file's end), named by what it claims.
  for (int i = 0; i < count(); ++i)
    if (end_[i] > smfend_ && smfend_ == filesize_)
      damage(i, -1, MidiTruncated::cutchunk(begin_[i], end_[i] - begin_[i], smfend_ - begin_[i]).what());
  for (int i = 0; i < count(); ++i) {
    if (!readers_[i]) {  // an empty chunk holds no event
      time_[i] = finished;
      continue;
    }
    try {
      nextdelta(i, false);  // a track's first event is always taken, End of Track or not
    } catch (const MidiTruncated& e) {
      damage(i, -1, e.what());
    }
  }
  order_ = MidiTrackOrder(count(), time_.data(), finished);
}

bool MidiMerge::shortend(int i, long at, long pos) {
  MidiRead& r = *readers_[i];
  const long end = end_[i];
  // Under repair the last event of a track cut by the file's end is left
  // out with its delta time.
  if (repair_ && end == smfend_ && pos < end && !r.wholeevent(end)) {
    r.mend(MidiRead::Mend::noend, pos);
    finish(i);
    return false;
  }
  if (pos < end) return true;
  if (!repair_) damage(i, at, "a delta time at the end of the track chunk has no event");
  r.mend(MidiRead::Mend::lonedelta, at);
  r.mend(MidiRead::Mend::noend, pos);
  finish(i);
  return false;
}

bool MidiMerge::mendahead(int i, long at, std::uint32_t& delta) {
  MidiRead& r = *readers_[i];
  if (r.mendahead(at, end_[i], delta)) return true;
  r.mend(MidiRead::Mend::noend, r.getcurpos());
  finish(i);
  return false;
}

void MidiMerge::judgeend(int i) {
  MidiRead& r = *readers_[i];
  const long pos = pos_[i];
  long behind = pos + 3;
  if (r.need(3)[2] != 0) {  // a length field of another form: the reader takes the event's extent
    decode(i);
    behind = r.getcurpos();
    if (behind > end_[i]) damage(i, pos, runspast);
  }
  behindend(behind, end_[i]);
  songend_ = std::max(songend_, time_[i]);
  if (takeends_) {
    r.seek(pos);
    return;
  }
  // The End of Track finishes the track without contributing its pause;
  // bytes behind it inside the chunk are left out.
  if (behind < end_[i]) r.mend(MidiRead::Mend::behindend, behind, end_[i] - behind);
  finish(i);
}

void MidiMerge::closed(int i, bool ended) {
  MidiRead& r = *readers_[i];
  const long pos = r.getcurpos();
  if (pos > end_[i]) damage(i, r.geteventpos(), runspast);
  if (ended) {
    behindend(pos, end_[i]);
    if (pos < end_[i]) r.mend(MidiRead::Mend::behindend, pos, end_[i] - pos);
  } else if (!r.ended()) {  // without opt_everyend only a track that has none gets here
    r.mend(MidiRead::Mend::noend, pos);
  }
  finish(i);
}

void MidiMerge::cut(int i, const MidiTruncated& e) {
  // Under repair the file's end ends a cut track, and the event it cuts is left out.
  if (!repair_) damage(i, -1, e.what());
  MidiRead& r = *readers_[i];
  r.mend(MidiRead::Mend::noend, r.geteventpos());
  finish(i);
  order_.retime(finished, finished);
}

void MidiMerge::behindend(long pos, long end) const {
  if (end > smfend_) {
    pos = std::min(pos, smfend_);
    throw MidiTruncated(pos, end - pos, smfend_);
  }
}

void MidiMerge::finish(int i) {
  time_[i] = finished;
  readers_[i]->setreadahead(0);  // the reader stays for its repair log
}

void MidiMerge::undecodable(int i) const {
  const MidiRead& r = *readers_[i];
  damage(i, r.geteventpos(), r.failure() ? r.failure() : "the event cannot be decoded");
}

void MidiMerge::damage(int i, long offset, const char* what) const {
  throw midiio::Error(first_ + i, offset, what);
}
