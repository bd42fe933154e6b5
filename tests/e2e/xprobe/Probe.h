// xprobe's pieces share one connection and these helpers. Every wait is driven by
// events (structure, property and DAMAGE notifications, child exit), never by
// polling, and gives up with exit status 1 when its time runs out; bad arguments
// and X failures exit with 2.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xprobe {

using Clock = std::chrono::steady_clock;

extern ::Display* gDpy;
extern ::Window gRoot;

[[noreturn]] void Fail(const std::string& msg, int status = 2);
void Connect();
Atom A(const char* name);

long ParseLong(const char* s, const char* what);
int ParseInt(const char* s, const char* what);
int ParseTimeout(const char* s);
::Window ParseWindow(const char* s);

// ---- properties and the window tree ----

// A format-32 property as longs, as Xlib hands them out; empty when absent.
std::vector<unsigned long> GetLongs(::Window w, Atom prop, Atom type = AnyPropertyType);
bool HasProperty(::Window w, Atom prop);
std::string WindowName(::Window w);
std::vector<unsigned long> ClientList();
std::vector<unsigned long> StackingList();
bool Contains(const std::vector<unsigned long>& v, unsigned long x);
std::string AtomName(Atom a);

struct Geo {
  int X = 0, Y = 0, W = 0, H = 0;
};

// The client area's absolute position and size.
std::optional<Geo> AbsGeometry(::Window w);
bool Viewable(::Window w);
std::vector<::Window> Children(::Window w);
::Window Parent(::Window w);
// A plain top-level window that asks the window manager for exactly this place.
::Window MakeWindow(Geo g, const char* title, unsigned long background);

// Runs argv as a child that dies with us; its stdout goes to our stderr, as our
// stdout carries the measurement only.
pid_t Spawn(char** argv);

// ---- extensions, packed by hand (we link X11 and Xext only) ----

struct Extension {
  bool Ok = false;
  int Opcode = 0;
};

Extension InitDamage();
// Every drawing into `w` then wakes us with a DamageNotify; the objects die with the connection.
void CreateDamage(const Extension& damage, ::Window w);

Extension InitFixes();
// The serial of the cursor on screen: it changes whenever another cursor is shown,
// as when the window manager grabs the pointer to move a window.
unsigned long CursorSerial(const Extension& fixes);
void SelectCursorInput(const Extension& fixes);

Extension InitInput();
// A raw press is sent to the root whatever window is under the pointer and
// whoever holds it: the moment the server takes the press.
void SelectRawPresses(const Extension& input);
bool IsRawPress(const Extension& input, const XEvent& e);

// The server resources of the client that made `xid`, as (type name, count); the
// X-Resource extension counts them per client. Fails when the server lacks it.
std::vector<std::pair<std::string, unsigned long>> ClientResources(XID xid);

// ---- commands, by concern ----

struct Rgb {
  int R = 0, G = 0, B = 0;
  bool operator==(const Rgb&) const = default;
};

// windows
int CmdWaitPid(pid_t pid, int timeout);
int CmdWaitMap(const char* name, int timeout, pid_t pid);  // pid 0: any process
int CmdExecMap(const char* name, int timeout, char** argv);
int CmdGeometry(::Window win);
int CmdIds(const std::vector<unsigned long>& ids);
int CmdAtoms(::Window win, const char* prop);
int CmdFrame(::Window win);
int CmdWaitWm(int timeout);
int CmdWaitAbove(::Window upper, ::Window lower, int timeout);
int CmdWaitGone(::Window win, int timeout);
int CmdWaitClient(::Window win, const char* how, int timeout);
int CmdWaitPos(::Window win, int x, int y, int timeout, bool moved);
int CmdMotion(::Window win, int count);
int CmdResources(::Window win);
int CmdDestroy(::Window win);
int CmdCursor();
int CmdWaitCursorNot(unsigned long serial, int timeout);
int CmdWindow(Geo g, const char* title);
int CmdCatchClick(Geo g, int timeout, ::Window below);

// override-redirect windows (menus)
std::vector<::Window> ViewableOverrides();
int CmdOverrides();
int CmdWaitOverride(int timeout, int minHeight, const std::optional<std::vector<::Window>>& ignore);
int CmdTimeOverride(int timeout, int minHeight, char** argv);

// tray
int CmdTrayIcons();
int CmdWaitTray(int timeout);
int CmdWaitTrayIcons(int count, int timeout);

// shapes and regions
int CmdShape(::Window win, const char* which);
int SameRegion(const char* pathA, const char* pathB);

// pixels and screen areas
int CmdPixel(int x, int y);
int CmdWaitPixel(int x, int y, Rgb want, int timeout, bool differ);
int CmdWaitChange(Geo area, int timeout);
int CmdCountChanges(Geo area, int ms);
int CmdWaitQuiet(::Window win, int quietMs, int timeout);
int CmdFillColormap();

}  // namespace xprobe
