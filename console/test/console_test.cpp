// The console end to end: the probe program on a pseudo-terminal, its
// screen read back through the emulator, and on pipes.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "console/testing/terminal.h"

namespace {

const std::string kProbe = std::string(TEST_BIN_DIR) + "/console_probe";

std::vector<std::string> Probe(std::vector<std::string> commands) {
  commands.insert(commands.begin(), kProbe);
  return commands;
}

TEST(ConsoleOnTerminal, DrawsTextAtPlacedCursor) {
  PtyProgram probe(Probe({"mode", "2", "clear", "at", "10", "3", "text", "hello", "keys", "1"}));
  ASSERT_TRUE(probe.WaitForText("hello")) << probe.Screen();
  EXPECT_EQ(probe.Text(10, 3, 5), "hello");
  EXPECT_EQ(probe.CursorColumn(), 15);
  EXPECT_EQ(probe.CursorRow(), 3);
  EXPECT_TRUE(probe.AlternateScreen());
  probe.Type("x");
  EXPECT_EQ(probe.Wait(), 0);
  EXPECT_FALSE(probe.AlternateScreen());
  EXPECT_EQ(probe.SettingsNow(), probe.SettingsAtStart());
}

}  // namespace
