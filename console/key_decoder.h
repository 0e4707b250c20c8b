// Key decoding: the bytes a terminal sends for its keys, turned into the
// console's key codes. Pure: no terminal, no clock; the caller reports the
// silence after a lone Escape (DecodeKeyTimeout) and the end of the input
// (DecodeKeyEnd), so every rule can be tested with plain byte strings.
#pragma once

#include <cstdint>
#include <string_view>

// How long a terminal may keep silent after an Escape before the Escape is
// taken as the key itself: terminals send a whole sequence in one write, so
// its bytes arrive well within this; a person does not type Escape and '['
// this fast.
inline constexpr int kEscapeTimeoutMs = 40;

// Extended key codes (each delivered as 0 followed by the code).
inline constexpr std::uint8_t kKeyDelete = 0x39;
inline constexpr std::uint8_t kKeyUp = 0x3A;
inline constexpr std::uint8_t kKeyLeft = 0x3B;
inline constexpr std::uint8_t kKeyRight = 0x3C;
inline constexpr std::uint8_t kKeyDown = 0x3D;
inline constexpr std::uint8_t kKeyF1 = 0x62;  // f1..f10 are 62h..6Bh

inline constexpr std::uint8_t kEscape = 27;

// One escape sequence per row, written without its leading Escape; every
// terminal variant of a key is one more row. Sequences not listed are read
// to their end and dropped.
struct KeyAlias {
  std::string_view sequence;
  std::uint8_t code;
};
inline constexpr KeyAlias kKeyAliases[] = {
    // Cursor keys: "[" in normal mode (CSI), "O" in application mode (SS3).
    {"[A", kKeyUp},
    {"OA", kKeyUp},
    {"[B", kKeyDown},
    {"OB", kKeyDown},
    {"[C", kKeyRight},
    {"OC", kKeyRight},
    {"[D", kKeyLeft},
    {"OD", kKeyLeft},
    {"[3~", kKeyDelete},
    // f1..f4: SS3 on xterm-likes, "[1x~" on rxvt and VT220 keyboards,
    // "[[x" on the Linux console (which also sends f5 so).
    {"OP", kKeyF1 + 0},
    {"OQ", kKeyF1 + 1},
    {"OR", kKeyF1 + 2},
    {"OS", kKeyF1 + 3},
    {"[11~", kKeyF1 + 0},
    {"[12~", kKeyF1 + 1},
    {"[13~", kKeyF1 + 2},
    {"[14~", kKeyF1 + 3},
    {"[[A", kKeyF1 + 0},
    {"[[B", kKeyF1 + 1},
    {"[[C", kKeyF1 + 2},
    {"[[D", kKeyF1 + 3},
    {"[[E", kKeyF1 + 4},
    // f5..f10 (16~ is skipped by the VT220 numbering).
    {"[15~", kKeyF1 + 4},
    {"[17~", kKeyF1 + 5},
    {"[18~", kKeyF1 + 6},
    {"[19~", kKeyF1 + 7},
    {"[20~", kKeyF1 + 8},
    {"[21~", kKeyF1 + 9},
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
