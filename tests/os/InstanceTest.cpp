// The one running instance on Linux: the names the lock takes, and the socket in a
// runtime folder of the test's own (or in the abstract namespace without one),
// with the later starts made by child processes and raw connections.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
  // The abstract namespace is every user's: each has a name of their own there.
  EXPECT_NE(posix::InstanceAbstractName(1000, "x11::0", "TFORM1"),
            posix::InstanceAbstractName(1001, "x11::0", "TFORM1"));
  EXPECT_NE(posix::InstanceAbstractName(1000, "x11::0", "TFORM1"),
            posix::InstanceAbstractName(1000, "x11::1", "TFORM1"));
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

using Clock = std::chrono::steady_clock;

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
    chmod(dir.c_str(), 0700);
    fs::remove_all(dir);
  }

  // A display of this process's own: the abstract namespace is the whole machine's,
  // and other runs of these tests use it at the same time.
  static std::string Display() { return "p1test" + std::to_string(getpid()) + ":97.0"; }
  static std::string Session() { return posix::SessionName(nullptr, std::getenv("DISPLAY")); }

  std::string SocketPath(const std::string& key) const {
    return dir + "/" + posix::InstanceSocketName(Session(), key);
  }

  // Turns the loop until `done` holds, for `seconds` at most.
  static bool TurnUntil(const std::function<bool()>& done, int seconds = 5) {
    const auto by = Clock::now() + std::chrono::seconds(seconds);
    while (!done() && Clock::now() < by) posix::WaitAndDispatchOnce(20);
    return done();
  }
  static void Drain() {
    while (posix::WaitAndDispatchOnce(0)) {
    }
  }

  // Later starts of `key`, as other processes, all at once, while this one turns
  // its loop. Each one's status: 0 it was heard and ends, 1 it claimed the key
  // itself (it would run), 2 the running one did not take its request.
  std::vector<int> LaterStarts(const std::string& key, int count) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
      const pid_t child = fork();
      if (child == 0) {
        int said[2];  // its stderr, where it would say that the running one was silent
        if (pipe2(said, O_NONBLOCK) != 0 || dup2(said[1], 2) < 0) _exit(3);
        const bool claimed = posix::ClaimInstance(key, {});
        char c;
        _exit(claimed ? 1 : read(said[0], &c, 1) == 1 ? 2 : 0);
      }
      if (child > 0) children.push_back(child);
    }
    EXPECT_EQ(children.size(), size_t(count));
    std::vector<int> statuses(children.size(), -1);
    size_t left = children.size();
    TurnUntil(
        [&] {
          for (size_t i = 0; i < children.size(); ++i) {
            int status = 0;
            if (statuses[i] < 0 && waitpid(children[i], &status, WNOHANG) == children[i]) {
              statuses[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
              --left;
            }
          }
          return left == 0;
        },
        30);
    for (size_t i = 0; i < children.size(); ++i)
      if (statuses[i] < 0) {
        kill(children[i], SIGKILL);
        waitpid(children[i], nullptr, 0);
      }
    return statuses;
  }
  // One later start: whether it was heard and ended.
  bool LaterStartHeard(const std::string& key) { return LaterStarts(key, 1) == std::vector<int>{0}; }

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

  // Never waits: a full backlog fails it.
  static int Connect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // How many sockets lie in the runtime folder, or in folders in it.
  int Sockets() const {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_socket() ? 1 : 0;
    return n;
  }

  // Whether the other end has closed the connection `fd`.
  static bool Closed(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    return poll(&p, 1, 0) == 1 && recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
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
  EnvVar display{"DISPLAY", Display().c_str()};
  EnvVar wayland{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(Instance, ALaterStartAsksTheFirstAndTheFirstShowsFromItsLoop) {
  int shown = 0, otherShown = 0;
  ASSERT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
  EXPECT_EQ(fs::status(SocketPath("TFORM1")).type(), fs::file_type::socket);
  EXPECT_TRUE(posix::ClaimInstance("/home/u/cup.txt", [&] { ++otherShown; }));  // another form runs alongside

  EXPECT_TRUE(LaterStartHeard("TFORM1"));
  EXPECT_TRUE(TurnUntil([&] { return shown == 1; }));
  EXPECT_TRUE(LaterStartHeard("TFORM1"));
  EXPECT_TRUE(TurnUntil([&] { return shown == 2; }));
  Drain();
  EXPECT_EQ(otherShown, 0);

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

TEST_F(Instance, AStormOfLaterStartsIsHeardWholeAndRunsNoSecond) {
  int shown = 0;
  ASSERT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
  // All at once while the first one is busy starting them: more than its backlog
  // and its peers at a time.
  constexpr int kStarts = 40;
  const std::vector<int> statuses = LaterStarts("TFORM1", kStarts);
  EXPECT_EQ(statuses, std::vector<int>(kStarts, 0));
  EXPECT_TRUE(TurnUntil([&] { return shown == kStarts; }));
  Drain();
  EXPECT_EQ(shown, kStarts);
}

TEST_F(Instance, StalledPeersAreDroppedAndTheFirstStillAnswers) {
  int shown = 0;
  ASSERT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
  // More half-said requests than it reads at a time, each stalled.
  std::vector<int> stalled;
  for (int i = 0; i < 12; ++i) {
    const int fd = Connect(SocketPath("TFORM1"));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "sh", 2), 2);
    stalled.push_back(fd);
  }
  // A later start comes meanwhile and is heard once room is made.
  EXPECT_TRUE(LaterStartHeard("TFORM1"));
  EXPECT_TRUE(TurnUntil([&] { return shown == 1; }));
  EXPECT_TRUE(TurnUntil(
      [&] { return std::all_of(stalled.begin(), stalled.end(), [](int fd) { return Closed(fd); }); }, 10));
  for (const int fd : stalled) close(fd);
  EXPECT_TRUE(LaterStartHeard("TFORM1"));
  EXPECT_TRUE(TurnUntil([&] { return shown == 2; }));
}

// Lowers the soft limit on descriptors so that no new one can be made, for its life.
class NoMoreDescriptors {
 public:
  NoMoreDescriptors() {
    getrlimit(RLIMIT_NOFILE, &old_);
    const int lowestFree = dup(0);
    close(lowestFree);
    rlimit lower = old_;
    lower.rlim_cur = rlim_t(lowestFree);
    setrlimit(RLIMIT_NOFILE, &lower);
  }
  ~NoMoreDescriptors() { setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  rlimit old_{};
};

TEST_F(Instance, OutOfDescriptorsTheLoopRestsAndServesTheRequestsLater) {
  int shown = 0;
  ASSERT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
  // UBSan's type check opens a pipe the first time it meets a type; a turn and
  // a timer with descriptors to spare let it meet the loop's before they run out.
  posix::CreateTimer(1000, [] {}).reset();
  posix::WaitAndDispatchOnce(0);
  std::vector<int> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(Connect(SocketPath("TFORM1")));
    ASSERT_GE(waiting.back(), 0);
    ASSERT_EQ(write(waiting.back(), "show", 4), 4);
  }
  {
    NoMoreDescriptors full;
    ASSERT_LT(dup(0), 0);
    ASSERT_EQ(errno, EMFILE);
    // A loop that spins turns busy without end; a resting one wakes a few times a
    // second. Counted in turns that did something, not in time.
    int busy = 0;
    const auto by = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < by && busy < 1000) busy += posix::WaitAndDispatchOnce(50) ? 1 : 0;
    EXPECT_LT(busy, 100) << "the loop spins while no descriptor is free";
    EXPECT_EQ(shown, 0);
  }
  // Nothing was lost: with descriptors back, each request is read.
  EXPECT_TRUE(TurnUntil([&] { return shown == 3; }));
  for (const int fd : waiting) close(fd);
}

TEST_F(Instance, AStaleSocketIsReplacedAndAnythingElseLeftAlone) {
  LeaveStaleSocket(SocketPath("TFORM1"));
  int shown = 0;
  EXPECT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
  EXPECT_TRUE(LaterStartHeard("TFORM1"));  // the new socket answers
  EXPECT_TRUE(TurnUntil([&] { return shown == 1; }));

  // A file that is not a socket is not ours to remove: the start runs without a
  // claim and says why.
  std::ofstream(SocketPath("other")) << "not a socket";
  for (int i = 0; i < 2; ++i) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(posix::ClaimInstance("other", {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Project1: single-instance is off: " + SocketPath("other") + " is not a socket\n");
  }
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

TEST_F(Instance, WithoutAFolderOfTheUsersOwnTheSocketIsAbstract) {
  // Each spoils the folder, or says that it can't here.
  const struct {
    const char* What;
    std::function<bool()> Spoil;
  } cases[] = {
      {"unset", [] { return unsetenv("XDG_RUNTIME_DIR") == 0; }},
      {"relative", [] { return setenv("XDG_RUNTIME_DIR", "run", 1) == 0; }},
      {"missing", [this] { return setenv("XDG_RUNTIME_DIR", (dir + "/none").c_str(), 1) == 0; }},
      {"open to others", [this] { return chmod(dir.c_str(), 0755) == 0; }},
      {"anyone's", [this] { return chmod(dir.c_str(), 0777) == 0; }},
      {"another user's", [this] { return geteuid() == 0 && chown(dir.c_str(), 65534, 65534) == 0; }},
      {"a path too long for a socket",
       [this] {
         const std::string deep = dir + "/" + std::string(120, 'd');
         return fs::create_directory(deep) && chmod(deep.c_str(), 0700) == 0 &&
                setenv("XDG_RUNTIME_DIR", deep.c_str(), 1) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EnvVar keep("XDG_RUNTIME_DIR", dir.c_str());
    chmod(dir.c_str(), 0700);
    if (geteuid() == 0) {
      ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
    }
    fs::remove_all(dir + "/" + std::string(120, 'd'));
    if (!c.Spoil()) continue;  // not as this user
    int shown = 0;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(posix::ClaimInstance("TFORM1", [&] { ++shown; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(LaterStartHeard("TFORM1"));
    EXPECT_TRUE(TurnUntil([&] { return shown == 1; }));
    EXPECT_EQ(Sockets(), 0) << "a socket in a folder not fit for it";
    posix::ReleaseInstances();
  }
}

// A listener of another user at the place of ours, bound as root then listening
// as that user (the peer's credentials are the listener's).
class ForeignListener {
 public:
  ForeignListener(const sockaddr_un& a, socklen_t length) {
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(hold[1]);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      char ok = bind(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0 && setgid(65534) == 0 &&
                        setuid(65534) == 0 && listen(fd, 8) == 0
                    ? 1
                    : 0;
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      while (read(hold[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char ok = 0;
    listening_ = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~ForeignListener() {
    close(hold_);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }
  bool Listening() const { return listening_; }

 private:
  pid_t child_ = -1;
  int hold_ = -1;
  bool listening_ = false;
};

TEST_F(Instance, AnotherUsersListenerIsNotAskedAndTheStartSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  const std::string abstractName = posix::InstanceAbstractName(geteuid(), Session(), "TFORM1");
  const struct {
    const char* What;
    bool Abstract;
    std::string Name;
  } cases[] = {
      {"in the runtime folder", false, SocketPath("TFORM1")},
      {"in the abstract namespace", true, "@" + abstractName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::optional<EnvVar> noFolder;
    if (c.Abstract) noFolder.emplace("XDG_RUNTIME_DIR", nullptr);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    socklen_t length = sizeof a;
    if (c.Abstract) {
      std::memcpy(a.sun_path + 1, abstractName.data(), abstractName.size());
      length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
    } else {
      std::strncpy(a.sun_path, c.Name.c_str(), sizeof a.sun_path - 1);
    }
    ForeignListener foreign(a, length);
    ASSERT_TRUE(foreign.Listening());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(posix::ClaimInstance("TFORM1", {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Project1: single-instance is off: " + c.Name + " belongs to another user\n");
    unlink(SocketPath("TFORM1").c_str());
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
