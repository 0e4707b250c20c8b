// The four field editors on arbitrary keys, fields and starting values, over
// a terminal in memory. At every key wait the cursor stands on the field's
// row within the text, the text holds at most 80 characters and the field
// shows the text followed by fill characters; at the end the exit key is a
// leave key, the field shows the stored value in its final form, and nothing
// was drawn outside the field's columns. The documented exceptions: a value
// whose text starts longer than the field is shown whole (and may then grow
// to 80 characters), and EditInt at width 5 may store five digits whose
// value needs six.
//
// Input: [editor] [width] [row] [column] [leave keys] [extra leave key]
//        [starting value...] [key bytes...]
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "editors/editors.h"
#include "editors/line_editor.h"
#include "numtext/numtext.h"
#include "testing/fuzz.h"

namespace {

enum Editor { kText, kReal, kInt, kYesNo };

struct Field {
  Editor editor;
  int width;
  int column;  // 0-based, as the editors take it
  int row;
  int extent;  // columns the editor may draw on, from the field's start
};

constexpr std::uint8_t kFormLeaveKeys[] = {5, 9, 13, 24, 27};

// Return always leaves, so that the Returns after the script end every edit.
LeaveKeys LeaveKeysOf(std::uint8_t flags, std::uint8_t extra) {
  LeaveKeys leave;
  leave.set(13);
  for (int k = 0; k < 5; ++k) {
    if (flags & (1 << k)) leave.set(kFormLeaveKeys[k]);
  }
  if (flags & 0x20) leave.set(extra);
  return leave;
}

// A text as the settings file may give it: any bytes but CR and 26, control
// codes included (each must show as one cell).
std::string StartText(FuzzBytes& in) {
  std::string text(in.Text(in.Byte() % (80 + 1)));
  for (char& ch : text) {
    if (ch == '\r' || ch == '\x1a') ch = '.';
  }
  return text;
}

// The cell that shows byte: itself, the UTF-8 marker for A0h..FFh, or '?'.
char CellOf(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if (b >= 32 && b < 127) return byte;
  return b >= 0xA0 ? static_cast<char>(0x80) : '?';
}

bool FieldShows(const Field& f, int offset, std::string_view text) {
  const std::string_view cells = gTerminal.screen.Cells(f.row + 1, f.column + 1 + offset,
                                                        static_cast<int>(text.size()));
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (cells[k] != CellOf(text[k])) return false;
  }
  return true;
}

bool FieldFilled(const Field& f, int from, int to, char fill) {
  for (int k = from; k < to; ++k) {
    if (gTerminal.screen.Cells(f.row + 1, f.column + 1 + k, 1)[0] != fill) return false;
  }
  return true;
}

// Characters left of the cursor; the cursor must be on the field's row.
int CursorOffset(const Field& f) {
  FUZZ_CHECK(gTerminal.screen.row == f.row + 1);
  return gTerminal.screen.column - (f.column + 1);
}

// EditText works on the caller's text itself, which can be looked at while
// it waits for a key. Past the field's width a longer text may show stale
// characters (only the field's width is redrawn on insertion).
void CheckTextWait(const Field& f, const std::string& text) {
  const int length = static_cast<int>(text.size());
  FUZZ_CHECK(length <= 80);
  const int p = CursorOffset(f);
  FUZZ_CHECK(p >= 0 && p <= length);
  FUZZ_CHECK(FieldShows(f, 0, std::string_view(text).substr(0, std::min(length, f.width))));
  FUZZ_CHECK(FieldFilled(f, length, f.width, kFillCharacter));
}

// The number editors' working text is their own: seen on the screen it is
// characters other than the fill, then fill to the end of the field, and
// the cursor stands within the characters.
void CheckNumberWait(const Field& f) {
  const int p = CursorOffset(f);
  FUZZ_CHECK(p >= 0 && p <= f.extent);
  const std::string_view cells = gTerminal.screen.Cells(f.row + 1, f.column + 1, f.width);
  const std::size_t fill = std::min(cells.find(kFillCharacter), cells.size());
  FUZZ_CHECK(cells.find_first_not_of(kFillCharacter, fill) == std::string_view::npos);
  FUZZ_CHECK(static_cast<std::size_t>(std::min(p, f.width)) <= fill);
}

void CheckDrawnInside(const Field& f) {
  const FuzzScreen& s = gTerminal.screen;
  FUZZ_CHECK(!s.beyondRightEdge);
  if (s.firstRow == 0) return;
  FUZZ_CHECK(s.firstRow == f.row + 1 && s.lastRow == f.row + 1);
  FUZZ_CHECK(s.firstColumn >= f.column + 1 && s.lastColumn <= f.column + f.extent);
}

void CheckExit(const LeaveKeys& leave, std::uint8_t exitKey) { FUZZ_CHECK(leave[exitKey]); }

void RunText(Field f, std::string text, const LeaveKeys& leave) {
  gTerminal.atKeyWait = [&] { CheckTextWait(f, text); };
  std::uint8_t exitKey = 0;
  EditText(text, f.width, f.column, f.row, leave, exitKey);
  FlushFuzzTerminal();
  CheckExit(leave, exitKey);
  const int length = static_cast<int>(text.size());
  FUZZ_CHECK(length <= 80);
  FUZZ_CHECK(FieldShows(f, 0, std::string_view(text).substr(0, std::min(length, f.width))));
  FUZZ_CHECK(FieldFilled(f, length, f.width, ' '));
}

void RunReal(Field f, Real6 value, const LeaveKeys& leave) {
  gTerminal.atKeyWait = [&] { CheckNumberWait(f); };
  std::uint8_t exitKey = 0;
  EditReal(value, f.width, f.column, f.row, leave, exitKey);
  FlushFuzzTerminal();
  CheckExit(leave, exitKey);
  // Stored through ToReal6: zero is all six bytes 0.
  if (value.bytes[0] == 0) FUZZ_CHECK(std::memcmp(value.bytes, kReal6Zero.bytes, 6) == 0);
  FUZZ_CHECK(FieldShows(f, 0, FormatReal(FromReal6(value), f.width)));
}

void RunInt(Field f, std::int16_t value, const LeaveKeys& leave, bool longStart) {
  gTerminal.atKeyWait = [&] { CheckNumberWait(f); };
  std::uint8_t exitKey = 0;
  EditInt(value, f.width, f.column, f.row, leave, exitKey);
  FlushFuzzTerminal();
  CheckExit(leave, exitKey);
  const std::string shown = FormatInt(value, f.width);
  FUZZ_CHECK(FieldShows(f, 0, shown));
  const int length = static_cast<int>(shown.size());
  FUZZ_CHECK(longStart || length <= f.width || (f.width == 5 && length == 6));
}

void RunYesNo(Field f, bool flag, const LeaveKeys& leave) {
  gTerminal.atKeyWait = [&] { FUZZ_CHECK(CursorOffset(f) == 0); };
  std::uint8_t exitKey = 0;
  EditYesNo(flag, f.column, f.row, leave, exitKey);
  FlushFuzzTerminal();
  CheckExit(leave, exitKey);
  FUZZ_CHECK(FieldShows(f, 0, flag ? "Yes " : "No  "));
}

// The columns an editor may draw on for its starting text: the whole text
// capacity when that text is longer than the field, else the field (EditInt
// at width 5: one more, for the six characters of a five-digit value).
int ExtentOf(Editor editor, int width, std::size_t startLength) {
  if (editor == kYesNo) return 4;
  if (startLength > static_cast<std::size_t>(width)) return 80;
  return editor == kInt && width == 5 ? 6 : width;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  Field f{};
  f.editor = static_cast<Editor>(in.Byte() % 4);
  f.width = in.Byte() % (80 + 1);
  f.row = in.Byte() % kScreenRows;
  const std::uint8_t columnChoice = in.Byte();
  const std::uint8_t leaveFlags = in.Byte();
  const LeaveKeys leave = LeaveKeysOf(leaveFlags, in.Byte());

  std::string text;
  Real6 real = kReal6Zero;
  std::int16_t integer = 0;
  bool flag = false;
  std::size_t startLength = 0;
  switch (f.editor) {
    case kText:
      text = StartText(in);
      startLength = text.size();
      break;
    case kReal:
      for (std::uint8_t& b : real.bytes) b = in.Byte();
      startLength = FormatReal(FromReal6(real), f.width).size();
      break;
    case kInt:
      integer = static_cast<std::int16_t>(in.Byte() | (in.Byte() << 8));
      startLength = FormatInt(integer, f.width).size();
      break;
    case kYesNo:
      flag = (in.Byte() & 1) != 0;
      break;
  }
  f.extent = ExtentOf(f.editor, f.width, startLength);
  // The field's first column lies in the window, and so does what it draws.
  f.column = columnChoice % (kScreenColumns - std::max(f.extent, 1) + 1);

  // A 0 or an Escape at the end of the script takes the next byte with it;
  // a few Returns more end any edit.
  const std::string_view keys = in.Rest();
  UseFuzzTerminal(keys, 4);
  switch (f.editor) {
    case kText: RunText(f, text, leave); break;
    case kReal: RunReal(f, real, leave); break;
    case kInt: RunInt(f, integer, leave, startLength > static_cast<std::size_t>(f.width)); break;
    case kYesNo: RunYesNo(f, flag, leave); break;
  }
  CheckDrawnInside(f);
  gTerminal.atKeyWait = nullptr;
  return 0;
}
