// Names of files come from the settings file and may hold any byte. One
// holding byte 0 would be cut there by the system and so reach another file:
// it names no file at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "textfiles/textfiles.h"

namespace {

namespace fs = std::filesystem;

class FileName : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/file_name_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    CollectIoError();
  }
  void TearDown() override {
    CollectIoError();
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

TEST_F(FileName, ANameHoldingByteZeroCannotBeCreated) {
  const std::string cut = (folder_ / "A").string();
  TextWriter first;
  first.Create(cut + std::string("\0" "B01.DAT", 8));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(CollectIoError(), kErrorFileNotFound);
  EXPECT_FALSE(fs::exists(cut));  // the cut name was never touched
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(FileName, ANameHoldingByteZeroCannotBeOpened) {
  const std::string cut = (folder_ / "A").string();
  TextWriter existing;
  existing.Create(cut);
  existing.Write("1.5");
  existing.Close();
  ASSERT_EQ(CollectIoError(), 0);

  TextReader reader;
  reader.Open(cut + std::string("\0" "B", 2));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(CollectIoError(), kErrorFileNotFound);
}

}  // namespace
