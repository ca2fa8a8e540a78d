// SPDX-License-Identifier: MIT
// The three system exclusive messages the reader recognises and the writer
// writes. Each is stored as its complete event: F0, a one-byte length, the
// message body, F7.
#pragma once

#pragma GCC visibility push(default)

extern const unsigned char sysex_gmreset[7];   // General MIDI System On, all devices
extern const unsigned char sysex_gsreset[12];  // GS reset
extern const unsigned char sysex_gsexit[12];   // GS exit

// 1 when `sysdata` (the `syslen` bytes after F0 of a received message, F7
// included) equals the stored message `sysex` after its F0, and nothing more.
int issysex(const unsigned char* sysex, const unsigned char* sysdata, int syslen);

// Number of bytes of the stored message `sysex` from F0 through its first F7.
int sysexlen(const unsigned char* sysex);

#pragma GCC visibility pop
