#include "console/key_decoder.h"

namespace {

DecodedKeys None() { return {}; }
DecodedKeys One(std::uint8_t code) { return {{code, 0}, 1}; }
DecodedKeys Two(std::uint8_t first, std::uint8_t second) { return {{first, second}, 2}; }

void Reset(KeyDecoder& decoder) { decoder = KeyDecoder{}; }

void Keep(KeyDecoder& decoder, std::uint8_t byte) {
  if (decoder.length < kMaxSequence) {
    decoder.sequence[decoder.length++] = byte;
  } else {
    decoder.overlong = true;
  }
}

bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
// Parameter (30h..3Fh) and intermediate (20h..2Fh) bytes of CSI and SS3.
bool IsInner(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

// The Linux console's f1..f5 are CSI "[" and one more byte, where "[" would
// otherwise be the final byte.
bool InLinuxFunctionKey(const KeyDecoder& decoder) {
  return decoder.length == 3 && decoder.sequence[1] == '[' && decoder.sequence[2] == '[';
}

DecodedKeys Finish(KeyDecoder& decoder) {
  const std::string_view seen(reinterpret_cast<const char*>(decoder.sequence) + 1,
                              static_cast<std::size_t>(decoder.length - 1));
  DecodedKeys keys = None();
  for (const KeyAlias& alias : kKeyAliases) {
    if (!decoder.overlong && alias.sequence == seen) keys = Two(kExtendedPrefix, alias.code);
  }
  Reset(decoder);
  return keys;
}

DecodedKeys AfterEscape(KeyDecoder& decoder, std::uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    Keep(decoder, byte);
    return None();
  }
  if (byte == kKeyEscape) return One(kKeyEscape);  // the new Escape stays held
  Reset(decoder);
  return Two(kKeyEscape, byte);
}

DecodedKeys InSequence(KeyDecoder& decoder, std::uint8_t byte) {
  const bool linuxIntro = decoder.length == 2 && decoder.sequence[1] == '[' && byte == '[';
  if (linuxIntro) {
    Keep(decoder, byte);
    return None();
  }
  if (IsFinal(byte)) {
    Keep(decoder, byte);
    return Finish(decoder);
  }
  if (IsInner(byte) && !InLinuxFunctionKey(decoder)) {
    Keep(decoder, byte);
    return None();
  }
  Reset(decoder);
  return DecodeKeyByte(decoder, byte);
}

}  // namespace

DecodedKeys DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte) {
  // NUL (Ctrl-@, Ctrl-Space) is no key of its own; passed on, it would be
  // the prefix of an extended key and turn the next typed byte into one.
  if (byte == 0 && decoder.length <= 1) {
    const bool escapeHeld = decoder.length == 1;
    Reset(decoder);
    return escapeHeld ? One(kKeyEscape) : None();
  }
  if (decoder.length == 0) {
    if (byte != kKeyEscape) return One(byte);
    Keep(decoder, byte);
    return None();
  }
  if (decoder.length == 1) return AfterEscape(decoder, byte);
  return InSequence(decoder, byte);
}

DecodedKeys DecodeKeyTimeout(KeyDecoder& decoder) {
  const bool loneEscape = decoder.length == 1;
  Reset(decoder);
  return loneEscape ? One(kKeyEscape) : None();
}

DecodedKeys DecodeKeyEnd(KeyDecoder& decoder) { return DecodeKeyTimeout(decoder); }
