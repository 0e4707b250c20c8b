// Runs one field editor on the terminal, for the end-to-end editor tests:
//   editor_probe RESULT KIND WIDTH COLUMN ROW VALUE
// KIND is text, real, int or yesno; VALUE the starting value as text ("Yes"
// or "No" for yesno). The editor leaves on 5, 9, 13, 24 or 27, as on the
// settings form. RESULT receives "exit=<code>" and "value=<value>" lines;
// a real is given as its width-23 text and a "bytes=" line of its six bytes in hex.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "editors/editors.h"
#include "numtext/numtext.h"

namespace {

struct Result {
  std::string value;
  std::string bytes;  // reals only: the six bytes in hex
};

Result RealResult(Real6 x) {
  std::string bytes;
  char hex[4];
  for (std::uint8_t b : x.bytes) {
    std::snprintf(hex, sizeof hex, "%02x ", b);
    bytes += hex;
  }
  bytes.pop_back();
  return {FormatReal(FromReal6(x), 23), bytes};
}

// Runs the editor of kind on value and returns what it stored.
Result RunEditor(const std::string& kind, const std::string& value, int width, int column,
                      int row, const LeaveKeys& leave, std::uint8_t& exitKey) {
  if (kind == "text") {
    std::string text = value;
    EditText(text, width, column, row, leave, exitKey);
    return {text, ""};
  }
  if (kind == "real") {
    Real6 x = ToReal6(ParseReal(value).value);
    EditReal(x, width, column, row, leave, exitKey);
    return RealResult(x);
  }
  if (kind == "int") {
    auto n = static_cast<std::int16_t>(ParseInt(value).value);
    EditInt(n, width, column, row, leave, exitKey);
    return {std::to_string(n), ""};
  }
  bool flag = value == "Yes";
  EditYesNo(flag, column, row, leave, exitKey);
  return {flag ? "Yes" : "No", ""};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: editor_probe RESULT KIND WIDTH COLUMN ROW VALUE\n");
    return 2;
  }
  LeaveKeys leave;
  for (int k : {5, 9, 13, 24, 27}) leave.set(k);

  ConsoleStartup();
  ClearWindow();
  // Shows that the keyboard is ready; the tests wait for it before typing.
  PlaceCursor(1, 25);
  WriteText("editor_probe");
  std::uint8_t exitKey = 0;
  const Result result =
      RunEditor(argv[2], argv[6], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), leave, exitKey);
  ConsoleShutdown();

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "exit=%d\nvalue=%s\nbytes=%s\n", exitKey, result.value.c_str(), result.bytes.c_str());
  return std::fclose(out) == 0 ? 0 : 1;
}
