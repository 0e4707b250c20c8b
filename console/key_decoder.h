// Key decoding: the bytes a terminal sends for its keys, turned into the
// console's key codes (kKey* and kExtended* of console.h). Pure: no
// terminal, no clock; the caller reports the silence after a lone Escape
// (DecodeKeyTimeout) and the end of the input (DecodeKeyEnd), so every rule
// can be tested with plain byte strings.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"

// How long a terminal may keep silent after an Escape before the Escape is
// taken as the key itself: terminals send a whole sequence in one write, so
// its bytes arrive well within this; a person does not type Escape and '['
// this fast.
inline constexpr int kEscapeTimeoutMs = 40;

// One escape sequence per row, written without its leading Escape; every
// terminal variant of a key is one more row. Sequences not listed are read
// to their end and dropped.
struct KeyAlias {
  std::string_view sequence;
  std::uint8_t code;
};
inline constexpr KeyAlias kKeyAliases[] = {
    // Cursor keys: "[" in normal mode (CSI), "O" in application mode (SS3).
    {"[A", kExtendedUp},
    {"OA", kExtendedUp},
    {"[B", kExtendedDown},
    {"OB", kExtendedDown},
    {"[C", kExtendedRight},
    {"OC", kExtendedRight},
    {"[D", kExtendedLeft},
    {"OD", kExtendedLeft},
    {"[3~", kExtendedDelete},
    // f1..f4: SS3 on xterm-likes, "[1x~" on rxvt and VT220 keyboards,
    // "[[x" on the Linux console (which also sends f5 so).
    {"OP", kExtendedF1 + 0},
    {"OQ", kExtendedF1 + 1},
    {"OR", kExtendedF1 + 2},
    {"OS", kExtendedF1 + 3},
    {"[11~", kExtendedF1 + 0},
    {"[12~", kExtendedF1 + 1},
    {"[13~", kExtendedF1 + 2},
    {"[14~", kExtendedF1 + 3},
    {"[[A", kExtendedF1 + 0},
    {"[[B", kExtendedF1 + 1},
    {"[[C", kExtendedF1 + 2},
    {"[[D", kExtendedF1 + 3},
    {"[[E", kExtendedF1 + 4},
    // f5..f10 (16~ is skipped by the VT220 numbering).
    {"[15~", kExtendedF1 + 4},
    {"[17~", kExtendedF1 + 5},
    {"[18~", kExtendedF1 + 6},
    {"[19~", kExtendedF1 + 7},
    {"[20~", kExtendedF1 + 8},
    {"[21~", kExtendedF1 + 9},
};

// Longest sequence kept for matching; longer ones are still read to their
// end, then dropped (no alias is this long).
inline constexpr int kMaxSequence = 16;

// The bytes of an escape sequence read so far. Starts empty.
struct KeyDecoder {
  std::uint8_t sequence[kMaxSequence] = {};  // from the Escape on
  int length = 0;                            // 0: no sequence under way
  bool overlong = false;                     // bytes past kMaxSequence were dropped
};

// The key codes one step delivers, in order: none, one, or two (0 and an
// extended code; Escape and the byte behind it).
struct DecodedKeys {
  std::uint8_t codes[2] = {};
  int count = 0;
};

// Feeds one input byte. Outside a sequence every byte but Escape and NUL is
// a key as typed; NUL is dropped. Escape followed by "[" (CSI) or "O" (SS3) starts a sequence that
// runs to its final byte (40h..7Eh); a listed one gives 0 and its code, any
// other is dropped whole. A byte that cannot continue a sequence (a control
// code, or a byte of 80h..FFh) drops the unfinished sequence and is then
// decoded afresh; right behind a lone Escape it gives 27 and that byte.
DecodedKeys DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte);
// No byte followed within kEscapeTimeoutMs: a lone Escape is 27; an
// unfinished sequence is dropped.
DecodedKeys DecodeKeyTimeout(KeyDecoder& decoder);
// The input has ended: as DecodeKeyTimeout.
DecodedKeys DecodeKeyEnd(KeyDecoder& decoder);
// True while bytes of a sequence are held back.
inline bool DecoderHoldsBytes(const KeyDecoder& decoder) { return decoder.length > 0; }
