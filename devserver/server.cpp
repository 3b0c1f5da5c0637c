/*
 * Runs the dev server as one thread around a single epoll set. Run waits with a timeout from the
 * earliest timer and dispatches each event by the tag in the top byte of its epoll data: new
 * connections, reads and writes, admin clients, or a stop signal. After each pass it runs due
 * timers and erases connections closed during that pass. Outgoing messages pass through Send,
 * which applies the fault rules and queues Chunks in each connection's Out deque; Flush writes the
 * due ones, and timers_ wakes the loop for delayed ones. Start must run before Run, since it
 * creates the epoll set, listeners, admin socket and signal descriptor.
 */
#include "devserver/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <unordered_set>
#include <utility>

#include "core/runtime/compress.h"
#include "core/runtime/xml_stream.h"
#include "platform/base/paths.h"

namespace devserver {

namespace {

// The top byte is the kind and the low 56 bits an id (a listener index or a connection or admin
// id); connection 7 is 0x0200000000000007.
enum Tag : std::uint64_t {
  kListenerTag = 1ull << 56,
  kConnectionTag = 2ull << 56,
  kAdminListenerTag = 3ull << 56,
  kAdminTag = 4ull << 56,
  kSignalTag = 5ull << 56,
};
constexpr std::uint64_t kTagMask = 0xFFull << 56;

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::pair<std::string, std::uint16_t> SplitAddress(const std::string& address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) throw DevError("--listen wants host:port, not '" + address + "'");
  const std::string port = address.substr(colon + 1);
  char* end = nullptr;
  const long value = std::strtol(port.c_str(), &end, 10);
  // *end rejects trailing text such as "80x"; an empty port is refused as well.
  if (port.empty() || *end || value < 0 || value > 65535) throw DevError("bad port in '" + address + "'");
  return {address.substr(0, colon), static_cast<std::uint16_t>(value)};
}

}  // namespace

Server::Server(ServerOptions options)
    : options_(std::move(options)),
      store_((sys::EnsurePrivateFolder(options_.State), (options_.State / "devserver.db").string())),
      sql_(store_, std::chrono::milliseconds(options_.SqlTimeLimitMs)),
      modules_(options_.Modules, options_.BlockSize),
      recorder_(options_.RecordPath) {
  faults_.SetDefaultSeed(options_.Seed);
  for (const std::string& text : options_.Faults) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!doc.isObject()) throw DevError("--fault wants a JSON object, not " + text);
    faults_.Add(doc.object());
  }
  // Scanned here so the list payload is ready before the first connection.
  Rescan();
}

Server::~Server() {
  for (auto& [id, c] : connections_) ::close(c->Fd);
  for (auto& [id, a] : admins_) ::close(a.Fd);
  for (Listener& l : listeners_)
    if (l.Fd >= 0) ::close(l.Fd);
  if (admin_fd_ >= 0) {
    ::close(admin_fd_);
    ::unlink(admin_path_.c_str());
  }
  if (signal_fd_ >= 0) ::close(signal_fd_);
  if (epoll_ >= 0) ::close(epoll_);
}

void Server::Rescan() {
  modules_.Rescan();
  list_payload_ = MakeCompressedPayload(modules_.ListText());
}

std::string Server::Start() {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) throw DevError(std::string("epoll: ") + std::strerror(errno));
  // With no --listen, one loopback address is used.
  if (options_.Listen.empty()) options_.Listen.push_back("127.0.0.1:5150");
  for (const std::string& address : options_.Listen) {
    auto [host, port] = SplitAddress(address);
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) throw DevError("not an IPv4 address: " + host);
    // Loopback means a first octet of 127.
    const bool loopback = (ntohl(a.s_addr) >> 24) == 127;
    if (!loopback && !options_.AllowRemote)
      throw DevError("refusing to listen on " + host + ": the dev server listens on loopback only (--allow-remote)");
    if (!loopback)
      std::cerr << "vessa-devserver: WARNING: listening on " << host
                << ": plain text, passwords travel in the clear; a development server, not for production\n";
    listeners_.push_back({host, port, -1});
    // The epoll id is the listener's index in listeners_, not a pointer, so it stays valid when
    // the vector grows.
    OpenListener(listeners_.back());
  }
  OpenAdminSocket();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  signal_fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  // If signalfd fails, no signal is watched and the loop only stops by other means.
  if (signal_fd_ >= 0) Watch(signal_fd_, kSignalTag, EPOLLIN);
  // A Refuse rule present at start closes the listeners only after they are bound, so their ports
  // are still resolved and reported below.
  if (faults_.Has(FaultKind::Refuse)) CloseListeners();

  QJsonArray listen;
  for (const Listener& l : listeners_) listen.append(QJsonObject{{"host", Q(l.Host)}, {"port", l.Port}});
  QJsonObject line{{"event", "started"},
                   {"listen", listen},
                   {"admin", Q(admin_path_.string())},
                   {"state", Q(options_.State.string())},
                   {"record", Q(options_.RecordPath)},
                   {"modules", static_cast<qint64>(modules_.Count())},
                   {"pid", static_cast<qint64>(getpid())}};
  return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString();
}

void Server::OpenListener(Listener& l) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw DevError(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(l.Port);
  inet_pton(AF_INET, l.Host.c_str(), &a.sin_addr);
  // The socket is closed before throwing so a failed bind does not leak it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1024) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    throw DevError("cannot listen on " + l.Host + ":" + std::to_string(l.Port) + ": " + why);
  }
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  // Stores the bound port, which replaces 0; ReopenListeners later binds to this port again.
  l.Port = ntohs(a.sin_port);
  l.Fd = fd;
  Watch(fd, kListenerTag | static_cast<std::uint64_t>(&l - listeners_.data()), EPOLLIN);
}

void Server::CloseListeners() {
  for (Listener& l : listeners_)
    if (l.Fd >= 0) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, l.Fd, nullptr);
      ::close(l.Fd);
      l.Fd = -1;
    }
  // listening_ false lets ReopenListeners open them again.
  listening_ = false;
}

void Server::ReopenListeners() {
  if (listening_) return;
  for (Listener& l : listeners_) OpenListener(l);
  listening_ = true;
}

void Server::OpenAdminSocket() {
  admin_path_ = options_.State / "admin.sock";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // sun_path must hold the path and its NUL.
  if (admin_path_.string().size() >= sizeof a.sun_path) throw DevError("state folder path too long for the admin socket");
  std::strcpy(a.sun_path, admin_path_.c_str());
  ::unlink(admin_path_.c_str());
  admin_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // umask 077 during bind creates the socket file with no group or other access; the chmod
  // afterwards sets 0600.
  const mode_t old = umask(077);
  const int rc = bind(admin_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  umask(old);
  if (rc != 0 || listen(admin_fd_, 16) != 0)
    throw DevError("cannot open the admin socket " + admin_path_.string() + ": " + std::strerror(errno));
  chmod(admin_path_.c_str(), 0600);
  Watch(admin_fd_, kAdminListenerTag, EPOLLIN);
}

void Server::Watch(int fd, std::uint64_t tag, std::uint32_t events, bool modify) {
  epoll_event e{};
  e.events = events;
  e.data.u64 = tag;
  epoll_ctl(epoll_, modify ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &e);
}

Server::Connection* Server::Find(std::uint64_t id) {
  const auto it = connections_.find(id);
  // A closing connection counts as gone, so later events and timers for it are skipped until Run
  // erases it.
  return it == connections_.end() || it->second->Closing ? nullptr : it->second.get();
}

void Server::Run() {
  std::vector<epoll_event> events(256);
  while (!stop_) {
    // With no timers the wait has no limit.
    const std::optional<timespec> timeout = NextTimeout();
    const int n = epoll_pwait2(epoll_, events.data(), static_cast<int>(events.size()), timeout ? &*timeout : nullptr,
                               nullptr);
    if (n < 0 && errno != EINTR) throw DevError(std::string("epoll_pwait2: ") + std::strerror(errno));
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64 & kTagMask, id = events[i].data.u64 & ~kTagMask;
      if (tag == kListenerTag) {
        // A listener closed by a fault has Fd -1, so a stale event for it is ignored.
        if (id < listeners_.size() && listeners_[id].Fd >= 0) Accept(listeners_[id]);
      } else if (tag == kConnectionTag) {
        Connection* c = Find(id);
        if (!c) continue;
        // Writes first, then reads only if the write did not close the connection.
        if (events[i].events & EPOLLOUT) Flush(*c);
        if (!c->Closing && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) ReadConnection(*c);
      } else if (tag == kAdminListenerTag) {
        AcceptAdmin();
      } else if (tag == kAdminTag) {
        ReadAdmin(id);
      } else if (tag == kSignalTag) {
        // The rest of this pass still runs; the loop ends after it.
        stop_ = true;
      }
    }
    RunTimers();
    // Erasing only here keeps Connection references valid while handlers run during the pass.
    for (std::uint64_t id : closed_) connections_.erase(id);
    closed_.clear();
  }
}

void Server::Accept(Listener& listener) {
  for (;;) {
    const int fd = accept4(listener.Fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // Accepts until the non-blocking listener has nothing left.
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    c->Fd = fd;
    c->Id = next_id_++;
    c->Sessn = std::make_unique<Session>(*this, c->Id);
    // A silent connection is watched for no events, so it is never read and never sent to.
    c->Silent = faults_.Take(FaultKind::Silent, c->Id, "", "").has_value();
    recorder_.Event(c->Id, "accepted",
                    {{"listener", Q(listener.Host + ":" + std::to_string(listener.Port))}, {"silent", c->Silent}});
    Watch(fd, kConnectionTag | c->Id, c->Silent ? 0u : static_cast<std::uint32_t>(EPOLLIN | EPOLLRDHUP));
    connections_.emplace(c->Id, std::move(c));
  }
}

void Server::ReadConnection(Connection& c) {
  char buffer[64 << 10];
  for (;;) {
    const ssize_t n = recv(c.Fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      std::string why;
      // A false return from Feed closes the connection as a protocol error, with the reason
      // recorded.
      if (!c.Sessn->Feed(std::string_view(buffer, static_cast<size_t>(n)), &why)) {
        recorder_.Event(c.Id, "protocol-error", {{"why", Q(why)}});
        Close(c, "protocol error");
        return;
      }
      // Feed may close the connection, for instance through a fault while replying, so reading
      // stops.
      if (c.Closing) return;
      continue;
    }
    if (n == 0) {
      Close(c, "peer closed");
      return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // EINTR retries the read; any other error closes the connection with its text.
    if (errno == EINTR) continue;
    Close(c, std::strerror(errno));
    return;
  }
}

void Server::Send(Session& to, const TXmlStream& message, std::string_view request_op) {
  Connection* c = Find(to.Id());
  if (!c || c->Silent) return;
  const char* kind = to.KindName();
  const std::string& op = message.Operate;
  // Fault order matters: a dropped reply is recorded as "dropped" and never encoded.
  if (faults_.Take(FaultKind::DropReply, c->Id, kind, request_op, op)) {
    recorder_.Message(c->Id, kind, "dropped", message);
    return;
  }
  recorder_.Message(c->Id, kind, "out", message);
  // Reset comes after recording, so the record shows an "out" reply whose bytes were never sent.
  if (faults_.Take(FaultKind::Reset, c->Id, kind, request_op, op)) {
    Close(*c, "reset by a fault", true);
    return;
  }
  std::string bytes = codec_.Encode(message);
  // Stray bytes go in front before duplication, so a duplicate repeats them: stray "X" and message
  // M give "XMXM".
  if (auto stray = faults_.Take(FaultKind::Stray, c->Id, kind, request_op, op)) bytes = stray->Bytes + bytes;
  if (faults_.Take(FaultKind::Duplicate, c->Id, kind, request_op, op)) bytes += bytes;
  After then = After::None;
  if (auto close = faults_.Take(FaultKind::CloseAfter, c->Id, kind, request_op, op)) {
    // A non-negative AfterBytes sets a byte budget for the connection only when none is set yet; a
    // negative one closes the connection once this message's bytes are sent.
    if (close->AfterBytes >= 0 && c->CloseAfter < 0)
      c->CloseAfter = close->AfterBytes;
    else if (close->AfterBytes < 0)
      then = After::Close;
  }
  if (faults_.Take(FaultKind::HalfClose, c->Id, kind, request_op, op)) then = After::HalfClose;
  Clock::time_point due = Clock::now();
  if (auto delay = faults_.Take(FaultKind::Delay, c->Id, kind, request_op, op))
    due += std::chrono::milliseconds(delay->DelayMs);
  // A coalesce rule is taken only when nothing is being held already.
  if (c->HeldWant == 0) {
    if (auto coalesce = faults_.Take(FaultKind::Coalesce, c->Id, kind, request_op, op)) {
      c->HeldWant = coalesce->Messages;
      c->HeldDue = Clock::now() + std::chrono::milliseconds(coalesce->DelayMs);
      timers_.emplace(c->HeldDue, c->Id);
    }
  }
  // While holding, the message's bytes join Held and its delay and after-action are not kept; the
  // hold is released when the count is reached or its timer at HeldDue fires.
  if (c->HeldWant > 0) {
    c->Held += bytes;
    if (++c->HeldCount >= c->HeldWant) ReleaseHeld(*c);
    return;
  }
  if (auto split = faults_.Take(FaultKind::Split, c->Id, kind, request_op, op)) {
    // Each piece is Piece bytes, or a random 1 to 16 when Piece is 0 or less; with 40 bytes, Piece
    // 16 and PauseMs 5, pieces of 16, 16 and 8 are due at t, t+5 and t+10.
    std::mt19937 random = split->Random();
    std::uniform_int_distribution<int> size(1, 16);
    for (size_t at = 0; at < bytes.size();) {
      const size_t piece = std::min<size_t>(bytes.size() - at, split->Piece > 0 ? split->Piece : size(random));
      // Only the last piece carries the close or half-close, so it happens after the whole
      // message.
      const bool last = at + piece == bytes.size();
      Enqueue(*c, {bytes.substr(at, piece), 0, due, last ? then : After::None});
      due += std::chrono::milliseconds(split->PauseMs);
      at += piece;
    }
    return;
  }
  Enqueue(*c, {std::move(bytes), 0, due, then});
}

void Server::ReleaseHeld(Connection& c) {
  // An empty hold queues nothing; the clear after the move leaves Held empty.
  if (c.HeldCount > 0) Enqueue(c, {std::move(c.Held), 0, Clock::now(), After::None});
  c.Held.clear();
  c.HeldCount = c.HeldWant = 0;
}

void Server::Enqueue(Connection& c, Chunk chunk) {
  const Clock::time_point due = chunk.Due;
  c.Out.push_back(std::move(chunk));
  // A future chunk waits for a timer; a due chunk is flushed now only when it is alone, since
  // otherwise an earlier chunk is still queued and goes first.
  if (due > Clock::now())
    timers_.emplace(due, c.Id);
  else if (c.Out.size() == 1)
    Flush(c);
}

void Server::Flush(Connection& c) {
  while (!c.Out.empty() && !c.Closing) {
    Chunk& chunk = c.Out.front();
    // A head chunk that is not yet due blocks all later chunks, which keeps bytes in order.
    if (chunk.Due > Clock::now()) break;
    size_t want = chunk.Bytes.size() - chunk.Offset;
    if (c.CloseAfter >= 0) want = std::min<size_t>(want, static_cast<size_t>(c.CloseAfter));
    if (want > 0) {
      const ssize_t n = send(c.Fd, chunk.Bytes.data() + chunk.Offset, want, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          // EPOLLOUT is added once while the socket is full, and removed below when the queue
          // empties.
          if (!c.WantWrite) {
            c.WantWrite = true;
            Watch(c.Fd, kConnectionTag | c.Id, EPOLLIN | EPOLLRDHUP | EPOLLOUT, true);
          }
          return;
        }
        Close(c, std::strerror(errno));
        return;
      }
      chunk.Offset += static_cast<size_t>(n);
      if (c.CloseAfter >= 0) c.CloseAfter -= n;
    }
    // An exhausted byte budget closes the connection, even in the middle of a chunk.
    if (c.CloseAfter == 0) {
      Close(c, "closed after the bytes a fault allowed");
      return;
    }
    // A partial send goes round again for the rest of the chunk.
    if (chunk.Offset < chunk.Bytes.size()) continue;
    const After then = chunk.Then;
    c.Out.pop_front();
    if (then == After::Close) {
      Close(c, "closed by a fault");
      return;
    }
    if (then == After::HalfClose) HalfClose(c);
  }
  if (c.WantWrite && c.Out.empty() && !c.Closing) {
    c.WantWrite = false;
    Watch(c.Fd, kConnectionTag | c.Id, c.Silent ? 0u : static_cast<std::uint32_t>(EPOLLIN | EPOLLRDHUP), true);
  }
}

void Server::HalfClose(Connection& c) {
  shutdown(c.Fd, SHUT_WR);
  recorder_.Event(c.Id, "half-closed");
}

void Server::Close(Connection& c, const char* why, bool reset) {
  // Closing twice is a no-op.
  if (c.Closing) return;
  c.Closing = true;
  if (reset) {
    // Linger on with a zero timeout makes close send a reset instead of a normal close.
    linger l{1, 0};
    setsockopt(c.Fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  epoll_ctl(epoll_, EPOLL_CTL_DEL, c.Fd, nullptr);
  ::close(c.Fd);
  // Removes the connection from by_user_.
  IndexByUser(c, "");
  recorder_.Event(c.Id, reset ? "reset" : "closed", {{"why", why}});
  closed_.push_back(c.Id);
}

void Server::RunTimers() {
  const Clock::time_point now = Clock::now();
  // Timers stay ordered by due time; entries for closed or already flushed connections fall
  // through Find or flush nothing.
  while (!timers_.empty() && timers_.begin()->first <= now) {
    const std::uint64_t id = timers_.begin()->second;
    timers_.erase(timers_.begin());
    Connection* c = Find(id);
    if (!c) continue;
    if (c->HeldWant > 0 && c->HeldDue <= now) ReleaseHeld(*c);
    Flush(*c);
  }
}

std::optional<timespec> Server::NextTimeout() const {
  if (timers_.empty()) return std::nullopt;
  // To the nanosecond: a wait rounded up to whole milliseconds held each
  // delayed reply up to a millisecond past its configured delay.
  const auto wait = std::clamp<Clock::duration>(timers_.begin()->first - Clock::now(), Clock::duration::zero(),
                                                std::chrono::seconds(60));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  // Splits the wait for timespec: 1.25 s gives {1, 250000000}.
  return timespec{static_cast<time_t>(seconds.count()),
                  static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds).count())};
}

void Server::LoggedIn(Session& session) {
  // A fresh session has its whole unread state checked once in the next NotifyUnread.
  fresh_.insert(session.Id());
  if (Connection* c = Find(session.Id())) IndexByUser(*c, session.User()->Id);
}

void Server::IndexByUser(Connection& c, const std::string& user_id) {
  // An empty user id takes the connection out of the index.
  if (c.IndexedUser == user_id) return;
  if (!c.IndexedUser.empty()) {
    const auto found = by_user_.find(c.IndexedUser);
    // Drops the user's entry once it has no connections, so by_user_ holds only logged-in users.
    std::erase(found->second, c.Id);
    if (found->second.empty()) by_user_.erase(found);
  }
  c.IndexedUser = user_id;
  if (!user_id.empty()) by_user_[user_id].push_back(c.Id);
}

void Server::NotifyUnread() {
  // New deliveries since the last look, by recipient: a look costs what is new,
  // not what is stored.
  if (watermark_ < 0) {
    Statement start(store_.Db(), "select ifnull(max(po00701), 0) from vxpo007");
    start.Step();
    watermark_ = start.Int(0);
    start.Reset();
    // The first call only sets the watermark to the highest row id, and has every open connection
    // checked whole.
    for (auto& [id, c] : connections_) fresh_.insert(id);  // everyone is looked at whole once
  }
  // The statement is prepared once and reused on each call.
  if (!added_since_)
    added_since_ = std::make_unique<Statement>(
        store_.Db(),
        "select po00701, po00704, po00708 = 0 and po00710 = 0 from vxpo007 where po00701 > ? order by po00701");
  std::unordered_map<std::string, std::vector<std::int64_t>> fresh_deliveries;
  added_since_->Bind(1, watermark_);
  while (added_since_->Step()) {
    // The watermark moves past every new row, but only rows whose third column is true are
    // collected under the second column's value.
    watermark_ = added_since_->Int(0);
    if (added_since_->Int(2)) fresh_deliveries[added_since_->Text(1)].push_back(added_since_->Int(0));
  }
  // Telling may close a connection (a fault), which changes the index: walk copies.
  const std::unordered_set<std::uint64_t> looked_at_whole = std::exchange(fresh_, {});
  for (std::uint64_t id : looked_at_whole)
    if (Connection* c = Find(id)) c->Sessn->NotifyIfUnread();
  for (const auto& [user_id, deliveries] : fresh_deliveries) {
    const auto found = by_user_.find(user_id);
    if (found == by_user_.end()) continue;
    for (std::uint64_t id : std::vector<std::uint64_t>(found->second)) {
      Connection* c = Find(id);
      // Skips connections already checked whole and those whose session's user no longer matches.
      if (!c || looked_at_whole.count(id) || !c->Sessn->User() || c->Sessn->User()->Id != user_id) continue;
      c->Sessn->Tell(deliveries);
    }
  }
}

void Server::AcceptAdmin() {
  for (;;) {
    // The listener is non-blocking; accepted admin sockets are blocking, and reads use
    // MSG_DONTWAIT instead.
    const int fd = accept4(admin_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    // Only peers with the server's own user id are kept.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
      ::close(fd);
      continue;
    }
    // Admin ids come from the same counter as connection ids.
    const std::uint64_t id = next_id_++;
    admins_[id] = AdminClient{fd, {}};
    Watch(fd, kAdminTag | id, EPOLLIN);
  }
}

void Server::ReadAdmin(std::uint64_t id) {
  auto it = admins_.find(id);
  if (it == admins_.end()) return;
  AdminClient& a = it->second;
  char buffer[8192];
  const ssize_t n = recv(a.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
  // End of stream, or any error but EAGAIN and EINTR, closes the admin client.
  if (n <= 0) {
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, a.Fd, nullptr);
    ::close(a.Fd);
    admins_.erase(it);
    return;
  }
  a.In.append(buffer, static_cast<size_t>(n));
  // Throws away more than 1 MiB of unfinished line.
  if (a.In.size() > (1 << 20)) a.In.clear();  // no line that long is a command
  size_t end;
  while ((end = a.In.find('\n')) != std::string::npos) {
    const std::string line = a.In.substr(0, end);
    a.In.erase(0, end + 1);
    QJsonObject answer;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    if (!doc.isObject()) {
      answer = {{"ok", false}, {"error", "a command is one JSON object a line"}};
    } else {
      try {
        answer = Admin(doc.object());
      } catch (const std::exception& e) {
        answer = {{"ok", false}, {"error", Q(e.what())}};
      }
    }
    const QByteArray out = QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
    // Sends the whole answer, stopping at the first failed send.
    for (qsizetype done = 0; done < out.size();) {
      const ssize_t w = send(a.Fd, out.constData() + done, static_cast<size_t>(out.size() - done), MSG_NOSIGNAL);
      if (w <= 0) break;
      done += w;
    }
  }
}

std::vector<Server::Connection*> Server::Targets(const QJsonObject& command, bool main_only) {
  std::vector<Connection*> targets;
  // conn 0 or absent matches every connection.
  const qint64 conn = command.value("conn").toInteger(0);
  const std::string user = command.value("user").toString().toStdString();
  for (auto& [id, c] : connections_) {
    if (c->Closing || (conn && static_cast<qint64>(id) != conn)) continue;
    if (main_only && !c->Sessn->IsMain()) continue;
    // A user matches by either code or id.
    if (!user.empty() && (!c->Sessn->User() || (c->Sessn->User()->Code != user && c->Sessn->User()->Id != user)))
      continue;
    targets.push_back(c.get());
  }
  // Sorted by id so the admin sees a fixed order.
  std::sort(targets.begin(), targets.end(), [](Connection* a, Connection* b) { return a->Id < b->Id; });
  return targets;
}

void Server::ApplyNow(const FaultRule& rule) {
  for (auto& [id, c] : connections_) {
    // The rule is matched with empty operation strings, as no message is involved.
    if (c->Closing || !rule.Matches(id, c->Sessn->KindName(), "", "")) continue;
    if (rule.Kind == FaultKind::Reset) Close(*c, "reset by a fault", true);
    if (rule.Kind == FaultKind::HalfClose) HalfClose(*c);
    if (rule.Kind == FaultKind::Silent) {
      c->Silent = true;
      Watch(c->Fd, kConnectionTag | c->Id, 0, true);
    }
  }
}

QJsonObject Server::Admin(const QJsonObject& command) {
  const std::string cmd = command.value("cmd").toString().toStdString();
  auto text = [&](const char* key) { return command.value(key).toString().toStdString(); };
  // Takes the text as a user code if one exists, otherwise as a user id.
  auto user_id = [&](const std::string& code_or_id) {
    const auto user = store_.UserByCode(code_or_id);
    return user ? user->Id : code_or_id;
  };
  QJsonObject ok{{"ok", true}};
  if (cmd == "notice" || cmd == "error" || cmd == "status-reply") {
    int sent = 0;
    for (Connection* c : Targets(command, true)) {
      // Only an error goes to sessions that have not logged in.
      if (cmd != "error" && !c->Sessn->User()) continue;
      TXmlStream message;
      if (cmd == "notice") {
        message.Operate = "400104";
        message.SetValue("msg", text("msg"));
        message.SetValue("type", std::to_string(command.value("type").toInt(0)));
      } else if (cmd == "error") {
        message.Operate = "400100";
        message.ClientId = text("clientid");
        SetItem(message, "errormessage", text("msg"));
      } else {
        message.Operate = "300402";
        // The status defaults to success.
        const std::string status = command.contains("status") ? text("status") : "s";
        if (status == "s")
          SetSuccess(message);
        else
          SetFailure(message, text("msg"));
      }
      Send(*c->Sessn, message, "");
      ++sent;
    }
    ok.insert("sent", sent);
    return ok;
  }
  if (cmd == "im") {
    const std::int64_t id = store_.SendMessage(user_id(text("from")), user_id(text("to")), text("subject"),
                                               text("content"), text("attachment"));
    // Tells the recipient's sessions at once.
    NotifyUnread();
    ok.insert("delivery", static_cast<qint64>(id));
    return ok;
  }
  if (cmd == "memo") {
    ok.insert("memo", static_cast<qint64>(store_.AddMemoDueNow(user_id(text("from")), user_id(text("to")),
                                                                 text("subject"), text("content"))));
    return ok;
  }
  if (cmd == "kick") {
    int closed = 0;
    for (Connection* c : Targets(command, false)) {
      Close(*c, "kicked", command.value("reset").toBool());
      ++closed;
    }
    ok.insert("closed", closed);
    return ok;
  }
  if (cmd == "fault") {
    const std::uint64_t id = faults_.Add(command);
    // back() is the rule that Add has just appended.
    const FaultRule& rule = faults_.Rules().back();
    if (rule.Kind == FaultKind::Refuse) CloseListeners();
    if (rule.Now) ApplyNow(rule);
    ok.insert("id", static_cast<qint64>(id));
    return ok;
  }
  if (cmd == "fault-clear") {
    if (command.contains("id"))
      ok.insert("removed", faults_.Remove(static_cast<std::uint64_t>(command.value("id").toInteger())));
    else
      faults_.Clear();
    // Listeners come back only when no Refuse rule remains.
    if (!faults_.Has(FaultKind::Refuse)) ReopenListeners();
    return ok;
  }
  if (cmd == "rescan") {
    Rescan();
    ok.insert("files", static_cast<qint64>(modules_.Count()));
    return ok;
  }
  if (cmd == "stats") {
    QJsonArray sessions;
    for (auto& [id, c] : connections_) {
      if (c->Closing) continue;
      QJsonObject s{{"conn", static_cast<qint64>(id)}, {"kind", c->Sessn->KindName()}};
      if (c->Sessn->User()) s.insert("user", Q(c->Sessn->User()->Code));
      sessions.append(s);
    }
    // Closing connections are not counted.
    ok.insert("connections", sessions.size());
    ok.insert("sessions", sessions);
    ok.insert("messages_in", static_cast<qint64>(recorder_.In()));
    ok.insert("messages_out", static_cast<qint64>(recorder_.Out()));
    ok.insert("faults", faults_.Describe());
    ok.insert("listening", listening_);
    ok.insert("files", static_cast<qint64>(modules_.Count()));
    return ok;
  }
  throw DevError("unknown admin command '" + cmd + "'");
}

}  // namespace devserver
