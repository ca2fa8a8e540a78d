// SPDX-License-Identifier: MIT
// MidiWrite: writes one Standard MIDI File event by event through a 1024-byte
// write-back window. Chunk lengths and the track count are filled in after
// their contents; delta times come from relative time; note events use
// running status. The event operations carry the reader's names and
// arguments, so a MidiRead subclass forwards an event with one call.
//
// The End of Track: the writer ends every track with one itself, except the
// first track of a format 1 file, whose End of Track the caller writes
// (meta(0x2F, 0, nullptr)) as its last event, where it wants it.
//
// Errors: no operation throws (only the constructor, std::bad_alloc) and none
// returns a failure; a file that cannot be created, a failed write or
// positioning, a full disk are seen in good(), errnum() and close(), and a
// value that had to be shortened in exact(). The message hooks tell of
// content problems.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "midiassert.h"

#pragma GCC visibility push(default)

// The writer's two switches live in the library's own namespace, so that a
// program may include <zlib.h> (whose compress() is global) next to midiio.
namespace midiio {
// 1 once the last header written was format 0, 0 for format 1; set by
// head(), stored atomically so that writers on several threads may set it.
// A writer decides by a flag of its own, which starts as this one stands
// when the writer is made and which its head() sets alike.
extern std::int16_t passa;
// Running status switch of putcode(); 1, never changed by the system.
extern std::int16_t compress;
}  // namespace midiio

class MidiWrite {
 public:
  static constexpr int bufsize = 1024;
  // Size of the output stream's own buffer beneath the window.
  static constexpr std::size_t streambuffer = 65536;
  // Largest value a variable-length quantity of 4 bytes can hold.
  static constexpr std::uint32_t maxdelta = 0x0FFFFFFF;

  // Creates (or truncates) `filename` for binary writing; a null name or a
  // file that cannot be created leaves getf() null, and the writer then takes
  // every call and writes nothing. The name is not copied: the caller keeps
  // it alive for the writer's life. May throw std::bad_alloc. Events given
  // before any head() and track() are written from position 0 as a bare
  // track body, by the same rules as inside a track.
  explicit MidiWrite(const char* filename);
  // Writes to the file open for writing at the descriptor `fd`, from its
  // current offset, through a descriptor of its own (`fd` stays the caller's
  // and open); `filename` names the file for the caller and is kept as
  // above. An `fd` that cannot be written leaves getf() null, as above.
  MidiWrite(const char* filename, int fd);
  // Fills in the track count, closes an open track, writes the window out and
  // closes the file.
  virtual ~MidiWrite();
  MidiWrite(const MidiWrite&) = delete;
  MidiWrite& operator=(const MidiWrite&) = delete;

  // Completes the file as destruction does (track count, open track, window)
  // and closes it; true when every byte reached the file. The writer takes no
  // further output afterwards, and destruction then does nothing more.
  bool close();

  // --- Chunks ----------------------------------------------------------------
  // Writes the 14-byte header chunk at position 0 and sets midiio::passa
  // and the writer's own format flag (version 0 or 1; another leaves them).
  // `tracks` is written as given and replaced on completion by the count of
  // track() calls, when there was one; `clicksperquarter` is the division word as it stands in
  // the file (ticks per quarter note, or the SMPTE form).
  void head(int version, int tracks, unsigned clicksperquarter);
  // Closes an open track (see endtrack()) and begins a new track chunk at the
  // end of the file.
  void track();
  // Writes the End of Track meta where due (not in the first track of a
  // format 1 file: there the caller writes it) and fills in the chunk's
  // length.
  void endtrack();
  // Writes the End of Track meta where due: once per track, except in the
  // first track of a format 1 file, whose user writes its own.
  void end();
  // Closes an open track and moves the write position to the end of the
  // file, for whole chunks written behind the tracks with put().
  void append();

  // --- The RIFF wrapper of an RMID file ---------------------------------------
  // Begins the file as a RIFF "RMID" file, whose size close() fills in; the
  // first output, before everything else.
  void riff();
  // Begins the RIFF "data" chunk that holds the Standard MIDI File written
  // next: head() writes at its start.
  void riffdata();
  // Ends the "data" chunk: closes an open track, fills in the chunk's size and
  // pads it to an even length. close() does so for a chunk still open.
  void endriffdata();

  // --- Bytes and numbers -----------------------------------------------------
  // Copies `len` bytes to the write position; a block longer than the window
  // is written to the file directly. A null block or len <= 0 writes nothing.
  [[gnu::always_inline]] void put(long len, const unsigned char* c) {
    if (c != nullptr && len > 0 && len <= bufsize - bufpos_) {  // the common case, inline: it fits
      std::memcpy(buf_ + bufpos_, c, static_cast<std::size_t>(len));
      advance(static_cast<int>(len));
    } else {
      putblock(len, c);
    }
  }
  [[gnu::always_inline]] void putbyte(std::uint8_t val) {
    if (bufpos_ < bufsize) {
      buf_[bufpos_] = val;
      advance(1);
    } else {
      putblock(1, &val);
    }
  }
  void putword(std::uint16_t val);
  void puttri(std::uint32_t val);  // the low 24 bits
  void putlong(std::uint32_t val);
  // A variable-length quantity of 1 to 4 bytes; a value above maxdelta calls
  // warning() and is written as maxdelta, and exact() turns false.
  void putdelta(std::uint32_t val) {
    if (val < 0x80)
      putbyte(static_cast<std::uint8_t>(val));  // most delta times are below 128 ticks
    else
      putlongdelta(val);
  }
  // Moves the write position to `pos`, 0 <= pos <= the file's length; inside
  // the window this costs no file access.
  void seek(long pos);

  // The output file, or null when none is open.
  std::FILE* getf() const { return f_; }
  // False without a file and after a failed or short write or positioning;
  // bytes still in the window or the stream's buffer are judged by close().
  bool good() const { return f_ != nullptr && !failed_; }
  // The system's error number of the file's failed creation (ENOENT for a
  // missing folder) or of the first failed write, positioning or close
  // (ENOSPC for a full disk, EFBIG past a file-size limit), or 0.
  int errnum() const { return errnum_; }
  // True while no time or data had to be shortened or left out.
  bool exact() const { return exact_; }
  int unitsperquarter() const { return clicks_; }
  long getcurpos() const { return curpos_; }
  std::uint64_t getcurtime() const { return curtime_; }

  // --- Time and status -------------------------------------------------------
  // Adds `ticks` to the pending delta time and the current time.
  void time(std::uint32_t ticks) {
    if (ticks >= 0x01000000) warning("generating unrealistic large pause");
    curdelta_ += ticks;
    curtime_ += ticks;
  }
  // Takes the pending delta time back.
  void cleardelta();
  // Writes the pending delta time and clears it.
  void puttime();
  // Writes a status byte (>= 0x80), left out under running status when it
  // repeats a note-off or note-on status.
  void putcode(std::uint8_t code) {
    MIDI_ASSERT(code >= 0x80);
    // Only note-off and note-on repeat their status under running status, so
    // the controller sequences the reader recognises keep their status bytes.
    if (!midiio::compress || code != lastcode_ || code > 0x9F) putbyte(code);
    lastcode_ = code;
  }

  // --- Channel messages (channel 0 to 15) ------------------------------------
  // A note, velocity, controller number or value outside 0 to 127 (a data
  // byte holds 7 bits), or a pitch bend outside 0 to 16383, leaves the event
  // out: warning() says why, exact() turns false, and the pending delta time
  // stays pending.
  void noteon(int channel, int note, int vel);
  void noteoff(int channel, int note, int vel);
  void polyaftertouch(int channel, int note, int val);
  void control(int channel, int what, int val);
  void program(int channel, int prg);
  void aftertouch(int channel, int val);
  void pitchbend(int channel, int val);  // 0 to 16383, centre 8192
  void highbank(int channel, int val);
  void wheel(int channel, int val);
  void breath(int channel, int val);
  void foot(int channel, int val);
  void portamentotime(int channel, int val);
  void data(int channel, int val);
  void volume(int channel, int val);
  void balance(int channel, int val);
  void expression(int channel, int val);
  void lowbank(int channel, int val);
  void hold(int channel, int val);
  void reverb(int channel, int val);
  void chorus(int channel, int val);
  void datainc(int channel, int val);
  void datadec(int channel, int val);
  void lowrpn(int channel, int val);
  void highrpn(int channel, int val);
  // Selects registered parameter 0 and sets its coarse value.
  void pitchbendrange(int channel, int halfnotes);
  // A channel message given as its status byte (0x80 to 0xEF) and its 1 or
  // 2 data bytes (each below 0x80), as MidiRead::getmessage() hands it over:
  // written exactly as the operation of its kind would write it, a note-on
  // of velocity 0 as noteoff() writes a note-off of velocity 0.
  [[gnu::always_inline]] void message(std::uint8_t status, const unsigned char* data) {
    MIDI_ASSERT(status >= 0x80 && status < 0xF0);
    if ((status & 0xE0) == 0xC0) {
      channelevent(status, 1, data[0], 0);
      return;
    }
    // A silent release takes the form noteoff() chooses: a velocity-0 note-on
    // after a note-on, else a note-off; chosen without a branch.
    const bool silent = ((status & 0xE0) == 0x80) & (data[1] == 0);
    const int release = ((lastcode_ & 0xF0) == 0x90 ? 0x90 : 0x80) | (status & 0x0F);
    const std::uint8_t code = static_cast<std::uint8_t>(status ^ ((status ^ release) & -int{silent}));
    channelevent(code, 2, data[0], data[1]);
  }

  // --- Meta events -------------------------------------------------------------
  // Δ FF what len data. A null block with a positive length, or a length
  // outside 0 to maxdelta, writes nothing at all (the pending time stays
  // pending) and calls warning().
  void meta(int what, long len, const unsigned char* data);
  // As meta(); a negative length writes nothing.
  void text(int what, long len, const unsigned char* txt);
  // Writes the head of a meta event (Δ FF what len) whose `len` data bytes the
  // caller then writes with put(), for data streamed in pieces.
  void metahead(int what, long len);
  virtual void prefixchannel(std::uint8_t channel);
  virtual void prefixport(std::uint8_t port);
  virtual void seqnumber(std::uint16_t seqno);
  virtual void smpteofs(int hour, int min, int sec, int frame, int fracframe);
  // Set Tempo: `usperquarter` microseconds per quarter note (500000 is 120
  // beats per minute); the low 24 bits are written.
  void tempo(std::uint32_t usperquarter);
  // `denom` is a note value (1, 2, 4 ... 256), written as its logarithm;
  // any other value is written as a quarter note.
  void tact(int nom, int denom, int v1, int v2);
  virtual void key(int signature, int isminor);

  // --- System exclusive and system messages ------------------------------------
  // Δ F0 and the bytes as they follow F0 in a file (length field, body, F7).
  // No data (a length of 0 or less, or a null block) writes nothing at all
  // and calls warning().
  void sysex(long syslen, const unsigned char* sysdata);
  // Δ F7 and the bytes as they follow F7 in a file (length field, then the
  // bytes): a continuation packet or an escape, written as it came. No data
  // writes nothing at all and calls warning(), as for sysex().
  void escape(long len, const unsigned char* data);
  // Writes the head of an F0 or F7 event (Δ and the status) whose bytes
  // after the status, length field included, the caller then writes with
  // put(), for data streamed in pieces.
  void syshead(std::uint8_t status);
  void gmreset();
  void gsreset();
  void gsexit();
  void songpos(std::uint16_t pos);
  void songselect(std::uint8_t song);
  void tunerequest();
  void timingclock();
  void start();
  void cont();
  void stop();
  void activesense();
  // Δ, status `what` (>= 0x80) under running status, then `len` bytes of
  // data. A null block with a positive length writes nothing and calls
  // warning().
  void event(int what, long len, const unsigned char* data);

  // Message hooks; both do nothing by default.
  virtual void error(const char* msg);
  virtual void warning(const char* msg);

 protected:
  // Writes the buffered bytes to the file.
  void flush();
  // putdelta() of a value of 128 or more.
  void putlongdelta(std::uint32_t val);
  // Encodes `val` as a variable-length quantity into `c` (room for 4 bytes)
  // and returns its length; a value above maxdelta is reported and clamped.
  int encode(std::uint32_t val, unsigned char* c);
  // Encodes the pending delta time into `e` (room for 4 bytes), clears it and
  // returns the length.
  int takedelta(unsigned char* e);
  // Puts a channel message with `n` data bytes (1 or 2), its pending delta
  // time and its status byte under running status, as one block.
  void channelevent(std::uint8_t code, int n, int d0, int d1);
  // True when `d0` and `d1` fit data bytes; else refuses the event as the
  // channel operations do.
  bool databytes(int d0, int d1);
  // Gives an open stream its large buffer beneath the window.
  void buffer();
  // Marks the writer failed, keeping the error number of the first failure.
  void fail();
  // Writes `n` bytes at file position `pos`; false when the stream could not
  // be positioned or took fewer bytes than it was given.
  bool writeat(long pos, const unsigned char* p, long n);
  // sysex() and escape(): Δ, `status` and the data.
  void sysevent(std::uint8_t status, long len, const unsigned char* data);
  // A 32-bit number, least significant byte first, as RIFF sizes are.
  void putlittle(std::uint32_t val);
  // put() of a block that does not fit behind bufpos_, or none at all.
  void putblock(long len, const unsigned char* c);
  // Moves the write position over `n` bytes just stored at bufpos_.
  void advance(int n) {
    bufpos_ += n;
    if (buflen_ < bufpos_) buflen_ = bufpos_;
    curpos_ += n;
    if (filesize_ < curpos_) filesize_ = curpos_;
  }

  const char* midiname_;
  std::FILE* f_ = nullptr;
  long trackpos_ = -1;  // chunk start of the open track; -1 before the first, 0 once closed
  long smfstart_ = 0;   // where the header chunk is: 0, or inside a RIFF data chunk
  bool riff_ = false;
  long datapos_ = 0;    // chunk start of the open RIFF data chunk, or 0
  long curpos_ = 0;
  long filesize_ = 0;
  int trackchannel_ = -1;
  int trackcount_ = 0;
  int lastcode_ = -1;
  int endtrack_ = 0;
  bool format0_;  // the file is written as format 0: end() writes the End of Track of its first track
  unsigned char buf_[bufsize];
  int bufpos_ = 0;  // index in buf_ of curpos_
  int buflen_ = 0;  // bytes at the start of buf_ waiting to be written
  std::uint64_t curdelta_ = 0;  // wide, so that filtered pauses add up without wrapping
  std::uint64_t curtime_ = 0;
  int clicks_ = 0;
  std::unique_ptr<char[]> streambuf_;  // the output stream's buffer; outlives the stream
  long streampos_ = 0;  // where the stream stands after the last write; -1 when unknown
  bool failed_ = false;
  int errnum_ = 0;
  bool exact_ = true;
};

// Inline, so that the short path of every channel message costs no call.
[[gnu::always_inline]] inline void MidiWrite::channelevent(std::uint8_t code, int n, int d0, int d1) {
  // The event is built in place in the window: at most 4 bytes of delta
  // time, the status byte and two data bytes.
  if (bufsize - bufpos_ < 7) flush();
  unsigned char* e = buf_ + bufpos_;
  int len;
  if (curdelta_ < 0x80) {  // most delta times are one byte
    e[0] = static_cast<unsigned char>(curdelta_);
    curdelta_ = 0;
    len = 1;
  } else if (curdelta_ < 0x4000) {  // and most others two, as encode() writes them
    e[0] = static_cast<unsigned char>(0x80 | (curdelta_ >> 7));
    e[1] = static_cast<unsigned char>(curdelta_ & 0x7F);
    curdelta_ = 0;
    len = 2;
  } else {
    len = takedelta(e);
  }
  // Running status as in putcode(). The status byte is stored either way
  // (the room is there) and counted only when due, which spares a branch.
  e[len] = code;
  len += (midiio::compress == 0) | (code != lastcode_) | (code > 0x9F);
  lastcode_ = code;
  e[len++] = static_cast<unsigned char>(d0);
  if (n == 2) e[len++] = static_cast<unsigned char>(d1);
  advance(len);
}

#pragma GCC visibility pop
