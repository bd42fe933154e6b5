/*
 * Checks how the autostart folder's path is chosen from a config and a home directory, and how one
 * AutostartFolder reads, writes and removes named .desktop files in it. SetUp takes a base for
 * XDG_CONFIG_HOME from MakeBase, so each test has its own folder. Others proves that writes leave
 * nothing else behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "XdgFolderTest.h"
#include "os/xdg/AutostartFolder.h"

namespace {

namespace fs = std::filesystem;

// An absolute first argument is used as it is. A null, empty or relative one falls back to home
// plus .config. If home is also null or relative, there is nothing to fall back on, so it throws.
TEST(AutostartPath, FollowsTheBaseDirectoryRules) {
  EXPECT_EQ(os::xdg::AutostartPath("/cfg", "/home/u"), "/cfg/autostart");
  EXPECT_EQ(os::xdg::AutostartPath(nullptr, "/home/u"), "/home/u/.config/autostart");
  EXPECT_EQ(os::xdg::AutostartPath("", "/home/u"), "/home/u/.config/autostart");
  EXPECT_EQ(os::xdg::AutostartPath("relative/cfg", "/home/u"), "/home/u/.config/autostart");
  EXPECT_THROW(os::xdg::AutostartPath(nullptr, nullptr), std::runtime_error);
  EXPECT_THROW(os::xdg::AutostartPath("cfg", "home"), std::runtime_error);
}

class AutostartFolder : public XdgFolderTest {
 protected:
  // folder is built with the fixture, before SetUp runs, yet Where must name a path under config;
  // so the folder works out its path when it is called.
  void SetUp() override { config = MakeBase("XDG_CONFIG_HOME", "config"); }
  // Everything in the folder but the file: no temporary files may be left behind.
  std::vector<std::string> Others() const { return NamesIn(config / "autostart", "p1.desktop"); }

  fs::path config;
  os::xdg::AutostartFolder folder;
};

TEST_F(AutostartFolder, WritesWholeFilesAndNeverReplacesWhenToldNot) {
  const fs::path file = config / "autostart" / "p1.desktop";
  EXPECT_EQ(folder.Where("p1"), file.string());
  EXPECT_EQ(folder.Read("p1"), std::nullopt);
  // Removing a missing file is no error.
  folder.Remove("p1");  // nothing there: nothing to do

  ASSERT_TRUE(folder.Write("p1", "one\n", false));
  EXPECT_EQ(Slurp(file), "one\n");
  EXPECT_EQ(folder.Read("p1"), "one\n");
  // Folders that Write had to create are owner-only, 0700.
  EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, fs::perms::owner_all)
      << "new folders are private";

  // With replace false, an existing file is left as it was and Write answers false.
  EXPECT_FALSE(folder.Write("p1", "two\n", false));
  EXPECT_EQ(Slurp(file), "one\n");
  EXPECT_TRUE(folder.Write("p1", "two\n", true));
  EXPECT_EQ(Slurp(file), "two\n");
  EXPECT_TRUE(Others().empty());

  folder.Remove("p1");
  EXPECT_FALSE(fs::exists(file));
}

// As any new file: 0666 less the umask, written new or written over.
TEST_F(AutostartFolder, FileModeFollowsTheUmask) {
  const fs::path file = config / "autostart" / "p1.desktop";
  // umask can only be read by setting it and is process-wide, so the old mask is taken here and
  // put back at the end.
  const mode_t saved = umask(0);
  for (const mode_t mask : {0022, 0027, 0077, 0002, 0}) {
    SCOPED_TRACE(mask);
    umask(mask);
    // For example, mask 0027 gives 0666 & ~0027 = 0640.
    const auto want = static_cast<fs::perms>(0666 & ~mask);
    ASSERT_TRUE(folder.Write("p1", "new\n", false));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, want);
    ASSERT_TRUE(folder.Write("p1", "over\n", true));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, want);
    EXPECT_TRUE(Others().empty());
    folder.Remove("p1");
  }
  umask(saved);
}

TEST_F(AutostartFolder, FailsWithThePathAndLeavesNothingBehind) {
  fs::create_directories(config / "autostart" / "p1.desktop");  // a folder where the file goes
  try {
    folder.Read("p1");
    ADD_FAILURE() << "read a folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("p1.desktop"), std::string::npos) << e.what();
  }
  // With a folder in the file's place, replacing it is a fault, while not replacing simply
  // declines.
  EXPECT_THROW(folder.Write("p1", "x", true), std::runtime_error);
  EXPECT_FALSE(folder.Write("p1", "x", false));
  EXPECT_TRUE(Others().empty());

  // A file where the folder goes.
  fs::remove_all(config);
  fs::create_directories(config);
  // A plain file named autostart blocks the folder, so even a Write that does not replace throws.
  std::ofstream(config / "autostart") << "not a folder";
  EXPECT_THROW(folder.Write("p1", "x", false), std::runtime_error);

  for (const char* bad : {"", "../p1", ".hidden", "a/b"})
    EXPECT_THROW(folder.Where(bad), std::invalid_argument) << bad;
}

}  // namespace
