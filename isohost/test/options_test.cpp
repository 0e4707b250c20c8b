/*
 * These tests feed argument lists to ParseOptions and compare the parsed fields or the exact error
 * text, then check how ChildCommand builds the command to run. Parse stands between the first
 * group and the parser, so the cases list only the words typed after the program name. The
 * ChildCommand tests call it directly. An empty error string is what marks a command line as
 * accepted.
 */
#include "isohost/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The program name goes in before any pointer is taken, because inserting can move the strings and
// leave earlier c_str() pointers dangling. The count passed includes that name but not the closing
// null pointer, as for main.
OptionsParse Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "isohost");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(words.size()), argv.data());
}

TEST(OptionsTest, ValidCommandLines) {
  {
    const OptionsParse p = Parse({});
    EXPECT_EQ(p.error, "");
    EXPECT_FALSE(p.options.segment.has_value());
    EXPECT_TRUE(p.options.command.empty());
    EXPECT_FALSE(p.options.noSvg);
  }
  {
    const OptionsParse p = Parse({"--segment", "4660", "--init", "in.bin", "--json", "r.json", "--dump",
                                  "seg.bin", "--svg", "p.svg", "--screen", "screen.txt"});
    EXPECT_EQ(p.error, "");
    // ASSERT stops the test here if the segment is missing, since dereferencing an empty optional
    // is undefined.
    ASSERT_TRUE(p.options.segment.has_value());
    EXPECT_EQ(*p.options.segment, 4660);
    EXPECT_EQ(p.options.initFile, "in.bin");
    EXPECT_EQ(p.options.jsonFile, "r.json");
    EXPECT_EQ(p.options.dumpFile, "seg.bin");
    EXPECT_EQ(p.options.svgFile, "p.svg");
    EXPECT_EQ(p.options.screenFile, "screen.txt");
    EXPECT_FALSE(p.options.lineLabels);
  }
  EXPECT_TRUE(Parse({"--svg", "p.svg", "--labels"}).options.lineLabels);
  {
    // Everything after -- belongs to the command, options included.
    const OptionsParse p = Parse({"--no-svg", "--", "prog", "--json", "x", "--"});
    EXPECT_EQ(p.error, "");
    EXPECT_TRUE(p.options.noSvg);
    // Though --json appears among the words, it stands after the first --, so no report file is
    // set. The second -- stays in the command as well.
    EXPECT_EQ(p.options.jsonFile, "");
    EXPECT_EQ(p.options.command, (std::vector<std::string>{"prog", "--json", "x", "--"}));
  }
  {
    // Zero is a real segment number, distinct from the option being absent, which leaves the
    // optional empty.
    const OptionsParse p = Parse({"--segment", "0"});
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(*p.options.segment, 0);
  }
  {
    const OptionsParse p = Parse({"--segment", "65535"});
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(*p.options.segment, 65535);
  }
  EXPECT_TRUE(Parse({"--help"}).options.help);
  EXPECT_TRUE(Parse({"-h"}).options.help);
  EXPECT_TRUE(Parse({"--version"}).options.version);
  EXPECT_FALSE(Parse({"--help"}).options.version);
}

// Messages are compared whole, so a change of wording fails here too. In the numeric cases 65536
// is one past the range, and -1 is taken as the value of --segment rather than as another option.
TEST(OptionsTest, Refused) {
  const struct {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{"--segment", "65536"}, "--segment takes a decimal number from 0 to 65535, not '65536'"},
      {{"--segment", "-1"}, "--segment takes a decimal number from 0 to 65535, not '-1'"},
      {{"--segment", "12x"}, "--segment takes a decimal number from 0 to 65535, not '12x'"},
      {{"--segment", ""}, "--segment takes a decimal number from 0 to 65535, not ''"},
      {{"--segment", "$10"}, "--segment takes a decimal number from 0 to 65535, not '$10'"},
      {{"--segment"}, "--segment needs a value"},
      {{"--json"}, "--json needs a value"},
      {{"--screen"}, "--screen needs a value"},
      {{"--svg", "a.svg", "--no-svg"}, "--svg and --no-svg exclude each other"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"isoliner"}, "unknown option 'isoliner'"},
      {{"--"}, "-- must be followed by a command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(Parse(c.words).error, c.error);
  }
}

TEST(ChildCommandTest, DefaultIsIsolinerWithTheSegment) {
  EXPECT_EQ(ChildCommand({}, "/opt/bin/isoliner", 4660),
            (std::vector<std::string>{"/opt/bin/isoliner", "0", "4660"}));
}

// Substitution works inside a word and on each occurrence, so {segment}-{segment} becomes 77-77.
// The match is exact and case-sensitive, and {{segment}} loses only its inner braces, giving {77}.
// As words are given, the default program path does not appear in the result.
TEST(ChildCommandTest, PlaceholdersReplacedInEveryWord) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> command;
  } cases[] = {
      {{"prog", "0", "{segment}"}, {"prog", "0", "77"}},
      {{"{segment}"}, {"77"}},
      {{"sh", "-c", "echo {segment}-{segment}"}, {"sh", "-c", "echo 77-77"}},
      {{"prog", "--seg={segment}x"}, {"prog", "--seg=77x"}},
      {{"prog", "{segmen}", "{SEGMENT}", "segment"}, {"prog", "{segmen}", "{SEGMENT}", "segment"}},
      {{"prog", "{{segment}}"}, {"prog", "{77}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(ChildCommand(c.words, "/unused", 77), c.command);
  }
}

}  // namespace
