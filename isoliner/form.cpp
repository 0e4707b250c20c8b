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

// Display forms of the values: integers right-aligned and cut to the
// capacity of their display text, reals in exponent form at width 16.
std::string I4(std::int16_t n) { return FormatInt(n, 4, 4); }
std::string I2(std::int16_t n) { return FormatInt(n, 2, 2); }
std::string I5(std::int16_t n) { return FormatInt(n, 5, 6); }
std::string R16(Real6 x) { return FormatReal(FromReal6(x), 16); }
std::string YN(bool flag) { return flag ? "Yes" : "No"; }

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
      {1, 5, {"Data column : ", I4(s.DataColumn), " Skip lines : ", I4(s.SkipLines)}},
      {3, 7, {"GRIDS"}},
      {1, 8, {"Number of grids I :", I4(s.GridsI)}},
      {30, 8, {"J :", I4(s.GridsJ)}},
      {1, 9, {"x = ", R16(s.X0), " + ", R16(s.Dx), "*I"}},
      {1, 10, {"y = ", R16(s.Y0), " + ", R16(s.Dy), "*J"}},
      {3, 12, {"CONTOUR LINES"}},
      {1, 13, {"Minimum         : ", R16(s.Minimum)}},
      {1, 14, {"Increment       : ", R16(s.Increment)}},
      {1, 15, {"Number of Lines : ", I2(s.NumberOfLines)}},
      {3, 17, {"POSITION"}},
      {1, 18, {"Origin ( ", I5(s.OriginX), " , ", I5(s.OriginY), " )"}},
      {1, 19, {"Grid size x : ", I5(s.GridSizeX), "  y : ", I5(s.GridSizeY)}},
      {1, 20, {"Symmetrical : ", YN(s.Symmetrical)}},
      {1, 21, {"Coordinate : ", YN(s.Coordinate)}},
      {1, 23, {"Execute : ", YN(s.Execute)}},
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
