// SPDX-License-Identifier: MIT
#include "midisysex.h"

// The length byte counts everything behind it, F7 included: 5 here, for 7 bytes in all.
const unsigned char sysex_gmreset[7] = {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const unsigned char sysex_gsreset[12] = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12,
                                         0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const unsigned char sysex_gsexit[12] = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12,
                                        0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7};

int issysex(const unsigned char* sysex, const unsigned char* sysdata, int syslen) {
  const unsigned char* stored = sysex + 1;  // the received message starts behind its F0
  while (syslen > 0) {
    // The first byte compared is the stored length, so `sysdata` has to begin with its length byte
    // too.
    if (*stored != *sysdata) return 0;
    --syslen;
    // Leaving at F7 keeps `stored` inside its array; received bytes still uncounted then make the
    // result 0.
    if (*stored == 0xF7) break;
    ++stored;
    ++sysdata;
  }
  return syslen == 0;
}

int sysexlen(const unsigned char* sysex) {
  // There is no bound but F7, so the message must contain one; sysex_gmreset gives 7.
  int n = 1;
  while (sysex[n - 1] != 0xF7) ++n;
  return n;
}
