#include "os/posix/Instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "os/InstanceName.h"
#include "os/posix/EventLoop.h"

namespace os::posix {

namespace {

constexpr std::string_view kShow = "show";
constexpr size_t kMaxPeers = 4;  // connections waiting for their message; the oldest goes first

struct Peer {
  int Fd = -1;
  int Watch = -1;
  std::string Got;
};

struct Claim {
  std::string Path;
  int Fd = -1;
  int Watch = -1;
  dev_t Dev = 0;
  ino_t Ino = 0;
  std::shared_ptr<std::function<void()>> OnAnotherStart;
  std::vector<Peer> Peers;
};

void ClosePeer(Peer& p) {
  UnwatchFd(p.Watch);
  close(p.Fd);
}

void Release(Claim& c) {
  for (Peer& p : c.Peers) ClosePeer(p);
  c.Peers.clear();
  UnwatchFd(c.Watch);
  // Only our own socket: one that replaced ours (we looked stale) belongs to its maker.
  struct stat st {};
  if (lstat(c.Path.c_str(), &st) == 0 && st.st_dev == c.Dev && st.st_ino == c.Ino) unlink(c.Path.c_str());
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

// The folder for the socket: $XDG_RUNTIME_DIR when it is an absolute path to a
// folder of this user that no one else may enter.
std::optional<std::string> RuntimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir || dir[0] != '/') return std::nullopt;
  struct stat st {};
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return std::nullopt;
  return std::string(dir);
}

bool SocketAddress(const std::string& path, sockaddr_un& a) {
  a = sockaddr_un{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int NewSocket() {
  return socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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
  // Done on the message, at its end, on anything else or too much of it.
  if (show || n <= 0 || !kShow.starts_with(it->Got)) {
    ClosePeer(*it);
    c.Peers.erase(it);
  }
  if (show) Post([fn = c.OnAnotherStart] { (*fn)(); });
}

void OnListenReadable(Claim& c) {
  for (;;) {
    const int fd = accept4(c.Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: all taken; anything else: the next readiness tries again
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(fd);
      continue;
    }
    if (c.Peers.size() >= kMaxPeers) {
      ClosePeer(c.Peers.front());
      c.Peers.erase(c.Peers.begin());
    }
    Claim* claim = &c;  // claims are never moved: the registry holds them by pointer
    const int watch = WatchFd(fd, POLLIN, [claim, fd](short) { OnPeerReadable(*claim, fd); });
    c.Peers.push_back(Peer{fd, watch, {}});
  }
}

// Listens on `path`; false with errno when bind or listen fails.
bool Listen(const std::string& path, const sockaddr_un& a, std::function<void()>& onAnotherStart) {
  const int fd = NewSocket();
  if (fd < 0) return false;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return false;
  }
  struct stat st {};
  lstat(path.c_str(), &st);
  auto c = std::make_unique<Claim>();
  c->Path = path;
  c->Fd = fd;
  c->Dev = st.st_dev;
  c->Ino = st.st_ino;
  c->OnAnotherStart = std::make_shared<std::function<void()>>(std::move(onAnotherStart));
  Claim* claim = c.get();
  c->Watch = WatchFd(fd, POLLIN, [claim](short) { OnListenReadable(*claim); });
  Claims().Claims.push_back(std::move(c));
  return true;
}

enum class Answer { Alive, Stale, Gone, Unknown };

// Asks whoever listens on `a` to show itself.
Answer Ask(const sockaddr_un& a) {
  const int fd = NewSocket();
  if (fd < 0) return Answer::Unknown;
  Answer r = Answer::Unknown;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
    // A fresh socket's buffer takes the few bytes at once.
    r = send(fd, kShow.data(), kShow.size(), MSG_NOSIGNAL) == ssize_t(kShow.size()) ? Answer::Alive
                                                                                    : Answer::Unknown;
  } else if (errno == EAGAIN) {
    r = Answer::Alive;  // its backlog is full: it is there, busy with other starts
  } else if (errno == ECONNREFUSED) {
    r = Answer::Stale;
  } else if (errno == ENOENT) {
    r = Answer::Gone;
  }
  close(fd);
  return r;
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

bool ClaimInstance(std::string_view key, std::function<void()> onAnotherStart) {
  const std::optional<std::string> dir = RuntimeDir();
  if (!dir) return true;
  const std::string path =
      *dir + "/" +
      InstanceSocketName(SessionName(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY")), key);
  sockaddr_un a;
  if (!SocketAddress(path, a)) return true;

  // Bind first: the file system decides who is first. Only a socket that refuses
  // connections is replaced, and only once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (Listen(path, a, onAnotherStart)) return true;
    if (errno != EADDRINUSE) return true;
    switch (Ask(a)) {
      case Answer::Alive:
        return false;
      case Answer::Stale: {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return true;  // not ours to remove
        unlink(path.c_str());
        break;
      }
      case Answer::Gone:
        break;
      case Answer::Unknown:
        return true;
    }
  }
  return true;
}

void ReleaseInstances() {
  auto& claims = Claims().Claims;
  for (auto& c : claims) Release(*c);
  claims.clear();
}

}  // namespace os::posix
