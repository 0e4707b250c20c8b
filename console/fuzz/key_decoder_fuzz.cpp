// The key decoder on arbitrary terminal bytes, read twice:
//  - as raw input, where only the rules that hold for any bytes are checked:
//    at most two codes per step and never more keys than bytes, a byte
//    outside a sequence comes out as typed, 0 comes only in front of a listed
//    extended code (or as the key 0 itself), nothing is held after the end;
//  - as a script of keys, each byte standing for one whole key (a typed
//    byte, a listed sequence, a lone Escape followed by silence, or Escape
//    with a letter), where the exact codes are known.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "cmake/fuzz_check.h"
#include "console/key_decoder.h"

namespace {

constexpr std::size_t kAliasCount = std::size(kKeyAliases);

bool IsAliasCode(std::uint8_t code) {
  for (const KeyAlias& alias : kKeyAliases) {
    if (alias.code == code) return true;
  }
  return false;
}

// Checks one step's codes and appends them to keys.
void Take(const DecodedKeys& step, const KeyDecoder& decoder, std::vector<std::uint8_t>& keys) {
  FUZZ_CHECK(step.count >= 0 && step.count <= 2);
  FUZZ_CHECK(decoder.length >= 0 && decoder.length <= kMaxSequence);
  if (step.count == 2) {
    // An extended key, or Escape and the byte that broke it off.
    FUZZ_CHECK((step.codes[0] == 0 && IsAliasCode(step.codes[1])) || step.codes[0] == kEscape);
  }
  keys.insert(keys.end(), step.codes, step.codes + step.count);
}

void CheckRawBytes(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  std::vector<std::uint8_t> keys;
  for (std::size_t k = 0; k < size; ++k) {
    const bool idle = !DecoderHoldsBytes(decoder);
    const std::size_t before = keys.size();
    Take(DecodeKeyByte(decoder, data[k]), decoder, keys);
    if (idle && data[k] != kEscape) {
      FUZZ_CHECK(keys.size() == before + 1 && keys.back() == data[k]);
      FUZZ_CHECK(!DecoderHoldsBytes(decoder));
    }
    FUZZ_CHECK(keys.size() <= k + 1);
  }
  Take(DecodeKeyEnd(decoder), decoder, keys);
  FUZZ_CHECK(!DecoderHoldsBytes(decoder));
  FUZZ_CHECK(keys.size() <= size);
}

// Feeds bytes to an idle decoder; all but the last must give nothing.
std::vector<std::uint8_t> Feed(KeyDecoder& decoder, std::initializer_list<std::uint8_t> head,
                               std::string_view tail) {
  std::vector<std::uint8_t> bytes(head);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  std::vector<std::uint8_t> keys;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    Take(DecodeKeyByte(decoder, bytes[k]), decoder, keys);
    if (k + 1 < bytes.size()) FUZZ_CHECK(keys.empty());
  }
  return keys;
}

// 00h..BFh but Escape: the byte typed. C0h..FFh: a listed sequence.
// Escape: a lone Escape, then silence. Escape is followed by a letter when
// the next script byte is one (it is then used up).
void CheckKeyScript(const std::uint8_t* data, std::size_t size) {
  KeyDecoder decoder;
  for (std::size_t k = 0; k < size; ++k) {
    const std::uint8_t b = data[k];
    std::vector<std::uint8_t> keys;
    std::vector<std::uint8_t> expected;
    if (b >= 0xC0) {
      const KeyAlias& alias = kKeyAliases[(b - 0xC0) % kAliasCount];
      keys = Feed(decoder, {kEscape}, alias.sequence);
      expected = {0, alias.code};
    } else if (b == kEscape && k + 1 < size && data[k + 1] >= 'a' && data[k + 1] <= 'z') {
      keys = Feed(decoder, {kEscape, data[k + 1]}, "");
      expected = {kEscape, data[k + 1]};
      ++k;
    } else if (b == kEscape) {
      keys = Feed(decoder, {kEscape}, "");
      FUZZ_CHECK(keys.empty() && DecoderHoldsBytes(decoder));
      Take(DecodeKeyTimeout(decoder), decoder, keys);
      expected = {kEscape};
    } else {
      keys = Feed(decoder, {b}, "");
      expected = {b};
    }
    FUZZ_CHECK(keys == expected);
    FUZZ_CHECK(!DecoderHoldsBytes(decoder));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckRawBytes(data, size);
  CheckKeyScript(data, size);
  return 0;
}
