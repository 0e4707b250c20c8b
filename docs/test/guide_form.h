// The settings form as the user's guide shows it: the screen isohost and
// isoliner draw for the guide's own settings, read back from a real
// pseudo-terminal, and the guide's text block that must match it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The line of the guide's sh blocks that writes $ISOL$.CFG; empty when the
// guide has none.
std::string GuideSettingsCommand(const std::string& guide);

// The lines of the text block that follows the guide's form marker, without
// its fences; nullopt when the marker or the block is missing.
std::optional<std::vector<std::string>> GuideFormBlock(const std::string& guide);

// The guide with the lines of its form block replaced by rows.
std::string WithFormBlock(const std::string& guide, const std::vector<std::string>& rows);

// The 25 rows of the form, blanks at their ends removed, as isohost (from
// binDir) shows it on an 80 x 25 terminal after settingsCommand ran in a
// fresh folder. Leaves the form with Escape. Empty when the form did not
// show; problem then says why.
std::vector<std::string> CaptureForm(const std::string& binDir, const std::string& settingsCommand,
                                     std::string& problem);
