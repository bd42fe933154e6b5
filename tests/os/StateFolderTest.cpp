// The program's state files in the freedesktop state folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "XdgFolderTest.h"
#include "os/xdg/StateFolder.h"

namespace {

namespace fs = std::filesystem;

// An absolute first argument is used as it is; a null, empty or relative one falls back to the
// home folder's .local/state. Project1 is appended either way.
TEST(StatePath, FollowsTheBaseDirectoryRules) {
  EXPECT_EQ(os::xdg::StatePath("/st", "/home/u"), "/st/Project1");
  EXPECT_EQ(os::xdg::StatePath(nullptr, "/home/u"), "/home/u/.local/state/Project1");
  EXPECT_EQ(os::xdg::StatePath("", "/home/u"), "/home/u/.local/state/Project1");
  EXPECT_EQ(os::xdg::StatePath("relative/st", "/home/u"), "/home/u/.local/state/Project1");
  // With no usable base, that is no home at all or a relative one, it throws runtime_error.
  EXPECT_THROW(os::xdg::StatePath(nullptr, nullptr), std::runtime_error);
  EXPECT_THROW(os::xdg::StatePath("st", "home"), std::runtime_error);
}

class StateFolder : public XdgFolderTest {
 protected:
  void SetUp() override { state = MakeBase("XDG_STATE_HOME", "state"); }
  // The entries in the program's folder, used to show that no stray files remain.
  std::vector<std::string> Names() const { return NamesIn(state / "Project1"); }

  fs::path state;
  os::xdg::StateFolder folder;
};

// Where only builds the path. Read of a missing file gives nullopt rather than an error, and
// Remove of one does nothing.
TEST_F(StateFolder, WritesWholeFilesInAPrivateFolder) {
  const fs::path file = state / "Project1" / "place-1";
  EXPECT_EQ(folder.Where("place-1"), file.string());
  EXPECT_EQ(folder.Read("place-1"), std::nullopt);
  folder.Remove("place-1");  // nothing there: nothing to do

  folder.Write("place-1", "x=1\n");
  EXPECT_EQ(Slurp(file), "x=1\n");
  EXPECT_EQ(folder.Read("place-1"), "x=1\n");
  // Write makes both the base folder and the program's folder, each with owner-only permissions
  // and nothing for group or others.
  for (const fs::path& made : {state, state / "Project1"})
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;

  folder.Write("place-1", "x=2\n");
  EXPECT_EQ(folder.Read("place-1"), "x=2\n");
  // Empty text is still a file: Read gives an empty string, not nullopt.
  folder.Write("place-2", "");
  EXPECT_EQ(folder.Read("place-2"), "");
  // Exactly two names: writing and rewriting leave no other files beside the state.
  EXPECT_EQ(Names().size(), 2u);

  folder.Remove("place-1");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(folder.Read("place-2"), "");
}

TEST_F(StateFolder, RefusesWhatIsNoStateOfOursAndLeavesTheOldText) {
  folder.Write("place-1", "old\n");
  // kMaxText is the longest text accepted; one character more throws invalid_argument, and the old
  // text stays.
  const std::string longest(os::StateStore::kMaxText, 'x');
  EXPECT_THROW(folder.Write("place-1", longest + "x"), std::invalid_argument);
  EXPECT_EQ(folder.Read("place-1"), "old\n");
  folder.Write("place-1", longest);
  EXPECT_EQ(folder.Read("place-1"), longest);

  // One byte appended on disk makes the file longer than any state, so Read throws, and its
  // message names the file.
  std::ofstream(state / "Project1" / "place-1", std::ios::app) << "x";
  try {
    folder.Read("place-1");
    ADD_FAILURE() << "read a file larger than any state";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("place-1"), std::string::npos) << e.what();
  }

  // A name must be one plain segment: empty, parent or hidden names, slashes, spaces, non-ASCII
  // and control characters are all refused.
  for (const char* bad : {"", "../place", ".hidden", "a/b", "a b", "ä", "place\n"})
    EXPECT_THROW(folder.Where(bad), std::invalid_argument) << bad;
}

TEST_F(StateFolder, FailsWithThePathAndLeavesNothingBehind) {
  // A folder sits where the file goes: Read fails and names the path, Write fails, and nothing
  // else is left in the folder.
  fs::create_directories(state / "Project1" / "place-1");  // a folder where the file goes
  try {
    folder.Read("place-1");
    ADD_FAILURE() << "read a folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("place-1"), std::string::npos) << e.what();
  }
  EXPECT_THROW(folder.Write("place-1", "x"), std::runtime_error);
  EXPECT_EQ(Names(), std::vector<std::string>{"place-1"});

  // A file where the folder goes.
  fs::remove_all(state);
  fs::create_directories(state);
  // A file sits where the program's folder goes: Write fails and the file keeps its text.
  std::ofstream(state / "Project1") << "not a folder";
  EXPECT_THROW(folder.Write("place-1", "x"), std::runtime_error);
  EXPECT_EQ(Slurp(state / "Project1"), "not a folder");
}

}  // namespace
