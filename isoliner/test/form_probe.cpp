// The settings form on the terminal, for the end-to-end form tests:
//   form_probe [RESULT]
// Loads the settings file of the current directory, shows and edits the
// form, saves, and then writes every field as NAME=VALUE lines to RESULT (or
// to standard output), reals at width 23, and the pending error of the save.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "isoliner/form.h"
#include "isoliner/settings.h"
#include "numtext/numtext.h"
#include "textfiles/textfiles.h"

namespace {

void Print(std::FILE* out, const char* name, const std::string& value) {
  std::fprintf(out, "%s=%s\n", name, value.c_str());
}
void Print(std::FILE* out, const char* name, std::int16_t n) { Print(out, name, std::to_string(n)); }
void Print(std::FILE* out, const char* name, Real6 x) { Print(out, name, FormatReal(FromReal6(x), 23)); }
void Print(std::FILE* out, const char* name, bool flag) { Print(out, name, std::string(flag ? "Yes" : "No")); }

void PrintSettings(std::FILE* out, const Settings& s) {
  Print(out, "InputFile", s.InputFile);
  Print(out, "OutputFile", s.OutputFile);
  Print(out, "DataColumn", s.DataColumn);
  Print(out, "SkipLines", s.SkipLines);
  Print(out, "GridsI", s.GridsI);
  Print(out, "GridsJ", s.GridsJ);
  Print(out, "X0", s.X0);
  Print(out, "Y0", s.Y0);
  Print(out, "Dx", s.Dx);
  Print(out, "Dy", s.Dy);
  Print(out, "Minimum", s.Minimum);
  Print(out, "Increment", s.Increment);
  Print(out, "NumberOfLines", s.NumberOfLines);
  Print(out, "Symmetrical", s.Symmetrical);
  Print(out, "Coordinate", s.Coordinate);
  Print(out, "OriginX", s.OriginX);
  Print(out, "OriginY", s.OriginY);
  Print(out, "GridSizeX", s.GridSizeX);
  Print(out, "GridSizeY", s.GridSizeY);
  Print(out, "Execute", s.Execute);
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleStartup();
  Settings settings;
  settings.Execute = false;
  LoadSettings(settings);
  ShowForm(settings);
  EditForm(settings);
  SaveSettings(settings);
  const int saveError = CollectIoError();
  ConsoleShutdown();

  std::FILE* out = argc > 1 ? std::fopen(argv[1], "w") : stdout;
  if (out == nullptr) return 1;
  PrintSettings(out, settings);
  Print(out, "SaveError", std::to_string(saveError));
  return std::fclose(out) == 0 ? 0 : 1;
}
