#include "os/posix/Instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "os/InstanceName.h"
#include "os/posix/EventLoop.h"

namespace os::posix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kShow = "show";
constexpr size_t kMaxPeers = 8;  // read at once; later ones wait in the backlog
constexpr int kBacklog = 64;
constexpr unsigned kPeerTimeoutMs = 2000;  // for a peer to say its message, from its accept
constexpr unsigned kRestMs = 100;          // the listener's pause when a connection found no descriptor
constexpr auto kAskFor = std::chrono::seconds(5);  // how long a later start tries to be heard

// Where the instance listens: a file in the runtime folder, or a name in the
// abstract namespace.
struct Place {
  sockaddr_un Address{};
  socklen_t Length = 0;
  std::string Path;  // the file; empty for an abstract name
  std::string Name;  // for messages: the path, or "@" and the abstract name
};

struct Peer {
  int Fd = -1;
  int Watch = -1;
  std::string Got;
  std::unique_ptr<os::Timer> Deadline;
};

struct Claim {
  Place Where;
  int Fd = -1;
  int Watch = -1;
  dev_t Dev = 0;
  ino_t Ino = 0;
  std::shared_ptr<std::function<void()>> OnAnotherStart;
  std::vector<Peer> Peers;
  std::unique_ptr<os::Timer> Rest;  // while it runs, the listener is left out of the poll
};

void ClosePeer(Peer& p) {
  p.Deadline.reset();
  UnwatchFd(p.Watch);
  close(p.Fd);
}

void Release(Claim& c) {
  for (Peer& p : c.Peers) ClosePeer(p);
  c.Peers.clear();
  c.Rest.reset();
  UnwatchFd(c.Watch);
  // Only our own socket: one that replaced ours (we looked stale) belongs to its maker.
  struct stat st {};
  if (!c.Where.Path.empty() && lstat(c.Where.Path.c_str(), &st) == 0 && st.st_dev == c.Dev &&
      st.st_ino == c.Ino)
    unlink(c.Where.Path.c_str());
  close(c.Fd);
}

// The sockets this process listens on; released when the program ends normally.
struct Registry {
  std::vector<std::unique_ptr<Claim>> Claims;
  ~Registry() {
    for (auto& c : Claims) Release(*c);
  }
};

Registry& Claims() {
  static Registry r;
  return r;
}

// The socket's file in $XDG_RUNTIME_DIR, when that is an absolute path to a folder
// of this user that no one else may enter and the file's path fits an address.
std::optional<Place> FilePlace(std::string_view session, std::string_view key) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || dir[0] != '/') return std::nullopt;
  struct stat st {};
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return std::nullopt;
  Place p;
  p.Path = std::string(dir) + "/" + InstanceSocketName(session, key);
  if (p.Path.size() >= sizeof p.Address.sun_path) return std::nullopt;
  p.Address.sun_family = AF_UNIX;
  std::memcpy(p.Address.sun_path, p.Path.c_str(), p.Path.size() + 1);
  p.Length = sizeof p.Address;
  p.Name = p.Path;
  return p;
}

// Without such a folder: a name no file system keeps (nothing is left behind by a
// crash), which any user may bind, so the peer's uid decides.
Place AbstractPlace(std::string_view session, std::string_view key) {
  const std::string name = InstanceAbstractName(geteuid(), session, key);
  Place p;
  p.Address.sun_family = AF_UNIX;
  const size_t n = std::min(name.size(), sizeof p.Address.sun_path - 1);  // it is some 40 bytes
  std::memcpy(p.Address.sun_path + 1, name.data(), n);
  p.Length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n);
  p.Name = "@" + name;
  return p;
}

int NewSocket() {
  return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Whether the process at the other end of `fd` (a peer, or the listener we
// connected to) runs as this user.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// Polls the listener only while there is room for another peer and it is not resting.
void UpdateListening(Claim& c) {
  SetFdEvents(c.Watch, !c.Rest && c.Peers.size() < kMaxPeers ? POLLIN : 0);
}

void DropPeer(Claim& c, int fd) {
  auto it = std::find_if(c.Peers.begin(), c.Peers.end(), [fd](const Peer& p) { return p.Fd == fd; });
  if (it == c.Peers.end()) return;
  ClosePeer(*it);
  c.Peers.erase(it);
  UpdateListening(c);
}

void OnPeerReadable(Claim& c, int fd) {
  auto it = std::find_if(c.Peers.begin(), c.Peers.end(), [fd](const Peer& p) { return p.Fd == fd; });
  if (it == c.Peers.end()) return;
  char buf[16];
  const size_t room = std::min(sizeof buf, kShow.size() + 1 - it->Got.size());
  const ssize_t n = read(fd, buf, room);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n > 0) it->Got.append(buf, size_t(n));
  const bool show = it->Got == kShow;
  // Done on the message, at its end, on anything else or too much of it. Closed
  // after reading the message whole, the peer sees an orderly end: its answer.
  if (show || n <= 0 || !kShow.starts_with(it->Got)) DropPeer(c, fd);
  if (show) Post([fn = c.OnAnotherStart] { (*fn)(); });
}

void OnListenReadable(Claim& c) {
  Claim* claim = &c;  // claims are never moved: the registry holds them by pointer
  while (c.Peers.size() < kMaxPeers) {
    const int fd = accept4(c.Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors (EMFILE, ENFILE) or memory: the connection stays in the
      // backlog and the listener readable, so it rests instead of waking the loop
      // again at once; descriptors may be free by then.
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        c.Rest = CreateTimer(kRestMs, [claim] {
          claim->Rest.reset();
          UpdateListening(*claim);
        });
      break;
    }
    if (!SameUser(fd)) {
      close(fd);
      continue;
    }
    const int watch = WatchFd(fd, POLLIN, [claim, fd](short) { OnPeerReadable(*claim, fd); });
    c.Peers.push_back(
        Peer{fd, watch, {}, CreateTimer(kPeerTimeoutMs, [claim, fd] { DropPeer(*claim, fd); })});
  }
  UpdateListening(c);
}

// Listens at `where`; false with errno when bind or listen fails.
bool Listen(const Place& where, std::function<void()>& onAnotherStart) {
  const int fd = NewSocket();
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&where.Address), where.Length) != 0 ||
      listen(fd, kBacklog) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return false;
  }
  auto c = std::make_unique<Claim>();
  c->Where = where;
  c->Fd = fd;
  struct stat st {};
  if (!where.Path.empty() && lstat(where.Path.c_str(), &st) == 0) {
    c->Dev = st.st_dev;
    c->Ino = st.st_ino;
  }
  c->OnAnotherStart = std::make_shared<std::function<void()>>(std::move(onAnotherStart));
  Claim* claim = c.get();
  c->Watch = WatchFd(fd, POLLIN, [claim](short) { OnListenReadable(*claim); });
  Claims().Claims.push_back(std::move(c));
  return true;
}

enum class Answer {
  Heard,    // the running one has read the request
  Unheard,  // it is there, but did not take the request in time
  Busy,     // not this time: its backlog is full, or it dropped us unread
  Refused,  // bound, nobody listening: a file left by a crash
  Gone,     // nothing there (any more)
  Foreign,  // another user's process listens there
  Failed,   // anything else, errno says what
};

// One try to ask whoever listens at `where` to show itself, waiting until `by`
// for it to read the request.
Answer AskOnce(const Place& where, Clock::time_point by) {
  const int fd = NewSocket();
  if (fd < 0) return Answer::Failed;
  struct Closer {
    int Fd;
    ~Closer() {
      const int e = errno;
      close(Fd);
      errno = e;
    }
  } closer{fd};
  if (connect(fd, reinterpret_cast<const sockaddr*>(&where.Address), where.Length) != 0) {
    switch (errno) {
      case EAGAIN:
      case EINTR:
        return Answer::Busy;
      case ECONNREFUSED:
        return Answer::Refused;
      case ENOENT:
        return Answer::Gone;
      default:
        return Answer::Failed;
    }
  }
  if (!SameUser(fd)) return Answer::Foreign;
  // A fresh socket's buffer takes the few bytes at once; EPIPE: dropped already.
  if (send(fd, kShow.data(), kShow.size(), MSG_NOSIGNAL) != ssize_t(kShow.size())) return Answer::Busy;
  // The running one closes its end once it has read the request: an orderly end
  // here. Closed unread (a listener that dropped it), the end is ECONNRESET.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(by - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, int(std::max<decltype(left)>(left, 0)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return Answer::Unheard;
    char c;
    const ssize_t n = read(fd, &c, 1);
    if (n == 0) return Answer::Heard;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Answer::Busy;
  }
}

// Asks until heard, or until `by` while the answer is busy (or, for an abstract
// name, refused: it is bound a moment before it listens).
Answer Ask(const Place& where, Clock::time_point by) {
  static std::minstd_rand jitter{static_cast<unsigned>(getpid())};
  for (;;) {
    const Answer a = AskOnce(where, by);
    const bool again = a == Answer::Busy || (a == Answer::Refused && where.Path.empty());
    if (!again) return a;
    if (Clock::now() >= by) return a == Answer::Busy ? Answer::Unheard : a;
    // Apart, so that a crowd of starts doesn't come back all at once.
    poll(nullptr, 0, 5 + int(jitter() % 20));
  }
}

bool SingleInstanceOff(const std::string& why) {
  std::fprintf(stderr, "Project1: single-instance is off: %s\n", why.c_str());
  return true;
}

}  // namespace

std::string SessionName(const char* waylandDisplay, const char* x11Display) {
  if (waylandDisplay && *waylandDisplay) return "wayland:" + std::string(waylandDisplay);
  if (!x11Display || !*x11Display) return {};
  std::string d = x11Display;
  const size_t colon = d.rfind(':');
  if (colon != std::string::npos) {
    const size_t dot = d.find('.', colon);
    if (dot != std::string::npos) d.resize(dot);
  }
  return "x11:" + d;
}

std::string InstanceSocketName(std::string_view session, std::string_view key) {
  std::string both(session);
  both += '\n';
  both += key;
  return os::InstanceName(both) + ".sock";
}

std::string InstanceAbstractName(unsigned uid, std::string_view session, std::string_view key) {
  return InstanceSocketName(session, key) + "." + std::to_string(uid);
}

bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart) {
  const std::string session = SessionName(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY"));
  const Place where = FilePlace(session, key).value_or(AbstractPlace(session, key));
  const Clock::time_point by = Clock::now() + kAskFor;

  // Bind first: the system decides who is first. Only a socket file that refuses
  // connections is replaced.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Listen(where, onAnotherStart)) return true;
    if (errno != EADDRINUSE)
      return SingleInstanceOff("cannot listen on " + where.Name + ": " + std::strerror(errno));
    switch (Ask(where, by)) {
      case Answer::Heard:
        return false;
      case Answer::Busy:  // Ask makes it Unheard
      case Answer::Unheard:
        std::fprintf(stderr, "Project1: the one running for this form did not answer on %s\n",
                     where.Name.c_str());
        return false;
      case Answer::Foreign:
        return SingleInstanceOff(where.Name + " belongs to another user");
      case Answer::Failed:
        return SingleInstanceOff("cannot connect to " + where.Name + ": " + std::strerror(errno));
      case Answer::Refused: {
        if (where.Path.empty()) return SingleInstanceOff(where.Name + " is taken and nobody answers there");
        struct stat st {};
        if (lstat(where.Path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
          return SingleInstanceOff(where.Name + " is not a socket");
        unlink(where.Path.c_str());
        break;
      }
      case Answer::Gone:
        break;
    }
  }
  return SingleInstanceOff(where.Name + " keeps changing");
}

void ReleaseInstances() {
  auto& claims = Claims().Claims;
  for (auto& c : claims) Release(*c);
  claims.clear();
}

}  // namespace os::posix
