// SPDX-License-Identifier: MIT
// The event operations of MidiRead, listed once: one line per operation, in
// slot order, giving its name, its parameter list and its argument list.
// Every operation returns void. The classes that need one entry per
// operation (the copy filter, forwarders, recorders and logs) make their
// declarations and definitions from this list, so that a new event kind is a
// line here beside its declaration in midiread.h, its decoding and its
// encoding. midievent.cpp checks at compile time that each line is MidiRead's
// operation with these parameters.
//
// The list is used by defining, before including this file, the macro of
// each kind of operation the includer makes alike:
//   MIDIREAD_PART        the file's structure: header, tracks, End of Track
//   MIDIREAD_BLOCK       events whose data bytes are handed over or are the
//                        next bytes of the reader: text, meta, system
//                        exclusive, F7 events and chunks of other types
//   MIDIREAD_META        meta events with decoded values
//   MIDIREAD_CHANNEL     channel messages (the first parameter is the channel)
//   MIDIREAD_CONTROLLER  named controllers (the first parameter is the
//                        channel), which reach control() by default
//   MIDIREAD_RPN         registered parameter numbers, which reach control(),
//                        time() and data() by default
//   MIDIREAD_TIME        the delta time before each event
//   MIDIREAD_SONG        song position and song select, each with a value
//   MIDIREAD_SYSTEM      the system messages without parameters: real-time,
//                        tune request and the stored system exclusive ones
//   MIDIREAD_MESSAGE     a channel message undecoded (opt_rawchannel)
//   MIDIREAD_REPORT      error, warning and progress
// each as NAME(name, params, args), e.g. (noteon, (int channel, int note,
// int vel), (channel, note, vel)). A kind left undefined takes MIDIREAD_OP
// when that is defined, and is left out otherwise; the includer writes the
// operations it leaves out by hand. The file undefines all of these macros at
// its end, so it is included once per use and has no include guard.

#ifndef MIDIREAD_OP
#define MIDIREAD_OP(name, params, args)
#endif
#ifndef MIDIREAD_PART
#define MIDIREAD_PART MIDIREAD_OP
#endif
#ifndef MIDIREAD_BLOCK
#define MIDIREAD_BLOCK MIDIREAD_OP
#endif
#ifndef MIDIREAD_META
#define MIDIREAD_META MIDIREAD_OP
#endif
#ifndef MIDIREAD_CHANNEL
#define MIDIREAD_CHANNEL MIDIREAD_OP
#endif
#ifndef MIDIREAD_CONTROLLER
#define MIDIREAD_CONTROLLER MIDIREAD_OP
#endif
#ifndef MIDIREAD_RPN
#define MIDIREAD_RPN MIDIREAD_OP
#endif
#ifndef MIDIREAD_TIME
#define MIDIREAD_TIME MIDIREAD_OP
#endif
#ifndef MIDIREAD_SONG
#define MIDIREAD_SONG MIDIREAD_OP
#endif
#ifndef MIDIREAD_SYSTEM
#define MIDIREAD_SYSTEM MIDIREAD_OP
#endif
#ifndef MIDIREAD_MESSAGE
#define MIDIREAD_MESSAGE MIDIREAD_OP
#endif
#ifndef MIDIREAD_REPORT
#define MIDIREAD_REPORT MIDIREAD_OP
#endif

MIDIREAD_PART(head, (unsigned version, unsigned tracks, unsigned clicksperquarter), (version, tracks, clicksperquarter))
MIDIREAD_PART(track, (int trackno, long length, int channel), (trackno, length, channel))
MIDIREAD_PART(endtrack, (int trackno), (trackno))
MIDIREAD_BLOCK(text, (int what, int len, const char* whattext, const unsigned char* txt), (what, len, whattext, txt))
MIDIREAD_BLOCK(meta, (int what, int len, const unsigned char* data), (what, len, data))
MIDIREAD_PART(end, (), ())
MIDIREAD_META(prefixchannel, (unsigned char channel), (channel))
MIDIREAD_META(prefixport, (unsigned char port), (port))
MIDIREAD_META(seqnumber, (unsigned seqno), (seqno))
MIDIREAD_META(smpteofs, (int hour, int min, int sec, int frame, int fracframe), (hour, min, sec, frame, fracframe))
MIDIREAD_META(tact, (int nom, int denom, int v1, int v2), (nom, denom, v1, v2))
MIDIREAD_META(tempo, (std::uint32_t usperquarter), (usperquarter))
MIDIREAD_META(key, (int signature, int isminor), (signature, isminor))
MIDIREAD_CHANNEL(program, (int channel, int program), (channel, program))
MIDIREAD_CHANNEL(control, (int channel, int what, int value), (channel, what, value))
MIDIREAD_CONTROLLER(highbank, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(wheel, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(breath, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(foot, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(portamentotime, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(data, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(volume, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(balance, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(expression, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(lowbank, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(hold, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(reverb, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(chorus, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(datainc, (int channel, int val), (channel, val))
MIDIREAD_CONTROLLER(datadec, (int channel, int val), (channel, val))
MIDIREAD_RPN(lowrpn, (int channel, int val), (channel, val))
MIDIREAD_RPN(highrpn, (int channel, int val), (channel, val))
MIDIREAD_RPN(pitchbendrange, (int channel, int halfnotes), (channel, halfnotes))
MIDIREAD_CHANNEL(noteon, (int channel, int note, int vel), (channel, note, vel))
MIDIREAD_CHANNEL(noteoff, (int channel, int note, int vel), (channel, note, vel))
MIDIREAD_TIME(time, (std::uint32_t ticks), (ticks))
MIDIREAD_CHANNEL(pitchbend, (int channel, int val), (channel, val))
MIDIREAD_CHANNEL(polyaftertouch, (int channel, int note, int val), (channel, note, val))
MIDIREAD_CHANNEL(aftertouch, (int channel, int val), (channel, val))
MIDIREAD_SONG(songpos, (unsigned pos), (pos))
MIDIREAD_SONG(songselect, (unsigned char song), (song))
MIDIREAD_SYSTEM(tunerequest, (), ())
MIDIREAD_SYSTEM(timingclock, (), ())
MIDIREAD_SYSTEM(start, (), ())
MIDIREAD_SYSTEM(cont, (), ())
MIDIREAD_SYSTEM(stop, (), ())
MIDIREAD_SYSTEM(activesense, (), ())
MIDIREAD_BLOCK(sysex, (int syslen, const unsigned char* sysdata), (syslen, sysdata))
MIDIREAD_SYSTEM(gmreset, (), ())
MIDIREAD_SYSTEM(gsreset, (), ())
MIDIREAD_SYSTEM(gsexit, (), ())
MIDIREAD_MESSAGE(message, (int status, const unsigned char* data), (status, data))
MIDIREAD_PART(endmidi, (), ())
MIDIREAD_REPORT(error, (const char* msg), (msg))
MIDIREAD_REPORT(warning, (const char* msg), (msg))
MIDIREAD_REPORT(percent, (int perc), (perc))
MIDIREAD_BLOCK(escape, (int len, const unsigned char* data), (len, data))
MIDIREAD_BLOCK(chunk, (const char* type, long length), (type, length))

#undef MIDIREAD_OP
#undef MIDIREAD_PART
#undef MIDIREAD_BLOCK
#undef MIDIREAD_META
#undef MIDIREAD_CHANNEL
#undef MIDIREAD_CONTROLLER
#undef MIDIREAD_RPN
#undef MIDIREAD_TIME
#undef MIDIREAD_SONG
#undef MIDIREAD_SYSTEM
#undef MIDIREAD_MESSAGE
#undef MIDIREAD_REPORT
