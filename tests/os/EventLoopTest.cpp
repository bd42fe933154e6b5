// The Linux event loop: sources, descriptors, timers and posted work in one poll.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/posix/EventLoop.h"

namespace {

namespace posix = os::posix;

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    close(fd[0]);
    close(fd[1]);
  }
  void Put() { ASSERT_EQ(write(fd[1], "x", 1), 1); }
  void Take() {
    char c;
    ASSERT_EQ(read(fd[0], &c, 1), 1);
  }
};

void Drain() {
  while (posix::WaitAndDispatchOnce(0)) {
  }
}

TEST(EventLoop, ATimerDestroyedByAnotherTickInTheSameTurnNeverFiresAgain) {
  // What the session bus relies on: a timeout removed from inside a tick (its
  // owner freed right after) must not run on the same turn.
  std::unique_ptr<os::Timer> second;
  int secondTicks = 0;
  auto first = posix::CreateTimer(10, [&] { second.reset(); });
  second = posix::CreateTimer(10, [&] { ++secondTicks; });
  usleep(30000);  // both due in the same turn
  posix::WaitAndDispatchOnce(0);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(secondTicks, 0);
  first.reset();
}

TEST(EventLoop, ATimerMayDestroyItselfFromItsOwnTick) {
  std::unique_ptr<os::Timer> t;
  int ticks = 0;
  t = posix::CreateTimer(10, [&] {
    ++ticks;
    t.reset();
  });
  usleep(20000);
  posix::WaitAndDispatchOnce(0);
  usleep(20000);
  Drain();
  EXPECT_EQ(ticks, 1);
}

TEST(EventLoop, ASourceThatIsAlwaysBusyStarvesNoDescriptor) {
  Pipe bus;
  int served = 0, prepared = 0, dispatched = 0;
  const int source = posix::AddSource({-1,
                                       [&] {
                                         ++prepared;
                                         return true;  // a display with a stream of events
                                       },
                                       [&](short) {
                                         ++dispatched;
                                         return true;
                                       }});
  const int watch = posix::WatchFd(bus.fd[0], POLLIN, [&](short) {
    ++served;
    bus.Take();
  });
  bus.Put();
  EXPECT_TRUE(posix::WaitAndDispatchOnce(-1));  // must not block: the source has work
  EXPECT_EQ(served, 1);
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(dispatched, 1);  // every prepare is followed by its dispatch
  posix::UnwatchFd(watch);
  posix::RemoveSource(source);
}

TEST(EventLoop, ASourceHearsWhetherItsDescriptorIsReady) {
  Pipe display;
  std::vector<short> heard;
  const int source = posix::AddSource({display.fd[0], [] { return false; },
                                       [&](short revents) {
                                         heard.push_back(revents);
                                         if (revents & POLLIN) display.Take();
                                         return revents != 0;
                                       }});
  posix::WaitAndDispatchOnce(0);
  display.Put();
  posix::WaitAndDispatchOnce(1000);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], 0);  // not ready: told so, to cancel a read it prepared
  EXPECT_TRUE(heard[1] & POLLIN);
  posix::RemoveSource(source);
}

TEST(EventLoop, QuitEndsRunAndModalLoopsSeeItMeanwhile) {
  int idles = 0;
  bool seen = false;
  posix::Post([&] {
    posix::Quit();
    seen = posix::Quitting();
  });
  posix::Run([&] { ++idles; });
  EXPECT_TRUE(seen);
  EXPECT_FALSE(posix::Quitting());  // a later Run runs again
  EXPECT_GE(idles, 1);
}

// A source's owner may free it right after removing it: one removed by an earlier
// handler of the same turn must hear neither Prepare nor Dispatch any more.
TEST(EventLoop, ASourceRemovedDuringATurnHearsNothingMore) {
  struct Case {
    const char* what;
    bool removeInPrepare;
  };
  for (const Case& c :
       {Case{"in an earlier source's Prepare", true}, Case{"in an earlier source's Dispatch", false}}) {
    SCOPED_TRACE(c.what);
    int second = 0;
    auto owner = std::make_shared<int>(0);  // what the second source's handlers use
    const auto removeSecond = [&] {
      posix::RemoveSource(second);
      owner.reset();  // its owner goes with it
    };
    const int first = posix::AddSource({-1,
                                        [&] {
                                          if (c.removeInPrepare) removeSecond();
                                          return false;
                                        },
                                        [&](short) {
                                          if (!c.removeInPrepare && owner) removeSecond();
                                          return false;
                                        }});
    std::weak_ptr<int> alive = owner;
    second = posix::AddSource({-1,
                               [alive] {
                                 EXPECT_FALSE(alive.expired()) << "Prepare of a removed source";
                                 return false;
                               },
                               [alive](short) {
                                 EXPECT_FALSE(alive.expired()) << "Dispatch of a removed source";
                                 return false;
                               }});
    posix::WaitAndDispatchOnce(0);
    posix::RemoveSource(first);
  }
}

TEST(EventLoop, AFaultEndsModalLoopsAndRunThrowsItOnce) {
  bool modalSaw = false;
  posix::Post([&] {
    posix::EndWithFault("lost the connection to the X display :5");
    posix::EndWithFault("a later fault is not the one reported");
    modalSaw = posix::Quitting();  // what a popup menu's loop checks
  });
  try {
    posix::Run({});
    FAIL() << "Run ended without the fault";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "lost the connection to the X display :5");
  }
  EXPECT_TRUE(modalSaw);
  EXPECT_FALSE(posix::Quitting());
  posix::Post([] { posix::Quit(); });
  EXPECT_NO_THROW(posix::Run({}));  // reported once
}

// A poll that fails for anything but a signal fails again at once: the loop must
// not spin on it. Here it fails for more descriptors than the process may have.
TEST(EventLoop, APollThatCannotWaitEndsRunWithAFault) {
  Pipe p;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  std::vector<int> watches;
  for (int i = 0; i < 40; ++i) watches.push_back(posix::WatchFd(p.fd[0], POLLIN, [](short) {}));
  rlimit low = old;
  low.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Before the fix the loop kept turning; this ends it then, without a fault.
  auto stop = posix::CreateTimer(300, [] { posix::Quit(); });
  std::string fault;
  try {
    posix::Run({});
  } catch (const std::runtime_error& e) {
    fault = e.what();
  }
  setrlimit(RLIMIT_NOFILE, &old);
  for (int w : watches) posix::UnwatchFd(w);
  EXPECT_NE(fault.find("the event loop cannot wait for events"), std::string::npos) << fault;
}

// A session's logout (SIGTERM), Ctrl-C (SIGINT) and a closed terminal (SIGHUP) end
// the main loop as Quit does: the program then ends as by its Exit.
TEST(EventLoop, EndSignalsQuitTheMainLoop) {
  posix::QuitOnSignals();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    bool modalSaw = false;
    posix::Post([&] {
      raise(sig);
      posix::WaitAndDispatchOnce(0);  // a modal loop's turn takes it
      modalSaw = posix::Quitting();
    });
    EXPECT_NO_THROW(posix::Run({}));
    EXPECT_TRUE(modalSaw);
  }
}

TEST(EventLoopDeathTest, ASecondSignalBeforeTheLoopTookTheFirstEndsTheProcess) {
  EXPECT_EXIT(
      {
        posix::QuitOnSignals();
        raise(SIGTERM);
        raise(SIGTERM);  // a loop that hangs: nothing has taken the first
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
