// The key decoder on arbitrary terminal bytes, read twice:
//  - as raw input, where only the rules that hold for any bytes are checked:
//    at most two codes per step and never more keys than bytes, a byte
//    outside a sequence comes out as typed (NUL is dropped), 0 comes only in
//    front of a listed extended code, nothing is held after the end;
//  - as a script of keys, each byte standing for one whole key (a typed
//    byte, a listed sequence, a lone Escape followed by silence, or Escape
//    with a letter), where the exact codes are known.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "console/key_decoder.h"
#include "testing/fuzz.h"

namespace {

constexpr std::size_t kAliasCount = std::size(kKeyAliases);

bool IsAliasCode(std::uint8_t code) {
  for (const KeyAlias& alias : kKeyAliases) {
    if (alias.code == code) return true;
  }
  return false;
}

// The codes delivered so far: only the count and the last few are kept (no
// heap, for speed under the sanitizers).
struct Keys {
  std::size_t count = 0;
  std::uint8_t last[4] = {};

  void Add(std::uint8_t code) {
    std::copy(last + 1, last + 4, last);
    last[3] = code;
    ++count;
  }
  std::uint8_t Back() const { return last[3]; }
  bool EndsWith(std::uint8_t a, std::uint8_t b) const { return last[2] == a && last[3] == b; }
};

// Checks one step's codes and adds them to keys.
void Take(const DecodedKeys& step, const KeyDecoder& decoder, Keys& keys) {
  FUZZ_CHECK(step.count >= 0 && step.count <= 2);
  FUZZ_CHECK(decoder.length >= 0 && decoder.length <= kMaxSequence);
  if (step.count == 2) {
    // An extended key, or Escape and the byte that broke it off.
    FUZZ_CHECK((step.codes[0] == 0 && IsAliasCode(step.codes[1])) || step.codes[0] == kKeyEscape);
  }
  for (int k = 0; k < step.count; ++k) keys.Add(step.codes[k]);
}

void CheckRawBytes(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  Keys keys;
  for (std::size_t k = 0; k < size; ++k) {
    const bool idle = !DecoderHoldsBytes(decoder);
    const std::size_t before = keys.count;
    Take(DecodeKeyByte(decoder, data[k]), decoder, keys);
    if (idle && data[k] == 0) FUZZ_CHECK(keys.count == before);  // NUL is dropped
    if (idle && data[k] != kKeyEscape && data[k] != 0) {
      FUZZ_CHECK(keys.count == before + 1 && keys.Back() == data[k]);
      FUZZ_CHECK(!DecoderHoldsBytes(decoder));
    }
    FUZZ_CHECK(keys.count <= k + 1);
  }
  Take(DecodeKeyEnd(decoder), decoder, keys);
  FUZZ_CHECK(!DecoderHoldsBytes(decoder));
  FUZZ_CHECK(keys.count <= size);
}

// Feeds head, then tail, to an idle decoder; all but the last byte must
// give nothing.
Keys Feed(KeyDecoder& decoder, std::initializer_list<std::uint8_t> head, std::string_view tail) {
  Keys keys;
  const std::size_t total = head.size() + tail.size();
  std::size_t fed = 0;
  auto feed = [&](std::uint8_t byte) {
    Take(DecodeKeyByte(decoder, byte), decoder, keys);
    if (++fed < total) FUZZ_CHECK(keys.count == 0);
  };
  for (const std::uint8_t byte : head) feed(byte);
  for (const char byte : tail) feed(static_cast<std::uint8_t>(byte));
  return keys;
}

// 00h..BFh but Escape: the byte typed. C0h..FFh: a listed sequence.
// Escape: a lone Escape, then silence. Escape is followed by a letter when
// the next script byte is one (it is then used up).
void CheckKeyScript(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  for (std::size_t k = 0; k < size; ++k) {
    const std::uint8_t b = data[k];
    if (b >= 0xC0) {
      const KeyAlias& alias = kKeyAliases[(b - 0xC0) % kAliasCount];
      const Keys keys = Feed(decoder, {kKeyEscape}, alias.sequence);
      FUZZ_CHECK(keys.count == 2 && keys.EndsWith(0, alias.code));
    } else if (b == kKeyEscape && k + 1 < size && data[k + 1] >= 'a' && data[k + 1] <= 'z') {
      const Keys keys = Feed(decoder, {kKeyEscape, data[k + 1]}, "");
      FUZZ_CHECK(keys.count == 2 && keys.EndsWith(kKeyEscape, data[k + 1]));
      ++k;
    } else if (b == kKeyEscape) {
      Keys keys = Feed(decoder, {kKeyEscape}, "");
      FUZZ_CHECK(keys.count == 0 && DecoderHoldsBytes(decoder));
      Take(DecodeKeyTimeout(decoder), decoder, keys);
      FUZZ_CHECK(keys.count == 1 && keys.Back() == kKeyEscape);
    } else if (b == 0) {
      FUZZ_CHECK(Feed(decoder, {b}, "").count == 0);  // NUL is dropped
    } else {
      const Keys keys = Feed(decoder, {b}, "");
      FUZZ_CHECK(keys.count == 1 && keys.Back() == b);
    }
    FUZZ_CHECK(!DecoderHoldsBytes(decoder));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckRawBytes(data, size);
  CheckKeyScript(data, size);
  return 0;
}
