// The one running instance on Linux: the names the lock takes, and the socket in a
// runtime folder of the test's own, with the later starts made from this process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "os/InstanceName.h"
#include "os/posix/EventLoop.h"
#include "os/posix/Instance.h"

namespace {

namespace fs = std::filesystem;
namespace posix = os::posix;

TEST(InstanceName, IsTheProgramsNameAndAHashOfTheKey) {
  EXPECT_EQ(os::InstanceName(""), "Project1-cbf29ce484222325");  // FNV-1a's starting value
  EXPECT_EQ(os::InstanceName("a"), "Project1-af63dc4c8601ec8c");
  EXPECT_EQ(os::InstanceName("/home/u/cup.txt"), os::InstanceName("/home/u/cup.txt"));
  EXPECT_NE(os::InstanceName("/home/u/cup.txt"), os::InstanceName("/home/u/cup.bin"));
  EXPECT_NE(os::InstanceName("TFORM1"), os::InstanceName("tform1"));
}

TEST(InstanceName, TheSessionIsTheDisplayWithoutItsScreen) {
  const struct {
    const char *Wayland, *X11, *Want;
  } cases[] = {
      {nullptr, nullptr, ""},
      {"", "", ""},
      {nullptr, ":0", "x11::0"},
      {nullptr, ":0.1", "x11::0"},
      {nullptr, "host.example:10.0", "x11:host.example:10"},
      {"", "unix:1", "x11:unix:1"},
      {"wayland-0", ":0", "wayland:wayland-0"},  // XWayland's display belongs to the Wayland session
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Wayland ? c.Wayland : "-") + " " + (c.X11 ? c.X11 : "-"));
    EXPECT_EQ(posix::SessionName(c.Wayland, c.X11), c.Want);
  }
  EXPECT_NE(posix::InstanceSocketName("x11::0", "TFORM1"), posix::InstanceSocketName("x11::1", "TFORM1"));
  EXPECT_NE(posix::InstanceSocketName("x11::0", "TFORM1"), posix::InstanceSocketName("x11::0", "/f.txt"));
  EXPECT_EQ(posix::InstanceSocketName("", "k"), os::InstanceName("\nk") + ".sock");
}

// An environment variable set for one test, and put back after.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/p1-instance.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;  // mkdtemp makes it 0700
    runtime.emplace("XDG_RUNTIME_DIR", dir.c_str());
  }
  void TearDown() override {
    posix::ReleaseInstances();
    Drain();
    runtime.reset();
    fs::remove_all(dir);
  }

  std::string SocketPath(const std::string& key) const {
    return dir + "/" + posix::InstanceSocketName("x11::97", key);
  }

  // Turns the loop until `done` holds, for a few seconds at most.
  static bool TurnUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) posix::WaitAndDispatchOnce(20);
    return done();
  }
  static void Drain() {
    while (posix::WaitAndDispatchOnce(0)) {
    }
  }

  // A connection to the socket of `key` that says `what` (in parts) and closes.
  void Say(const std::string& key, std::initializer_list<std::string_view> parts) {
    const int fd = Connect(SocketPath(key));
    ASSERT_GE(fd, 0);
    for (std::string_view p : parts) {
      ASSERT_EQ(write(fd, p.data(), p.size()), ssize_t(p.size()));
      posix::WaitAndDispatchOnce(10);  // the parts arrive apart
    }
    close(fd);
  }

  static int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // A socket file at `path` that nobody listens on, as a crashed run leaves it.
  static void LeaveStaleSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }

  std::string dir;
  std::optional<EnvVar> runtime;
  EnvVar display{"DISPLAY", ":97.0"};
  EnvVar wayland{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(Instance, ALaterStartAsksTheFirstAndTheFirstShowsFromItsLoop) {
  int shown = 0, otherShown = 0, laterShown = 0;
  ASSERT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
  EXPECT_EQ(fs::status(SocketPath("TFORM1")).type(), fs::file_type::socket);
  EXPECT_TRUE(posix::ClaimInstance("/home/u/cup.txt", [&] { ++otherShown; }));  // another form runs alongside

  EXPECT_FALSE(posix::ClaimInstance("TFORM1", [&] { ++laterShown; }));
  EXPECT_EQ(shown, 0);  // not from inside the later start's call
  EXPECT_TRUE(TurnUntil([&] { return shown == 1; }));
  EXPECT_FALSE(posix::ClaimInstance("TFORM1", {}));
  EXPECT_TRUE(TurnUntil([&] { return shown == 2; }));
  Drain();
  EXPECT_EQ(otherShown, 0);
  EXPECT_EQ(laterShown, 0);

  posix::ReleaseInstances();
  EXPECT_FALSE(fs::exists(fs::symlink_status(SocketPath("TFORM1"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(SocketPath("/home/u/cup.txt"))));
  EXPECT_TRUE(posix::ClaimInstance("TFORM1", {}));  // the next start is the one again
}

TEST_F(Instance, OnlyTheWholeMessageShowsTheForm) {
  int shown = 0;
  ASSERT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
  Say("TFORM1", {"hello"});
  Say("TFORM1", {"showshow"});
  Say("TFORM1", {"sho"});
  Say("TFORM1", {""});
  Say("TFORM1", {"sh", "ow"});  // the last: once it has shown, every one before was read
  EXPECT_TRUE(TurnUntil([&] { return shown == 1; }));
  Drain();
  EXPECT_EQ(shown, 1);
}

TEST_F(Instance, AStaleSocketIsReplacedAndAnythingElseLeftAlone) {
  LeaveStaleSocket(SocketPath("TFORM1"));
  int shown = 0;
  EXPECT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
  EXPECT_FALSE(posix::ClaimInstance("TFORM1", {}));  // the new socket answers
  EXPECT_TRUE(TurnUntil([&] { return shown == 1; }));

  // A file that is not a socket is not ours to remove: the start runs without a claim.
  std::ofstream(SocketPath("other")) << "not a socket";
  EXPECT_TRUE(posix::ClaimInstance("other", {}));
  EXPECT_TRUE(posix::ClaimInstance("other", {}));
  EXPECT_EQ(fs::file_size(SocketPath("other")), 12u);
}

TEST_F(Instance, EndingLeavesASocketThatReplacedOursInPlace) {
  ASSERT_TRUE(posix::ClaimInstance("TFORM1", {}));
  // Another run took ours for stale and made its own at the same place.
  ASSERT_EQ(unlink(SocketPath("TFORM1").c_str()), 0);
  LeaveStaleSocket(SocketPath("TFORM1"));
  posix::ReleaseInstances();
  EXPECT_EQ(fs::status(SocketPath("TFORM1")).type(), fs::file_type::socket);
}

TEST_F(Instance, WithoutAFolderOfTheUsersOwnEveryStartRuns) {
  const struct {
    const char* What;
    std::function<void()> Spoil;
  } cases[] = {
      {"unset", [] { unsetenv("XDG_RUNTIME_DIR"); }},
      {"relative", [] { setenv("XDG_RUNTIME_DIR", "run", 1); }},
      {"missing", [this] { setenv("XDG_RUNTIME_DIR", (dir + "/none").c_str(), 1); }},
      {"open to others", [this] { chmod(dir.c_str(), 0755); }},
      {"a path too long for a socket",
       [this] {
         const std::string deep = dir + "/" + std::string(120, 'd');
         fs::create_directory(deep);
         chmod(deep.c_str(), 0700);
         setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EnvVar keep("XDG_RUNTIME_DIR", dir.c_str());
    chmod(dir.c_str(), 0700);
    c.Spoil();
    EXPECT_TRUE(posix::ClaimInstance("TFORM1", {}));
    EXPECT_TRUE(posix::ClaimInstance("TFORM1", {}));
    EXPECT_FALSE(fs::exists(SocketPath("TFORM1")));
  }
}

TEST_F(Instance, AnotherUserCannotAsk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  int shown = 0;
  ASSERT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
  // Opened up so that the other user reaches the socket at all.
  chmod(dir.c_str(), 0777);
  chmod(SocketPath("TFORM1").c_str(), 0777);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int fd = Connect(SocketPath("TFORM1"));
    _exit(fd >= 0 && write(fd, "show", 4) == 4 ? 0 : 3);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's start could not connect";
  Say("TFORM1", {"show"});  // ours, after theirs
  EXPECT_TRUE(TurnUntil([&] { return shown >= 1; }));
  Drain();
  EXPECT_EQ(shown, 1);
}

}  // namespace
