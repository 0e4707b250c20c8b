#include "isoliner/form.h"

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "console/console.h"
#include "editors/editors.h"
#include "numtext/numtext.h"

namespace {

// The texts the form draws its values in. An integer stands right-aligned
// at its field's width in a text of limited capacity, which cuts its digits:
// four characters for the four-wide fields (-1000 is drawn '-100'), two for
// Number of Lines, and six for the five-wide fields, so that every 16-bit
// value (-32768 at most) is drawn whole. A real is in exponent form at width
// 16; a flag is Yes or No.
std::string FourWideInteger(std::int16_t n) { return FormatInt(n, 4, 4); }
std::string TwoWideInteger(std::int16_t n) { return FormatInt(n, 2, 2); }
std::string FiveWideInteger(std::int16_t n) { return FormatInt(n, 5, 6); }
std::string RealText(Real6 x) { return FormatReal(FromReal6(x), 16); }
std::string YesNoText(bool flag) { return flag ? "Yes" : "No"; }

struct FormRow {
  int column;  // 1-based console position of the row's first text
  int row;
  std::vector<std::string> texts;  // written one after the other
};

std::vector<FormRow> FormRows(const Settings& s) {
  return {
      {10, 1, {"Contour line for Grid Data Ver.1.0 by Q.Zelvan"}},
      {1, 3, {"Input file  : ", s.InputFile}},
      {1, 4, {"Output file : ", s.OutputFile}},
      {1, 5, {"Data column : ", FourWideInteger(s.DataColumn), " Skip lines : ", FourWideInteger(s.SkipLines)}},
      {3, 7, {"GRIDS"}},
      {1, 8, {"Number of grids I :", FourWideInteger(s.GridsI)}},
      {30, 8, {"J :", FourWideInteger(s.GridsJ)}},
      {1, 9, {"x = ", RealText(s.X0), " + ", RealText(s.Dx), "*I"}},
      {1, 10, {"y = ", RealText(s.Y0), " + ", RealText(s.Dy), "*J"}},
      {3, 12, {"CONTOUR LINES"}},
      {1, 13, {"Minimum         : ", RealText(s.Minimum)}},
      {1, 14, {"Increment       : ", RealText(s.Increment)}},
      {1, 15, {"Number of Lines : ", TwoWideInteger(s.NumberOfLines)}},
      {3, 17, {"POSITION"}},
      {1, 18, {"Origin ( ", FiveWideInteger(s.OriginX), " , ", FiveWideInteger(s.OriginY), " )"}},
      {1, 19, {"Grid size x : ", FiveWideInteger(s.GridSizeX), "  y : ", FiveWideInteger(s.GridSizeY)}},
      {1, 20, {"Symmetrical : ", YesNoText(s.Symmetrical)}},
      {1, 21, {"Coordinate : ", YesNoText(s.Coordinate)}},
      {1, 23, {"Execute : ", YesNoText(s.Execute)}},
  };
}

using FieldRef = std::variant<std::string Settings::*, Real6 Settings::*, std::int16_t Settings::*,
                              bool Settings::*>;

struct FormField {
  FieldRef field;
  int width;   // unused by the Yes/No editor
  int column;  // 0-based, handed to the editor: directly behind the label
  int row;
};

// The fields in loop order; the loop starts at the last one, Execute.
const std::array<FormField, 20> kFields{{
    {&Settings::InputFile, 20, 14, 2},
    {&Settings::OutputFile, 20, 14, 3},
    {&Settings::DataColumn, 4, 14, 4},
    {&Settings::SkipLines, 4, 32, 4},
    {&Settings::GridsI, 4, 19, 7},
    {&Settings::GridsJ, 4, 32, 7},
    {&Settings::X0, 16, 4, 8},
    {&Settings::Dx, 16, 23, 8},
    {&Settings::Y0, 16, 4, 9},
    {&Settings::Dy, 16, 23, 9},
    {&Settings::Minimum, 16, 18, 12},
    {&Settings::Increment, 16, 18, 13},
    {&Settings::NumberOfLines, 2, 18, 14},
    {&Settings::OriginX, 5, 9, 17},
    {&Settings::OriginY, 5, 17, 17},
    {&Settings::GridSizeX, 5, 14, 18},
    {&Settings::GridSizeY, 5, 25, 18},
    {&Settings::Symmetrical, 0, 14, 19},
    {&Settings::Coordinate, 0, 13, 20},
    {&Settings::Execute, 0, 10, 22},
}};

constexpr std::size_t kExecuteField = kFields.size() - 1;

LeaveKeys FormLeaveKeys() {
  LeaveKeys keys;
  for (std::uint8_t k : {kExitUp, kExitTab, kExitReturn, kExitDown, kExitEscape}) keys.set(k);
  return keys;
}

template <class... Editors>
struct Overloaded : Editors... {
  using Editors::operator()...;
};
template <class... Editors>
Overloaded(Editors...) -> Overloaded<Editors...>;

std::uint8_t EditField(Settings& s, const FormField& f, const LeaveKeys& leave) {
  std::uint8_t key = 0;
  std::visit(Overloaded{
                 [&](std::string Settings::*m) { EditText(s.*m, f.width, f.column, f.row, leave, key); },
                 [&](Real6 Settings::*m) { EditReal(s.*m, f.width, f.column, f.row, leave, key); },
                 [&](std::int16_t Settings::*m) { EditInt(s.*m, f.width, f.column, f.row, leave, key); },
                 [&](bool Settings::*m) { EditYesNo(s.*m, f.column, f.row, leave, key); },
             },
             f.field);
  return key;
}

}  // namespace

void ShowForm(const Settings& settings) {
  const std::vector<FormRow> rows = FormRows(settings);
  ClearWindow();
  for (const FormRow& r : rows) {
    PlaceCursor(r.column, r.row);
    for (const std::string& text : r.texts) WriteText(text);
  }
}

void EditForm(Settings& settings) {
  const LeaveKeys leave = FormLeaveKeys();
  std::size_t current = kExecuteField;
  for (;;) {
    std::uint8_t key = EditField(settings, kFields[current], leave);
    // Return on Execute leaves the form, as Escape does anywhere.
    if (current == kExecuteField && key == kExitReturn) key = kExitEscape;
    if (key == kExitTab || key == kExitReturn || key == kExitDown) {
      current = (current + 1) % kFields.size();
    } else if (key == kExitUp) {
      current = (current + kFields.size() - 1) % kFields.size();
    }
    if (key == kExitEscape) return;
  }
}
