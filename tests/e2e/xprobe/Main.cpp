// xprobe: what the end-to-end tests ask the X server about the windows on screen,
// and the waits they need (see Probe.h for the exit statuses).
// Supports: the default screen, EWMH window managers, XEmbed system trays,
// TrueColor root visuals. Does not: other screens, Xinerama layouts, colormaps
// (but for taking the default one's free cells).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Probe.h"

using namespace xprobe;

namespace {

// Usage goes to stderr; every caller but the help command then exits with status 2.
void Usage() {
  std::fputs(
      "usage: xprobe COMMAND ARGS  (times in ms, windows as decimal or 0x ids)\n"
      "  wait-map NAME TIMEOUT [PID]       print the id of a viewable window named NAME\n"
      "                                    (of process PID: its _NET_WM_PID)\n"
      "  exec-map NAME TIMEOUT -- CMD...   run CMD, print 'PID MS' when its window NAME maps,\n"
      "                                    then wait for CMD to end (it dies with us)\n"
      "  geometry WIN                      client area: x y w h\n"
      "  shape WIN [bounding|input]        shape rects as L T R B\n"
      "  client-list | stacking            _NET_CLIENT_LIST / _NET_CLIENT_LIST_STACKING\n"
      "  state WIN | type WIN              _NET_WM_STATE / _NET_WM_WINDOW_TYPE atom names\n"
      "  frame WIN                         _NET_FRAME_EXTENTS: l r t b, or 'absent'\n"
      "  pixel X Y                         root pixel: r g b\n"
      "  tray-icons                        docked icons: id x y w h\n"
      "  wait-wm TIMEOUT                   until the window manager manages windows\n"
      "  wait-tray TIMEOUT                 until a tray manager owns its selection\n"
      "  wait-tray-icons N TIMEOUT         until N icons are docked; prints them\n"
      "  overrides                         viewable override-redirect windows\n"
      "  wait-override TIMEOUT [MIN_H [-- IGNORED_ID...]]\n"
      "                                    a newly viewable override-redirect window at least\n"
      "                                    MIN_H high, not among IGNORED_ID (default: those\n"
      "                                    viewable at the start): id x y w h\n"
      "  time-override TIMEOUT MIN_H -- CMD...\n"
      "                                    run CMD (a click), print 'ID MS': MS from the first\n"
      "                                    button press to the map of a new override-redirect\n"
      "                                    window at least MIN_H high\n"
      "  wait-above UPPER LOWER TIMEOUT    until UPPER is stacked above LOWER\n"
      "  wait-gone WIN TIMEOUT             until WIN is unmapped or destroyed\n"
      "  wait-client WIN listed|unlisted TIMEOUT\n"
      "  wait-pos WIN X Y TIMEOUT          until the client origin is at X Y; prints it\n"
      "  wait-moved WIN X Y TIMEOUT        until the client origin is not at X Y; prints it\n"
      "  wait-pixel X Y R G B TIMEOUT      until the root pixel is R G B; prints it\n"
      "  wait-pixel-not X Y R G B TIMEOUT  until it is not\n"
      "  wait-change X Y W H TIMEOUT       until the screen area changes\n"
      "  count-changes X Y W H MS          how often the screen area changes within MS\n"
      "  motion WIN N                      send WIN N pointer motions at once\n"
      "  resources WIN                     server resources of WIN's client: TYPE COUNT\n"
      "  destroy WIN                       destroy WIN, as a tray that goes away may\n"
      "  wait-quiet WIN QUIET TIMEOUT      until nothing is drawn into WIN for QUIET\n"
      "  cursor                            serial of the cursor shown now\n"
      "  wait-cursor-not SERIAL TIMEOUT    until another cursor is shown (a pointer grab\n"
      "                                    with its own cursor, as a window manager's move)\n"
      "  window X Y W H TITLE              map a plain window, print its id, stay until killed\n"
      "  catch-click X Y W H TIMEOUT [BELOW_WIN]\n"
      "                                    map a window (below BELOW_WIN), print 'ready ID',\n"
      "                                    then 'press X Y' or 'none'\n"
      "  fill-colormap                     take every free cell of the default colormap, print\n"
      "                                    'ready N', stay until killed\n"
      "  same-region FILE_A FILE_B         whether two 'L T R B' lists cover the same pixels\n"
      "  wait-pid PID TIMEOUT              until process PID has ended (no display needed)\n",
      stderr);
}

// Reads four consecutive arguments as x, y, width and height; callers check the count first.
Geo ParseArea(char** a) {
  return Geo{ParseInt(a[0], "x"), ParseInt(a[1], "y"), ParseInt(a[2], "width"), ParseInt(a[3], "height")};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 2;
  }
  const std::string_view cmd = argv[1];
  // n counts only the arguments after the command, and a points at the first of them.
  const int n = argc - 2;
  char** a = argv + 2;
  // Exits with status 2 unless exactly count arguments follow the command.
  auto need = [&](int count) {
    if (n != count) {
      Usage();
      std::exit(2);
    }
  };

  // same-region and wait-pid are handled before Connect, so they run without an X display.
  if (cmd == "same-region") {
    need(2);
    return SameRegion(a[0], a[1]);
  }
  if (cmd == "wait-pid") {
    need(2);
    long pid = ParseLong(a[0], "pid");
    if (pid <= 0 || pid > INT_MAX) Fail("bad pid");
    return CmdWaitPid(static_cast<pid_t>(pid), ParseTimeout(a[1]));
  }
  if (cmd == "-h" || cmd == "--help" || cmd == "help") {
    Usage();
    return 0;
  }

  // Every command below needs the connection, and Connect fails with a message if the display
  // cannot be opened.
  Connect();
  if (cmd == "wait-map") {
    // The comma expression prints the usage and then returns 2.
    if (n != 2 && n != 3) return Usage(), 2;
    // Without a PID argument, 0 is passed; any value outside 0 to INT_MAX is rejected, as it would
    // not fit pid_t.
    const long pid = n == 3 ? ParseLong(a[2], "pid") : 0;
    if (pid < 0 || pid > INT_MAX) Fail("bad pid");
    return CmdWaitMap(a[0], ParseTimeout(a[1]), static_cast<pid_t>(pid));
  }
  if (cmd == "exec-map") {
    // Needs NAME, TIMEOUT, "--" and at least one command word; a + 3 is the tail of argv, which
    // ends in a null pointer as execvp requires.
    if (n < 4 || std::strcmp(a[2], "--") != 0) {
      Usage();
      return 2;
    }
    return CmdExecMap(a[0], ParseTimeout(a[1]), a + 3);
  }
  // need runs first and exits on a wrong count, so the command only ever sees valid arguments.
  if (cmd == "geometry") return need(1), CmdGeometry(ParseWindow(a[0]));
  if (cmd == "shape") {
    if (n != 1 && n != 2) return Usage(), 2;
    return CmdShape(ParseWindow(a[0]), n == 2 ? a[1] : nullptr);
  }
  if (cmd == "client-list") return need(0), CmdIds(ClientList());
  if (cmd == "stacking") return need(0), CmdIds(StackingList());
  // state and type both go to CmdAtoms and differ only in the property name.
  if (cmd == "state") return need(1), CmdAtoms(ParseWindow(a[0]), "_NET_WM_STATE");
  if (cmd == "type") return need(1), CmdAtoms(ParseWindow(a[0]), "_NET_WM_WINDOW_TYPE");
  if (cmd == "frame") return need(1), CmdFrame(ParseWindow(a[0]));
  if (cmd == "pixel") return need(2), CmdPixel(ParseInt(a[0], "x"), ParseInt(a[1], "y"));
  if (cmd == "tray-icons") return need(0), CmdTrayIcons();
  if (cmd == "wait-wm") return need(1), CmdWaitWm(ParseTimeout(a[0]));
  if (cmd == "wait-tray") return need(1), CmdWaitTray(ParseTimeout(a[0]));
  // The count is not checked for sign here.
  if (cmd == "wait-tray-icons") return need(2), CmdWaitTrayIcons(ParseInt(a[0], "count"), ParseTimeout(a[1]));
  if (cmd == "overrides") return need(0), CmdOverrides();
  if (cmd == "wait-override") {
    // Only TIMEOUT is required; MIN_H defaults to 1, and a third argument must be "--".
    if (n < 1 || (n >= 3 && std::strcmp(a[2], "--") != 0)) return Usage(), 2;
    // Without "--" this stays empty (nullopt); "wait-override 500 10 --" instead gives an engaged
    // but empty list, so the two cases reach CmdWaitOverride differently.
    std::optional<std::vector<::Window>> ignore;
    if (n >= 3) {
      ignore.emplace();
      for (int i = 3; i < n; ++i) ignore->push_back(ParseWindow(a[i]));
    }
    return CmdWaitOverride(ParseTimeout(a[0]), n >= 2 ? ParseInt(a[1], "minimum height") : 1, ignore);
  }
  if (cmd == "time-override") {
    // Needs TIMEOUT, MIN_H, "--" and at least one command word.
    if (n < 4 || std::strcmp(a[2], "--") != 0) return Usage(), 2;
    return CmdTimeOverride(ParseTimeout(a[0]), ParseInt(a[1], "minimum height"), a + 3);
  }
  if (cmd == "wait-above")
    return need(3), CmdWaitAbove(ParseWindow(a[0]), ParseWindow(a[1]), ParseTimeout(a[2]));
  if (cmd == "wait-gone") return need(2), CmdWaitGone(ParseWindow(a[0]), ParseTimeout(a[1]));
  if (cmd == "wait-client") return need(3), CmdWaitClient(ParseWindow(a[0]), a[1], ParseTimeout(a[2]));
  // Both commands share CmdWaitPos; the last flag selects waiting until the origin is no longer at
  // X Y.
  if (cmd == "wait-pos" || cmd == "wait-moved") {
    need(4);
    return CmdWaitPos(ParseWindow(a[0]), ParseInt(a[1], "x"), ParseInt(a[2], "y"), ParseTimeout(a[3]),
                      cmd == "wait-moved");
  }
  if (cmd == "wait-pixel" || cmd == "wait-pixel-not") {
    need(6);
    // Colour components are parsed as ints, and their range is not checked here.
    Rgb want{ParseInt(a[2], "red"), ParseInt(a[3], "green"), ParseInt(a[4], "blue")};
    return CmdWaitPixel(ParseInt(a[0], "x"), ParseInt(a[1], "y"), want, ParseTimeout(a[5]),
                        cmd == "wait-pixel-not");
  }
  if (cmd == "wait-change") {
    need(5);
    const Geo g = ParseArea(a);
    return CmdWaitChange(g, ParseTimeout(a[4]));
  }
  if (cmd == "count-changes") {
    need(5);
    const Geo g = ParseArea(a);
    // The duration for count-changes goes through ParseTimeout, so a negative value is rejected as
    // a negative timeout.
    return CmdCountChanges(g, ParseTimeout(a[4]));
  }
  if (cmd == "motion") {
    need(2);
    int count = ParseInt(a[1], "count");
    // The count must lie between 1 and 1000.
    if (count < 1 || count > 1000) Fail("bad motion count");
    return CmdMotion(ParseWindow(a[0]), count);
  }
  if (cmd == "resources") return need(1), CmdResources(ParseWindow(a[0]));
  if (cmd == "destroy") return need(1), CmdDestroy(ParseWindow(a[0]));
  if (cmd == "cursor") return need(0), CmdCursor();
  if (cmd == "fill-colormap") return need(0), CmdFillColormap();
  if (cmd == "wait-cursor-not") {
    need(2);
    // ParseLong caps the serial at LONG_MAX, and a negative value is rejected before it is cast to
    // unsigned.
    long serial = ParseLong(a[0], "cursor serial");
    if (serial < 0) Fail("bad cursor serial");
    return CmdWaitCursorNot(static_cast<unsigned long>(serial), ParseTimeout(a[1]));
  }
  if (cmd == "wait-quiet")
    return need(3), CmdWaitQuiet(ParseWindow(a[0]), ParseTimeout(a[1]), ParseTimeout(a[2]));
  if (cmd == "window" || cmd == "catch-click") {
    if (cmd == "window") need(5);
    if (cmd == "catch-click" && n != 5 && n != 6) return Usage(), 2;
    const Geo g = ParseArea(a);
    // Width and height must lie between 1 and 16384; X and Y may be any value ParseInt accepts,
    // including negative ones.
    if (g.W <= 0 || g.H <= 0 || g.W > 16384 || g.H > 16384) Fail("bad window size");
    if (cmd == "window") return CmdWindow(g, a[4]);
    // With no BELOW_WIN argument, 0 is passed.
    return CmdCatchClick(g, ParseTimeout(a[4]), n == 6 ? ParseWindow(a[5]) : 0);
  }
  // An unknown command prints the usage and exits with status 2.
  Usage();
  return 2;
}
