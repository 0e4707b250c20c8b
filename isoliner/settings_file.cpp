#include <cstdint>

#include "isoliner/settings.h"
#include "numtext/numtext.h"
#include "textfiles/textfiles.h"

namespace {

std::int16_t ReadIntLine(TextReader& in) {
  const std::int16_t n = Low16(in.ReadInt());
  in.SkipLine();
  return n;
}

Real6 ReadRealLine(TextReader& in) {
  const Real6 x = ToReal6(in.ReadReal());
  in.SkipLine();
  return x;
}

std::string ReadTextLine(TextReader& in, int maxLength) {
  std::string text = in.ReadText(maxLength);
  in.SkipLine();
  return text;
}

// Exactly "Yes" sets a flag: 'yes', 'YES' or 'Yes ' do not.
bool ReadFlagLine(TextReader& in) { return ReadTextLine(in, 4) == "Yes"; }

void WriteLine(TextWriter& out, std::string_view text) {
  out.Write(text);
  out.WriteLineEnd();
}

void WriteIntLine(TextWriter& out, std::int16_t n) {
  out.WriteInt(n, 0);
  out.WriteLineEnd();
}

// Width 23 gives 15 significant digits, enough to read back every Real6.
void WriteRealLine(TextWriter& out, Real6 x) {
  out.WriteReal(FromReal6(x), 23);
  out.WriteLineEnd();
}

void WriteFlagLine(TextWriter& out, bool flag) { WriteLine(out, flag ? "Yes" : "No"); }

// The new settings are written to a file of this name and a suffix of its
// own first, and take the old file's place only when whole: a full disk must
// not leave a settings file cut short, which the next start would read as
// settings of 0, and two runs in one folder must not write into one file.
constexpr char kSavingFilePrefix[] = "$ISOL$.";

}  // namespace

void LoadSettings(Settings& settings) {
  TextReader in;
  // A named pipe or a device there is no settings file: every default.
  in.Open(kSettingsFileName, Readable::kRegularFileOnly);
  // Each value goes into its field at once; a failure anywhere replaces them all below.
  settings.InputFile = ReadTextLine(in, kTextCapacity);
  settings.OutputFile = ReadTextLine(in, kTextCapacity);
  settings.DataColumn = ReadIntLine(in);
  settings.SkipLines = ReadIntLine(in);
  settings.GridsI = ReadIntLine(in);
  settings.GridsJ = ReadIntLine(in);
  settings.X0 = ReadRealLine(in);
  settings.Y0 = ReadRealLine(in);
  settings.Dx = ReadRealLine(in);
  settings.Dy = ReadRealLine(in);
  settings.Minimum = ReadRealLine(in);
  settings.Increment = ReadRealLine(in);
  settings.NumberOfLines = ReadIntLine(in);
  settings.OriginX = ReadIntLine(in);
  settings.OriginY = ReadIntLine(in);
  settings.GridSizeX = ReadIntLine(in);
  settings.GridSizeY = ReadIntLine(in);
  settings.Symmetrical = ReadFlagLine(in);
  settings.Coordinate = ReadFlagLine(in);
  in.Close();
  if (CollectIoError() != 0) {
    const bool execute = settings.Execute;
    settings = Settings{};
    settings.Execute = execute;
  }
}

void SaveSettings(const Settings& settings) {
  TextWriter out;
  const std::string saving = out.CreateUnique(kSavingFilePrefix);
  WriteLine(out, settings.InputFile);
  WriteLine(out, settings.OutputFile);
  WriteIntLine(out, settings.DataColumn);
  WriteIntLine(out, settings.SkipLines);
  WriteIntLine(out, settings.GridsI);
  WriteIntLine(out, settings.GridsJ);
  // The file keeps the reals in this order, not in the order of the form.
  WriteRealLine(out, settings.X0);
  WriteRealLine(out, settings.Y0);
  WriteRealLine(out, settings.Dx);
  WriteRealLine(out, settings.Dy);
  WriteRealLine(out, settings.Minimum);
  WriteRealLine(out, settings.Increment);
  WriteIntLine(out, settings.NumberOfLines);
  WriteIntLine(out, settings.OriginX);
  WriteIntLine(out, settings.OriginY);
  WriteIntLine(out, settings.GridSizeX);
  WriteIntLine(out, settings.GridSizeY);
  WriteFlagLine(out, settings.Symmetrical);
  WriteFlagLine(out, settings.Coordinate);
  // A failure stays pending for the contour run to report, if one follows.
  out.Close();
  ReplaceFileWith(kSettingsFileName, saving);
}
