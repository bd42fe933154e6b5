// monitors: the platform's monitors, as the program's own back end tells them, for
// the end-to-end tests: one list at start and one after each change it reports
// (OnMonitorsChanged), a line "NAME LEFT TOP WIDTH HEIGHT SCALE" per monitor, each
// list ended by a line "--". Runs until it is ended.
//   monitors [x11|wayland]
#include <cstdio>
#include <exception>

#include "os/Os.h"

namespace {

void Print(os::Platform& p) {
  for (const os::Monitor& m : p.Monitors())
    std::printf("%s %d %d %d %d %g\n", m.Name.empty() ? "-" : m.Name.c_str(), m.Bounds.Left, m.Bounds.Top,
                m.Bounds.Width(), m.Bounds.Height(), m.Scale);
  std::printf("--\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    os::StartBackend(argc > 1 ? argv[1] : "");
    os::Platform& p = os::CurrentPlatform();
    p.OnMonitorsChanged([&p] { Print(p); });
    Print(p);
    p.Run({});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "monitors: %s\n", e.what());
    return 1;
  }
  return 0;
}
