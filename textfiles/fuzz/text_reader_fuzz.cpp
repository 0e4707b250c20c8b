// The text reader over arbitrary file bytes and an arbitrary sequence of
// ReadReal, ReadInt, ReadText, SkipLine, AtLineEnd, collecting the pending
// error and setting one from elsewhere. Each result is compared with a plain
// model of the line rules that walks the bytes by index: nothing after byte
// 26 or the end is ever seen, and while an error is pending reads give 0 or
// the empty text and consume nothing. The file comes through the reader's
// system-call seam in chunks of a chosen size (so that line ends fall across
// refills), and a read may be made to fail from a chosen offset on.
//
// Input: [operation count] [chunk size] [failing offset] [operations...] [file bytes...]
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "numtext/numtext.h"
#include "testing/fuzz.h"
#include "textfiles/textfiles.h"

namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndOfFileMark = 26;
constexpr char kFileName[] = "fuzz.txt";

// How far the reader has read the file.
std::size_t Offset() {
  FUZZ_CHECK(gMemoryFiles.open.size() == 1);
  return gMemoryFiles.open.begin()->second.offset;
}

// The line rules read straight off the bytes.
struct Model {
  std::string_view bytes;  // up to the first byte 26
  std::size_t pos = 0;
  int pending = 0;

  int Peek() const { return pos < bytes.size() ? static_cast<unsigned char>(bytes[pos]) : -1; }

  std::string_view Token(std::size_t capacity) {
    while (Peek() >= 0 && Peek() <= ' ') ++pos;
    const std::size_t start = pos;
    while (Peek() > ' ') ++pos;
    return bytes.substr(start, std::min(pos - start, capacity));
  }
  // One token of at most capacity stored characters, converted by parse.
  template <typename Parse>
  auto ReadNumber(std::size_t capacity, Parse parse) -> decltype(parse(std::string_view()).value) {
    if (pending != 0) return 0;
    const std::string_view token = Token(capacity);
    if (token.empty()) return 0;
    const auto parsed = parse(token);
    if (parsed.errorPos != 0) pending = kErrorInvalidNumber;
    return parsed.value;
  }
  long double ReadReal() { return ReadNumber(64, ParseReal); }
  std::int32_t ReadInt() { return ReadNumber(32, ParseInt); }
  std::string ReadText(int n) {
    if (pending != 0) return {};
    const std::size_t start = pos;
    while (static_cast<int>(pos - start) < n && Peek() >= 0 && Peek() != kCarriageReturn) ++pos;
    return std::string(bytes.substr(start, pos - start));
  }
  void SkipLine() {
    if (pending != 0) return;
    while (Peek() >= 0) {
      if (bytes[pos++] == kCarriageReturn) {
        if (Peek() == kLineFeed) ++pos;
        return;
      }
    }
  }
  bool AtLineEnd() const { return pending != 0 || Peek() < 0 || Peek() == kCarriageReturn; }
};

bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Still in step after the operation just done: a read that failed during
// it leaves the model behind.
bool InStep(bool inStep) { return inStep && !gMemoryFiles.readFailed; }

enum Operation { kReadReal, kReadInt, kReadText, kSkipLine, kAtLineEnd, kCollect, kSetError, kCount };

// One operation on the reader and the model. In step (no failed system
// read so far) they must agree exactly; afterwards the model no longer
// knows where the reader stands, and only the pending-error rules are held.
void Run(std::uint8_t op, TextReader& reader, Model& model, bool inStep) {
  const int pendingBefore = PendingIoError();
  const std::size_t offsetBefore = Offset();
  switch (op % kCount) {
    case kReadReal: {
      const long double got = reader.ReadReal();
      if (InStep(inStep)) FUZZ_CHECK(SameBits(got, model.ReadReal()));
      if (pendingBefore != 0 || PendingIoError() != 0) FUZZ_CHECK(SameBits(got, 0.0L));
      break;
    }
    case kReadInt: {
      const std::int32_t got = reader.ReadInt();
      if (InStep(inStep)) FUZZ_CHECK(got == model.ReadInt());
      if (pendingBefore != 0 || PendingIoError() != 0) FUZZ_CHECK(got == 0);
      break;
    }
    case kReadText: {
      // Lengths around the 80 of the settings texts and the 255 of the header lines.
      const int n = (op / kCount) * 9 - 9;
      const std::string got = reader.ReadText(n);
      if (InStep(inStep)) FUZZ_CHECK(got == model.ReadText(n));
      FUZZ_CHECK(static_cast<int>(got.size()) <= std::max(n, 0));
      if (pendingBefore != 0 || PendingIoError() != 0) FUZZ_CHECK(got.empty());
      break;
    }
    case kSkipLine:
      reader.SkipLine();
      if (InStep(inStep)) model.SkipLine();
      break;
    case kAtLineEnd: {
      const bool got = reader.AtLineEnd();
      if (InStep(inStep)) FUZZ_CHECK(got == model.AtLineEnd());
      if (pendingBefore != 0) FUZZ_CHECK(got);
      break;
    }
    case kCollect: {
      const int got = CollectIoError();
      if (InStep(inStep)) FUZZ_CHECK(got == model.pending);
      FUZZ_CHECK(got == pendingBefore);
      model.pending = 0;
      break;
    }
    case kSetError:
      // A failure on another file: this one must wait as well.
      SetIoError(kErrorDiskWrite);
      if (model.pending == 0) model.pending = kErrorDiskWrite;
      break;
  }
  // Nothing is read from the file while an error is pending, and a read
  // that failed leaves its error pending.
  if (pendingBefore != 0) FUZZ_CHECK(Offset() == offsetBefore && !gMemoryFiles.readFailed);
  if (gMemoryFiles.readFailed) FUZZ_CHECK(PendingIoError() != 0);
  if (InStep(inStep)) FUZZ_CHECK(PendingIoError() == model.pending);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  const std::size_t opCount = in.Byte();
  const std::uint8_t chunk = in.Byte();
  const std::uint8_t fail = in.Byte();
  const std::string_view ops = in.Text(opCount);
  const std::string_view file = in.Rest();

  UseMemoryFiles();
  gMemoryFiles.files[kFileName] = std::string(file);
  gMemoryFiles.chunk = chunk == 0 ? SIZE_MAX : chunk;
  gMemoryFiles.failReadsFrom = fail < 128 ? SIZE_MAX : std::size_t{fail - 128u} * 8;
  CollectIoError();

  Model model;
  model.bytes = file.substr(0, std::min(file.find(static_cast<char>(kEndOfFileMark)), file.size()));
  {
    TextReader reader;
    reader.Open(kFileName);
    FUZZ_CHECK(PendingIoError() == 0 && reader.IsOpen());
    bool inStep = true;
    for (const char op : ops) {
      gMemoryFiles.readFailed = false;
      Run(static_cast<std::uint8_t>(op), reader, model, inStep);
      if (gMemoryFiles.readFailed) inStep = false;
      FUZZ_CHECK(Offset() <= file.size());
    }
  }
  CollectIoError();
  LeaveMemoryFiles();
  return 0;
}
