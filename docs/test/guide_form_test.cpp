// The user's guide shows the settings form as the programs of this build
// draw it for the guide's own settings, row for row.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "docs/test/guide_form.h"

namespace {

// A guide that cannot be opened gives an empty text, which the test below reports as a missing
// settings command.
std::string Guide() {
  std::ostringstream text;
  text << std::ifstream(std::string(TEST_SOURCE_DIR) + "/../guide.md", std::ios::binary).rdbuf();
  return text.str();
}

TEST(GuideForm, TheGuidesFormIsTheScreenTheProgramsShow) {
  const std::string guide = Guide();
  const std::string command = GuideSettingsCommand(guide);
  ASSERT_FALSE(command.empty()) << "no sh line of docs/guide.md writes '$ISOL$.CFG'";
  const std::optional<std::vector<std::string>> shown = GuideFormBlock(guide);
  ASSERT_TRUE(shown) << "docs/guide.md has no form block after its marker";
  std::string problem;
  const std::vector<std::string> screen = CaptureForm(TEST_BIN_DIR, command, problem);
  // A failed capture returns no rows, so this check stops the test and prints the reason left in
  // problem.
  ASSERT_EQ(screen.size(), 25u) << problem;
  std::string real;
  // Both sides get a newline after each row, so a missing empty row at the end still makes the
  // texts differ.
  for (const std::string& row : screen) real += row + "\n";
  std::string block;
  for (const std::string& row : *shown) block += row + "\n";
  EXPECT_EQ(block, real) << "rerun bash tools/guide_pictures.sh to take the screen into the guide";
}

TEST(GuideForm, TheBlockIsReplacedWholeAndNothingElse) {
  const std::string guide =
      "# Guide\n<!-- the form: tools/guide_pictures.sh writes the block below -->\n```text\nold\nrows\n```\n"
      "after\n";
  EXPECT_EQ(GuideFormBlock(guide), (std::vector<std::string>{"old", "rows"}));
  // A block without lines is present but empty, which differs from the nullopt of a guide without
  // a marker.
  EXPECT_EQ(GuideFormBlock("<!-- the form: tools/guide_pictures.sh writes the block below -->\n```text\n```\n"),
            std::vector<std::string>{});
  // Two rows become three, so the block may grow, and the empty row in the middle must survive.
  // The heading and the line after the block stay as they were.
  EXPECT_EQ(WithFormBlock(guide, {"a", "", "c"}),
            "# Guide\n<!-- the form: tools/guide_pictures.sh writes the block below -->\n```text\na\n\nc\n```\n"
            "after\n");
  EXPECT_EQ(GuideFormBlock("no marker\n```text\nx\n```\n"), std::nullopt);
}

// The first guide has a matching line in a text block, which must be passed over, and a shell line
// without the target before the wanted one.
TEST(GuideForm, TheSettingsCommandIsTakenFromShellBlocksOnly) {
  const std::string guide =
      "```text\nprintf x > '$ISOL$.CFG'\n```\n```sh\ngridmaker > Sample.dat\nprintf y > '$ISOL$.CFG'\n```\n";
  EXPECT_EQ(GuideSettingsCommand(guide), "printf y > '$ISOL$.CFG'");
  EXPECT_EQ(GuideSettingsCommand("```text\nprintf x > '$ISOL$.CFG'\n```\n"), "");
}

}  // namespace
