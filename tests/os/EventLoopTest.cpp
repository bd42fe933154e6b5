// The Linux event loop: sources, descriptors, timers and posted work in one poll.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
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

}  // namespace
