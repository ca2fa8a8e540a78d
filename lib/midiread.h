// SPDX-License-Identifier: MIT
// MidiRead: a streaming reader of Standard MIDI Files. It walks the file
// through a 1024-byte window and reports every header, track and event
// through one virtual operation per kind; subclasses override what they need.
//
// Errors: the traversal (run, runhead, runtrack) returns 1 or 0 and
// runevent() the bytes it took or 0, failure() then saying why; run(),
// runtrack(), runevent() and the primitive readers throw MidiTruncated when
// the file ends inside data they need, and nothing else throws but the
// constructor (std::bad_alloc). A file that cannot be opened is no
// exception: getf() is null and run() returns 0. Exceptions thrown by a
// subclass's event operations pass through the traversal unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#pragma GCC visibility push(default)

class MidiRead {
 public:
  // Bits of options_, set by a subclass in its constructor.
  enum : int {
    opt_rawcontrol = 1,  // every control change goes to control(); no named controllers, no RPN
    opt_skipevents = 2,  // runtrack() reads only the chunk header
    opt_rawmeta = 4,     // every meta event goes to meta()
    opt_rawsysex = 8,    // every system exclusive message goes to sysex()
    opt_rawchannel = 16, // a channel message whose data bytes are all below 0x80 goes to message() undecoded
    // Damage that players get past is repaired as it is read, each repair
    // recorded in the repair log (getmend()): a data byte above 127 clipped to
    // 127; a status byte that has no place in a file (F1, F4, F5, F9, FD) left
    // out with its data; data bytes with no running status to use left out up
    // to the next status byte, whose event takes the delta time written right
    // before it (see mendahead()); a meta event, system exclusive message or F7
    // event that runs past its chunk cut at the chunk's end (a cut F0 or F7
    // event gets its length field rewritten, at its own width, and a cut F0
    // message its closing F7), except that a meta event of a fixed length
    // (sequence number, channel prefix, port, tempo, SMPTE offset, time
    // signature, key signature) is left out with its delta time; a track chunk
    // that runs past the end of the file ended there, after its last whole
    // event; a delta time with no event behind it at a chunk's end left out.
    // With or without it, a track without End of Track is noted in the log
    // (the reader reports no end() for it).
    opt_repair = 32,
    // A channel message, song position or song select with a data byte above
    // 127 cannot be decoded (runevent() fails), unless opt_repair clips it.
    opt_checkdata = 64,
    // A track ends at its first End of Track: the bytes behind it inside the
    // chunk are left unread and recorded in the repair log (Mend::behindend).
    opt_firstend = 128,
  };
  static constexpr int bufsize = 1024;
  // Size of the stream buffer beneath the window of a file the reader opens.
  static constexpr std::size_t streambuffer = 65536;

  // Reads the open stream `f` when it is not null (the caller keeps it open
  // while the reader uses it and closes it afterwards); otherwise opens
  // `filename` for binary reading and closes it on destruction. A name that
  // cannot be opened, or names a directory (errno EISDIR), leaves getf()
  // null. The name is not copied: the caller keeps it alive for the reader's
  // life. May throw std::bad_alloc.
  MidiRead(const char* filename, std::FILE* f);
  virtual ~MidiRead();
  MidiRead(const MidiRead&) = delete;
  MidiRead& operator=(const MidiRead&) = delete;

  // --- Traversal -----------------------------------------------------------
  // Walks the header and every chunk behind it: each "MTrk" chunk as a track
  // (numbered from 1, however many the header announces), each chunk of
  // another type through chunk(). Bytes behind the announced tracks that are
  // no track chunk and no whole chunk end the walk (gettrailing() counts
  // them). 1 when the whole file was read, 0 when there is no file, on a bad
  // header, bytes that are no chunk where an announced track should be, or an
  // event that cannot be decoded (failure() then says which). Throws
  // MidiTruncated when the file ends inside data it needs.
  int run();
  // Reads the header chunk and calls head(); 1 or 0. The header is found at
  // position 0, or inside the "data" chunk of a RIFF "RMID" file; a header
  // longer than 6 bytes is read by its first six and skipped by its length.
  // Leaves the position at the first chunk behind the header.
  int runhead();
  // Reads the track chunk at getcurpos() and reports it; 1 or 0.
  int runtrack(int trackno);
  // Decodes the one event at getcurpos() (behind its delta time) and reports
  // it; returns the bytes it took, or 0 when it cannot be decoded. An F0 or
  // F7 event that reaches past `trackend` cannot be decoded. Calls no time()
  // and leaves the current time alone.
  int runevent(long trackend);
  // Takes the event at getcurpos() (behind its delta time) undecoded when it
  // is a channel message whose data bytes are all below 0x80 and the window
  // holds at least three bytes from its start: consumes it and returns its
  // status byte (running status applied, as runevent() would) with `data`
  // pointing at its 1 or 2 data bytes inside the window, valid until the
  // next read or seek. Any other
  // event is left alone (0 returned, nothing consumed) for runevent().
  [[gnu::always_inline]] int getmessage(const unsigned char*& data) {
    if (buflen_ < 3) return 0;  // near the window's end: the ordinary path refills it
    const unsigned char* p = buf_ + bufpos_;
    // Whether the status is written out or running is as unforeseeable as
    // the music, so it is chosen without a branch.
    const int statuslen = p[0] >> 7;
    // p[0] when it is a status byte, else lastcode_ (-1 when no status is in force)
    const int status = lastcode_ + ((p[0] - lastcode_) & -statuslen);
    if (status < 0x80 || status >= 0xF0) return 0;
    const int datalen = 2 - ((status & 0xE0) == 0xC0);  // program change and channel pressure have one
    if (((p[statuslen] | p[statuslen + datalen - 1]) & 0x80) != 0) return 0;
    pos_ = curpos_;
    lastcode_ = status;
    data = p + statuslen;
    consume(statuslen + datalen);
    return status;
  }
  // Reads a stream shared with other readers (one given to the constructor)
  // in blocks of up to `bytes` beneath the window, allocated here once, so
  // that reading a track through costs few read calls; 0 (the default)
  // reads only what the window needs. For a stream the reader opened itself
  // the stream's own buffer does this already, and the call changes nothing.
  void setreadahead(std::size_t bytes);
  // Sets the channel reported for the current track; -1 to 15.
  void setchannel(int channel);

  // --- Primitive readers ---------------------------------------------------
  // The open input, or null when the file could not be opened.
  std::FILE* getf() const { return f_; }
  // Position of the next byte to be consumed.
  long getcurpos() const { return curpos_; }
  // Position where the current event (or chunk) began.
  long geteventpos() const { return pos_; }
  // Absolute time in ticks of the current event within its track.
  std::uint64_t getcurtime() const { return curtime_; }
  // Channel of the current track as scanchannel() found it.
  int getchannel() const { return curchannel_; }
  // True when, during the last run(), an event or delta time ran past the
  // end of its track chunk (the traversal then goes on from the chunk's
  // declared end, so the overrunning bytes were read twice).
  bool overran() const { return overran_; }
  // Where the file is, valid after runhead(): the Standard MIDI File runs
  // from getsmfstart() (its "MThd") to getsmfend(); its first chunk behind
  // the header begins at getfirstchunk(). For a plain file that is the whole
  // file; isriff() tells a file inside the "data" chunk of a RIFF "RMID" file.
  long getsmfstart() const { return smfstart_; }
  long getsmfend() const { return smfend_; }
  long getfirstchunk() const { return firstchunk_; }
  bool isriff() const { return riff_; }
  long getfilesize() const { return filesize_; }
  // After run(): the number of "MTrk" chunks the file holds, the number of
  // chunks of other types, and the bytes behind the last chunk that are no
  // whole chunk and were left unread.
  int gettrackchunks() const { return trackchunks_; }
  int getotherchunks() const { return otherchunks_; }
  long gettrailing() const { return trailing_; }
  // True when the 4 bytes at `type` can be a chunk type: printable ASCII.
  static bool ischunktype(const unsigned char* type);
  // True when the file is a Standard MIDI File that a text-mode transfer
  // damaged, each LF byte (0A) turned into CR LF (0D 0A): its chunks do not
  // fit its bytes, and fit them exactly (every chunk whole, the last one
  // ending the file) once every 0D 0A is read back as 0A. Reads the chunk
  // heads, and the whole file only when they do not fit; leaves the position
  // anywhere. Throws nothing.
  bool textmode();
  // The byte at getcurpos() as the file held it before such a transfer,
  // consumed: 0D 0A is read as one 0A. -1 at the end of the file.
  int getlf();
  // Why the last traversal or runevent() failed, or null when nothing failed.
  // The text is a constant of the library or, for a chunk whose length runs
  // past the file, held by the reader until its next traversal.
  const char* failure() const { return failure_; }
  // The failure() of runhead() for a file that starts as a Standard MIDI File
  // but whose header chunk claims more bytes than the file holds: a damaged
  // MIDI file rather than a file of another kind.
  static const char longheader[];

  // --- The repair log --------------------------------------------------------
  // What the reader did to a file that is not quite well formed: the repairs
  // of opt_repair and the bytes opt_firstend left out. One entry per kind and
  // track, in the order first met: the track (trackno_ at the time, 0 for
  // none), the byte offset of the first occurrence and how many there were
  // (bytes for behindend, cuttrack and orphandata; occurrences otherwise). The
  // log is a small table inside the reader, so recording allocates nothing;
  // run() empties it, runevent() and runtrack() add to it.
  struct Mend {
    enum Kind : std::uint8_t {
      clipped,      // data bytes above 127 clipped to 127
      straystatus,  // status bytes that have no place in a file left out with their data
      orphandata,   // data bytes with no running status left out
      cutmeta,      // meta events cut at the end of their chunk
      cutsysex,     // F0 or F7 events cut at the end of their chunk
      cuttrack,     // a track chunk cut by the end of the file: `count` bytes missing
      lonedelta,    // a delta time with no event behind it left out
      noend,        // a track without End of Track
      behindend,    // bytes behind a track's first End of Track left out
      cutfixed,     // a meta event of a fixed length cut by the end of its chunk, left out
      closedsysex,  // system exclusive messages cut at the end of their chunk and closed with F7
    };
    Kind kind;
    int track;
    long first;
    long count;
  };
  static constexpr int maxmends = 32;
  // Entries of the log, 0 to maxmends; getmend(i) for i below that. Valid
  // until the reader records more or is destroyed.
  int getmendcount() const { return mendcount_; }
  const Mend& getmend(int i) const { return mends_[i]; }
  // Occurrences not recorded because the table was full.
  long getmendsuncounted() const { return mendsuncounted_; }
  // Records `count` of `kind` at byte offset `at` in track trackno_: a caller
  // that drives the events itself records what it reads so.
  void mend(Mend::Kind kind, long at, long count = 1);
  // Empties the log.
  void clearmends() {
    mendcount_ = 0;
    mendsuncounted_ = 0;
  }
  // True once the current track's End of Track has been decoded (runtrack()
  // and the constructor clear it).
  bool ended() const { return ended_; }
  // During sysex() for a message that opt_repair cut at its chunk's end and
  // closed: the position of the closing F7, which the file does not hold
  // (the last of the message's bytes); -1 otherwise.
  long getcloseat() const { return closeat_; }
  // Under opt_repair, behind the delta time `delta` read from `at`, mends what
  // stands where the event should begin, as run() does; a caller that reads
  // the delta times itself calls it before it uses `delta`. Data bytes with no
  // running status to use are left out up to the next status byte, and
  // `delta` becomes the delta time written right before that byte (the bytes
  // read as a delta time were the tail of the damage too); false when the
  // track ends here instead: such bytes up to the chunk's end, or a meta event
  // of a fixed length that the chunk's end cuts, left out with the delta time.
  // Each recorded in the log; without opt_repair nothing happens (true).
  bool mendahead(long at, long trackend, std::uint32_t& delta);
  // The length of the meta events of `type` that have a fixed one, or -1.
  static int fixedlength(int type);

  // Consumes `n` bytes and returns a pointer to them inside the window, valid
  // only until the next read or seek. Null for n = 0 and, after warning(), for
  // n > 1024 (nothing consumed); throws MidiTruncated when the file does not
  // have the bytes.
  [[gnu::always_inline]] const unsigned char* get(int n) {
    if (n > 0 && n <= buflen_) {  // the common case, inline: the bytes are in the window
      const unsigned char* p = buf_ + bufpos_;
      consume(n);
      return p;
    }
    return getmore(n);
  }
  // One byte, and big-endian numbers of 2, 3 and 4 bytes; throw MidiTruncated
  // when the bytes are not there.
  [[gnu::always_inline]] int getbyte() {
    if (buflen_ > 0) {
      consume(1);
      return buf_[bufpos_ - 1];
    }
    return *getmore(1);
  }
  unsigned getword();
  std::uint32_t gettri();
  std::uint32_t getlong();
  // A variable-length quantity of at most 4 bytes (at most 0x0FFFFFFF).
  [[gnu::always_inline]] std::uint32_t getdelta() {
    if (buflen_ > 0 && buf_[bufpos_] < 0x80) {  // the common one-byte quantity, inline
      consume(1);
      return buf_[bufpos_ - 1];
    }
    return getlongdelta();
  }
  // Makes `pos` the next position to be read; a negative position or the
  // current one changes nothing, and a position inside the window costs no
  // file access.
  void seek(long pos) {
    if (pos != curpos_) moveto(pos);
  }

  // --- Timing and names ----------------------------------------------------
  // Microseconds of `units` ticks at `msperbeat` microseconds per quarter
  // note, with the file's division (valid after runhead()).
  std::uint32_t microsec(std::uint32_t units, std::uint32_t msperbeat) const;
  // Ticks of `microsec` microseconds at `msperbeat` microseconds per quarter.
  std::uint32_t units(std::uint32_t microsec, std::uint32_t msperbeat) const;
  // The note's name without octave ("c" to "b", sharps only), in a static
  // buffer that the next call overwrites.
  static const char* notename(unsigned char note);
  // The General MIDI program name, or the drum set name on channel 9; the
  // empty text for a program without a name.
  static const char* progname(int n, int channel);

  // --- The event interface, in slot order ----------------------------------
  // midiops.h lists these operations again, one line each, for the classes
  // that need one entry per operation; a new one goes in both, and the build
  // checks that they agree.
  virtual void head(unsigned version, unsigned tracks, unsigned clicksperquarter);
  virtual void track(int trackno, long length, int channel);
  virtual void endtrack(int trackno);
  // Meta types 1 to 15; `whattext` names types 1 to 7 and is null above.
  virtual void text(int what, int len, const char* whattext, const unsigned char* txt);
  // Meta events without an operation of their own (all of them under
  // opt_rawmeta). `data` is null when len is 0 or above 1024.
  virtual void meta(int what, int len, const unsigned char* data);
  virtual void end();
  virtual void prefixchannel(unsigned char channel);
  virtual void prefixport(unsigned char port);
  virtual void seqnumber(unsigned seqno);
  virtual void smpteofs(int hour, int min, int sec, int frame, int fracframe);
  // Time signature nom/denom, `denom` a note value (1, 2, 4 ...); `v1` MIDI
  // clocks per metronome click, `v2` 32nd notes per quarter note.
  virtual void tact(int nom, int denom, int v1, int v2);
  // Set Tempo: `usperquarter` microseconds per quarter note (500000 is 120
  // beats per minute), at the current time (getcurtime()).
  virtual void tempo(std::uint32_t usperquarter);
  virtual void key(int signature, int isminor);
  virtual void program(int channel, int program);
  virtual void control(int channel, int what, int value);
  virtual void highbank(int channel, int val);
  virtual void wheel(int channel, int val);
  virtual void breath(int channel, int val);
  virtual void foot(int channel, int val);
  virtual void portamentotime(int channel, int val);
  virtual void data(int channel, int val);
  virtual void volume(int channel, int val);
  virtual void balance(int channel, int val);
  virtual void expression(int channel, int val);
  virtual void lowbank(int channel, int val);
  virtual void hold(int channel, int val);
  virtual void reverb(int channel, int val);
  virtual void chorus(int channel, int val);
  virtual void datainc(int channel, int val);
  virtual void datadec(int channel, int val);
  virtual void lowrpn(int channel, int val);
  virtual void highrpn(int channel, int val);
  virtual void pitchbendrange(int channel, int halfnotes);
  virtual void noteon(int channel, int note, int vel);
  virtual void noteoff(int channel, int note, int vel);
  virtual void time(std::uint32_t ticks);
  // Pitch bend 0 to 16383 (8192 the centre); a value above 16383 tells of a
  // data byte above 127 (as songpos() does for a song position).
  virtual void pitchbend(int channel, int val);
  virtual void polyaftertouch(int channel, int note, int val);
  virtual void aftertouch(int channel, int val);
  virtual void songpos(unsigned pos);
  virtual void songselect(unsigned char song);
  virtual void tunerequest();
  virtual void timingclock();
  virtual void start();
  virtual void cont();
  virtual void stop();
  virtual void activesense();
  // System exclusive messages not recognised as a stored one (all of them
  // under opt_rawsysex): the `syslen` bytes after F0, length field included,
  // as far as the length field says (F7 included when the message ends
  // there; a first packet has none). For a message longer than the window
  // `sysdata` is null and the bytes are the next ones of the reader, which
  // the operation may read with get() (see streamsysex()); the reader goes
  // on behind them whatever the operation consumed.
  virtual void sysex(int syslen, const unsigned char* sysdata);
  virtual void gmreset();
  virtual void gsreset();
  virtual void gsexit();
  // Under opt_rawchannel, a channel message as getmessage() takes it (only
  // the last two bytes of a file are left to the ordinary decoding): its
  // status byte (0x80 to 0xEF, running status applied) and its 1 or 2 data
  // bytes in the window, valid only during the call. Does nothing by default.
  virtual void message(int status, const unsigned char* data);
  virtual void endmidi();
  virtual void error(const char* msg);
  virtual void warning(const char* msg);
  virtual void percent(int perc);
  // An F7 event, a continuation packet of a system exclusive message sent in
  // packets or an escape carrying any bytes: `len` and `data` as for sysex(),
  // the bytes after F7, length field included.
  virtual void escape(int len, const unsigned char* data);
  // A chunk behind the header of a type other than "MTrk" (a second "MThd"
  // included): its 4-character `type` (not terminated, valid during the
  // call) and its length; its data are the next bytes of the reader, which
  // goes on behind them afterwards.
  virtual void chunk(const char* type, long length);

  // Decoding options (opt_ bits).
  int options_ = 0;
  // Header words: format, announced track count, division.
  int version_ = 0;
  int tracks_ = 0;
  int clicks_ = 0;
  // Number of the track chunk being read, from 1.
  int trackno_ = 0;

 protected:
  // The merge of a file's tracks looks at the event behind each delta time
  // without taking it (need(), wholeevent()).
  friend class MidiMerge;
  // Returns `n` bytes at getcurpos() without consuming them, or null when
  // they cannot be had.
  [[gnu::always_inline]] const unsigned char* need(int n) { return n > 0 && n <= buflen_ ? buf_ + bufpos_ : needmore(n); }
  // need() when the window does not hold the bytes: refills it.
  const unsigned char* needmore(int n);
  // get() when the window does not hold the bytes.
  const unsigned char* getmore(int n);
  // getdelta() beyond the one-byte case.
  std::uint32_t getlongdelta();
  // seek() to a position other than the current one.
  void moveto(long pos);
  // Forgets the bytes the window holds: the next read refills it.
  void forget() {
    buflen_ = 0;
    bufpos_ = 0;
  }
  // Consumes `n` bytes that the window holds.
  void consume(int n) {
    buflen_ -= n;
    bufpos_ += n;
    curpos_ += n;
  }
  // Reads up to `n` bytes of the file from position `at` into `to`; returns
  // the count read (0 at the end or on an error).
  int fill(unsigned char* to, int n, long at);
  // One positioned read of up to `n` bytes of fd_ at `at`; the count read,
  // 0 at the end or on an error.
  long pread(unsigned char* to, std::size_t n, long at);
  // Channel of the track's first 512 bytes: -1 none, 0 to 15, -2 several.
  int scanchannel(std::uint32_t maxlen);
  // Bytes from getcurpos() through the first F7 within min(1024, maxlen), or 0.
  int scansysevent(std::uint32_t maxlen);
  // Finds the "data" chunk of a RIFF file whose "RIFF" tag was just read;
  // 1, or 0 with failure() set.
  int findriffdata();
  // Reads the chunk of another type than "MTrk" at getcurpos() and reports
  // it through chunk(); 1 or 0.
  int runchunk();
  // runevent() beyond the undecoded channel message: kept out of line, so
  // that the common case stays small.
  [[gnu::noinline]] int decode(long trackend);
  // Under opt_repair, before the event behind the delta time `delta` read
  // from `at`: false when the track ends here (a delta time with no event, an
  // event cut by the file's end, or what mendahead() ends it with), recorded
  // in the log.
  [[gnu::noinline]] bool repairahead(long at, long trackend, std::uint32_t& delta);
  // The first byte at or behind `from` and before `trackend` that is above
  // 127 and begins an event (a status byte, not the first byte of a delta
  // time of several bytes in front of one), or `trackend`; `deltaat` then
  // says where the delta time in front of it begins (-1 when none stands
  // between `from` and it). The position is left anywhere.
  long nextstatus(long from, long trackend, long& deltaat);
  // Whether the event at getcurpos() (behind its delta time) lies whole
  // before `trackend`, its data apart for a meta, F0 or F7 event (those are
  // cut at the chunk's end under opt_repair): how a track cut by the file's
  // end is ended after its last whole event.
  bool wholeevent(long trackend);
  // Whether the chunks from the file's start fit its bytes exactly, read as
  // they stand or (`lf`) with every 0D 0A read as 0A.
  bool chunksfit(bool lf);
  // Sets failure() to say that chunk `number`, whose head is at `h`, claims
  // `length` bytes where `left` are left.
  void chunkclaims(const unsigned char* h, int number, long length, long left);

  // What every event touches comes first, within one cache line of the
  // object's start; the window last.
  int buflen_ = 0;  // valid bytes from bufpos_ on
  int bufpos_ = 0;  // index of the byte at curpos_
  int lastcode_ = -1;
  long pos_ = 0;
  long curpos_ = 0;
  const char* midiname_;
  std::FILE* f_ = nullptr;
  std::unique_ptr<char[]> streambuf_;  // the buffer of a stream the reader opened; outlives the stream
  long streampos_ = -1;  // where our own stream stands after the last refill; -1 when unknown
  std::unique_ptr<unsigned char[]> ahead_;  // the read-ahead block of a shared stream, or null
  std::size_t aheadsize_ = 0;
  long aheadpos_ = 0;  // file position of ahead_[0]
  long aheadlen_ = 0;  // bytes held from there
  int fd_ = -1;  // f_'s descriptor, or -1 for a stream without one (a stream in memory)
  int shouldclose_ = 0;
  long filesize_ = 0;
  int curchannel_ = -1;
  std::uint64_t curtime_ = 0;
  int percent_ = -1;  // outside 0..100, so that the first event reports its percentage
  std::uint32_t tracklen_ = 0;
  long smfstart_ = 0;
  long smfend_ = 0;
  long firstchunk_ = 0;
  bool riff_ = false;
  int trackchunks_ = 0;
  int otherchunks_ = 0;
  long trailing_ = 0;
  const char* failure_ = nullptr;
  bool overran_ = false;
  bool ended_ = false;
  // A position whose byte every refill of the window reads as F7, even just
  // past the file's end: the close of a system exclusive message that a
  // repair cut, while it is read; -1 otherwise.
  long closeat_ = -1;
  int mendcount_ = 0;
  long mendsuncounted_ = 0;
  Mend mends_[maxmends];
  char failbuf_[112];  // a failure text made for this file
  unsigned char buf_[bufsize];
};

#pragma GCC visibility pop
