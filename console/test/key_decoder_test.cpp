// The key decoder on plain byte strings: every listed sequence, lone and
// trailing Escapes, sequences it does not know, and sequences cut short.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Codes = std::vector<int>;

// How the bytes of a row end: the input goes on (nothing more comes), a
// terminal keeps silent past the Escape timeout, or the input ends.
enum class After { Nothing, Silence, End };

// Feeds the bytes singly to a fresh decoder, as a program reading keys would, and gathers each
// code delivered on the way. With After::Nothing, bytes still held at the end stay in the decoder
// and do not show in the result: a single Escape gives an empty list, and 27 only with Silence or
// End.
Codes Decode(const std::string& bytes, After after) {
  KeyDecoder decoder;
  Codes codes;
  // One byte may deliver no code, one, or several, so each answer is added by its count; entries
  // beyond the count are not looked at.
  auto take = [&](DecodedKeys keys) {
    for (int i = 0; i < keys.count; ++i) codes.push_back(keys.codes[i]);
  };
  // The cast keeps high bytes positive where char is signed: E9 goes in as 233, not as -23.
  for (const char byte : bytes) take(DecodeKeyByte(decoder, static_cast<std::uint8_t>(byte)));
  if (after == After::Silence) take(DecodeKeyTimeout(decoder));
  if (after == After::End) take(DecodeKeyEnd(decoder));
  return codes;
}

// Makes a byte string readable in failure messages, since a raw Escape would act on the terminal
// showing them. The up arrow becomes "ESC [ A ".
std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value == 27) {
      text += "ESC ";
    } else if (value < 32 || value >= 127) {
      text += "\\x" + std::to_string(value) + " ";
    } else {
      text += std::string(1, byte) + " ";
    }
  }
  return text;
}

// One key as the terminal sends it and as the program gets it. Several rows may share a code,
// because terminals differ: f1 comes in three spellings, all delivered as 0 and 0x62.
struct SequenceCase {
  std::string bytes;
  int code;  // the extended code delivered after 0
};

// Every variant a terminal may send for each key the system knows.
const SequenceCase kSequences[] = {
    {"\x1b[A", 0x3A},  {"\x1bOA", 0x3A},  {"\x1b[B", 0x3D},  {"\x1bOB", 0x3D},  {"\x1b[C", 0x3C},
    {"\x1bOC", 0x3C},  {"\x1b[D", 0x3B},  {"\x1bOD", 0x3B},  {"\x1b[3~", 0x39}, {"\x1bOP", 0x62},
    {"\x1bOQ", 0x63},  {"\x1bOR", 0x64},  {"\x1bOS", 0x65},  {"\x1b[11~", 0x62}, {"\x1b[12~", 0x63},
    {"\x1b[13~", 0x64}, {"\x1b[14~", 0x65}, {"\x1b[15~", 0x66}, {"\x1b[17~", 0x67}, {"\x1b[18~", 0x68},
    {"\x1b[19~", 0x69}, {"\x1b[20~", 0x6A}, {"\x1b[21~", 0x6B}, {"\x1b[[A", 0x62},  {"\x1b[[B", 0x63},
    {"\x1b[[C", 0x64},  {"\x1b[[D", 0x65},  {"\x1b[[E", 0x66},
};

TEST(KeyDecoder, KnownSequencesGiveZeroAndTheirCode) {
  for (const SequenceCase& row : kSequences) {
    SCOPED_TRACE(Printable(row.bytes));
    EXPECT_EQ(Decode(row.bytes, After::Nothing), (Codes{0, row.code}));
    // Between other keys, with nothing of it left over or running into them.
    EXPECT_EQ(Decode("a" + row.bytes + "b", After::Nothing), (Codes{'a', 0, row.code, 'b'}));
    EXPECT_EQ(Decode(row.bytes + row.bytes, After::Nothing), (Codes{0, row.code, 0, row.code}));
    // A complete sequence holds nothing back: silence and the end add nothing.
    EXPECT_EQ(Decode(row.bytes, After::Silence), (Codes{0, row.code}));
    EXPECT_EQ(Decode(row.bytes, After::End), (Codes{0, row.code}));
  }
}

TEST(KeyDecoder, EveryPrefixOfASequenceWaitsForMore) {
  for (const SequenceCase& row : kSequences) {
    // Stops one byte short of the whole: for f1 as ESC [ 1 1 ~ the prefixes are one to four bytes
    // long. The test also keeps the table free of a sequence that is the beginning of another, as
    // that one would deliver its code too early.
    for (std::size_t length = 1; length < row.bytes.size(); ++length) {
      const std::string prefix = row.bytes.substr(0, length);
      SCOPED_TRACE(Printable(prefix));
      KeyDecoder decoder;
      for (const char byte : prefix) {
        EXPECT_EQ(DecodeKeyByte(decoder, static_cast<std::uint8_t>(byte)).count, 0);
      }
      // No codes so far would also fit bytes that were thrown away; this tells waiting from
      // dropping.
      EXPECT_TRUE(DecoderHoldsBytes(decoder));
    }
  }
}

struct DecodeCase {
  const char* name;  // the rule the row stands for
  std::string bytes;
  After after;
  Codes codes;
};

// Three outcomes recur. A sequence that is complete but unknown gives nothing. One cut short by a
// byte that cannot belong to it is dropped, and that byte is then taken on its own: Return gives
// 13, a new Escape starts the next sequence, NUL gives nothing. A lone Escape is the exception, as
// it is a key itself and comes out as 27 once the next byte, silence or the end shows that no
// sequence follows. Rows containing NUL give their length, because a plain literal would end at
// that byte.
const DecodeCase kCases[] = {
    {"plain bytes as typed", "aZ9 ~", After::Nothing, {'a', 'Z', '9', ' ', '~'}},
    {"control codes as typed", "\x01\x05\x09\x0d\x18\x19", After::Nothing, {1, 5, 9, 13, 24, 25}},
    {"backspace both ways", "\x08\x7f", After::Nothing, {8, 127}},
    // Ctrl-@ sends NUL, which would read as the prefix of an extended key
    // and make the next typed character act as one.
    {"NUL is dropped", std::string("a\0b", 3), After::Nothing, {'a', 'b'}},
    {"NUL before a digit", std::string("\0" "9", 2), After::Nothing, {'9'}},
    {"Escape then NUL", std::string("\x1b\0", 2), After::Nothing, {27}},
    {"CSI cut by NUL", std::string("\x1b[\0x", 4), After::Nothing, {'x'}},
    {"high bytes pass", "\x80\xa0\xff", After::Nothing, {0x80, 0xA0, 0xFF}},
    {"Ctrl-C is a byte to the decoder", "\x03", After::Nothing, {3}},
    // A lone Escape.
    {"Escape waits for what follows", "\x1b", After::Nothing, {}},
    {"Escape then silence", "\x1b", After::Silence, {27}},
    {"Escape last in the input", "\x1b", After::End, {27}},
    {"Escape then a letter", "\x1bx", After::Nothing, {27, 'x'}},
    {"Escape then Return", "\x1b\x0d", After::Nothing, {27, 13}},
    {"Escape then a high byte", "\x1b\xe9", After::Nothing, {27, 0xE9}},
    {"two Escapes, the first given at once", "\x1b\x1b", After::Nothing, {27}},
    {"two Escapes at the end", "\x1b\x1b", After::End, {27, 27}},
    {"Escape before a sequence", "\x1b\x1b[A", After::Nothing, {27, 0, 0x3A}},
    // Sequences not listed: read to their end and dropped.
    {"shifted up arrow", "\x1b[1;2A", After::Nothing, {}},
    {"Home", "\x1b[H", After::Nothing, {}},
    {"End in application mode", "\x1bOF", After::Nothing, {}},
    {"Insert", "\x1b[2~", After::Nothing, {}},
    {"f11", "\x1b[23~", After::Nothing, {}},
    {"f16 (the number after f10 that is skipped)", "\x1b[16~", After::Nothing, {}},
    {"Ctrl-Delete", "\x1b[3;5~", After::Nothing, {}},
    {"SS3 with a parameter", "\x1bO2P", After::Nothing, {}},
    {"Linux console f6 lookalike", "\x1b[[F", After::Nothing, {}},
    {"private CSI", "\x1b[?1;2c", After::Nothing, {}},
    {"intermediate byte", "\x1b[1 q", After::Nothing, {}},
    {"unknown then keys", "\x1b[5~x\x1b[B", After::Nothing, {'x', 0, 0x3D}},
    {"longer than kept, still dropped whole", "\x1b[1;2;3;4;5;6;7;8;9;10A", After::Nothing, {}},
    {"overlong with a known ending", "\x1b[111111111111111111111A", After::Nothing, {}},
    // Sequences cut short.
    {"CSI cut by Return", "\x1b[\x0d", After::Nothing, {13}},
    {"CSI with digits cut by Return", "\x1b[1\x0d", After::Nothing, {13}},
    {"SS3 cut by a control code", "\x1bO\x05", After::Nothing, {5}},
    {"CSI cut by Escape starts a new one", "\x1b[1\x1b[A", After::Nothing, {0, 0x3A}},
    {"CSI cut by a high byte", "\x1b[1\xa0", After::Nothing, {0xA0}},
    {"CSI cut by DEL", "\x1b[\x7f", After::Nothing, {127}},
    {"Linux prefix cut by a digit", "\x1b[[1", After::Nothing, {'1'}},
    {"CSI then silence", "\x1b[", After::Silence, {}},
    {"CSI with digits then silence", "\x1b[1", After::Silence, {}},
    {"SS3 at the end of the input", "\x1bO", After::End, {}},
    {"CSI at the end of the input", "\x1b[3", After::End, {}},
};

TEST(KeyDecoder, Rules) {
  for (const DecodeCase& row : kCases) {
    // Puts the rule and the bytes into the failure message, as the loop alone would not tell which
    // row failed.
    SCOPED_TRACE(std::string(row.name) + ": " + Printable(row.bytes));
    EXPECT_EQ(Decode(row.bytes, row.after), row.codes);
  }
}

// Once the timeout has delivered the Escape, the decoder must have forgotten it. Otherwise the [
// and A that follow would complete the up arrow and come out as 0 and 0x3A rather than as two
// typed characters.
TEST(KeyDecoder, EscapeTakenAloneLeavesWhatFollowsAsTyped) {
  KeyDecoder decoder;
  EXPECT_EQ(DecodeKeyByte(decoder, 27).count, 0);
  const DecodedKeys escape = DecodeKeyTimeout(decoder);
  ASSERT_EQ(escape.count, 1);
  EXPECT_EQ(escape.codes[0], 27);
  for (const std::uint8_t typed : {'[', 'A'}) {
    const DecodedKeys keys = DecodeKeyByte(decoder, typed);
    ASSERT_EQ(keys.count, 1);
    EXPECT_EQ(keys.codes[0], typed);
  }
}

// Covers each stage at which bytes can be held here: the Escape alone, the opening of a CSI, one
// with parameters, and an SS3.
TEST(KeyDecoder, StartsAfreshAfterSilenceOrEnd) {
  for (const After after : {After::Silence, After::End}) {
    for (const std::string held : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO"}) {
      SCOPED_TRACE(Printable(held));
      KeyDecoder decoder;
      for (const char byte : held) DecodeKeyByte(decoder, static_cast<std::uint8_t>(byte));
      // The codes returned are left aside, since the lone Escape gives 27 here and the others
      // nothing; only the state afterwards matters.
      if (after == After::Silence) DecodeKeyTimeout(decoder);
      if (after == After::End) DecodeKeyEnd(decoder);
      EXPECT_FALSE(DecoderHoldsBytes(decoder));
      // A is chosen because it would end any of the held beginnings. After ESC [ or ESC O it would
      // make the up arrow, and after a held Escape it would come as 27 and A, so a single plain A
      // proves that nothing was left.
      const DecodedKeys keys = DecodeKeyByte(decoder, 'A');
      ASSERT_EQ(keys.count, 1);
      EXPECT_EQ(keys.codes[0], 'A');
    }
  }
}

// Checks the decoder's own table rather than its behaviour, so a badly entered row is reported by
// its sequence.
TEST(KeyDecoder, AliasesAreDistinctAndWellFormed) {
  for (std::size_t i = 0; i < std::size(kKeyAliases); ++i) {
    const KeyAlias& alias = kKeyAliases[i];
    SCOPED_TRACE(std::string(alias.sequence));
    // An assertion that stops the test, because the next line reads the first character.
    ASSERT_GE(alias.sequence.size(), 2u);
    // The table leaves out the Escape that starts each sequence: the entry for the up arrow begins
    // at [ or O.
    EXPECT_TRUE(alias.sequence[0] == '[' || alias.sequence[0] == 'O');
    // Strictly below the limit, so an entry added later that is as long as kMaxSequence fails here
    // and calls for raising it.
    EXPECT_LT(alias.sequence.size(), static_cast<std::size_t>(kMaxSequence));
    // Starting behind i compares each pair once and no entry with itself.
    for (std::size_t j = i + 1; j < std::size(kKeyAliases); ++j) {
      EXPECT_NE(alias.sequence, kKeyAliases[j].sequence);
    }
  }
}

}  // namespace
