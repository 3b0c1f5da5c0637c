// For the client's tests: a scripted server on 127.0.0.1 (port chosen by the
// system) that reads the core's messages in their packet form, records each
// one (connection number, operation, client id) and answers as the test's
// script says. It decodes with the runtime's own framing functions and
// answers in the packet form, so it stands for the application server where
// only the order and the codes of the exchange matter.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "core/runtime/net_packet.h"
#include "core/runtime/xml_stream.h"

namespace clienttest {

struct Received {
  int Connection;
  std::string Operate;
  std::string ClientId;
  std::string Values;
};

class ScriptedServer {
public:
  // What the server does with one request: fill reply and answer true to
  // send it; close asks for the connection to be closed afterwards.
  struct Action {
    bool Reply = false;
    bool Close = false;
  };
  using Script = std::function<Action(int connection, const TXmlStream& request, TXmlStream& reply)>;

  explicit ScriptedServer(Script script) : script_(std::move(script)), packets_(4, 1 << 20) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::pipe2(stop_, O_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_[1], &b, 1);
    thread_.join();
    for (auto& c : connections_)
      if (c.fd >= 0)
        ::close(c.fd);
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  uint16_t Port() const { return port_; }
  std::vector<Received> Record() {
    std::lock_guard lock(mutex_);
    return record_;
  }
  std::vector<std::string> Operations() {
    std::vector<std::string> ops;
    for (const Received& r : Record())
      ops.push_back(r.Operate);
    return ops;
  }
  int Connections() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }
  // Closes the newest connection abortively (a reset).
  void ResetNewest() { Post([this] { CloseNewest(true); }); }
  // Sends a message on the newest connection.
  void Push(std::function<void(TXmlStream&)> fill) {
    Post([this, fill = std::move(fill)] {
      TXmlStream message;
      fill(message);
      if (!connections_.empty())
        SendMessage(connections_.back().fd, message);
    });
  }
  // Waits until predicate holds on the record (or ms pass).
  bool WaitFor(const std::function<bool(const std::vector<Received>&)>& predicate, int ms = 10000) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return predicate(record_); });
  }

private:
  struct Connection {
    int fd = -1;
    std::string bytes;
  };

  void Post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    const char b = 2;
    [[maybe_unused]] ssize_t n = ::write(stop_[1], &b, 1);
  }

  void CloseNewest(bool reset) {
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it)
      if (it->fd >= 0) {
        if (reset) {
          linger l{1, 0};
          ::setsockopt(it->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(it->fd);
        it->fd = -1;
        return;
      }
  }

  void SendMessage(int fd, const TXmlStream& message) {
    if (fd < 0)
      return;
    TvxNetPacket* packet = packets_.Allocate();
    message.SaveToPacket(*packet);
    const char* data = packet->Memory();
    int64_t size = packet->GetSize(), done = 0;
    while (done < size) {
      const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0)
        break;
      done += n;
    }
    packet->Release();
  }

  void Handle(int index) {
    Connection& c = connections_[index];
    for (;;) {
      uint64_t length = 0;
      if (c.bytes.size() < 11 || ParseFrame(c.bytes.data(), c.bytes.size(), 1 << 30, length) != TvxFrameStatus::Complete)
        return;
      TvxNetPacket* packet = packets_.Allocate();
      packet->Write(c.bytes.data(), static_cast<int64_t>(length));
      packet->SetPosition(0);
      c.bytes.erase(0, length);
      TXmlStream request;
      request.LoadFromPacket(*packet);
      packet->Release();
      {
        std::lock_guard lock(mutex_);
        record_.push_back({index, request.Operate, request.ClientId, request.ValueElement});
      }
      changed_.notify_all();
      TXmlStream reply;
      reply.Operate = std::to_string(std::stoi(request.Operate.empty() ? "0" : request.Operate) + 1);
      reply.ClientId = request.ClientId;
      const Action action = script_(index, request, reply);
      if (action.Reply)
        SendMessage(c.fd, reply);
      if (action.Close) {
        ::close(c.fd);
        c.fd = -1;
        return;
      }
    }
  }

  void Run() {
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (auto& c : connections_)
        fds.push_back({c.fd, static_cast<short>(c.fd >= 0 ? POLLIN : 0), 0});
      if (::poll(fds.data(), fds.size(), -1) < 0)
        continue;
      if (fds[0].revents) {
        char b[64];
        const ssize_t n = ::read(stop_[0], b, sizeof b);
        bool stop = false;
        for (ssize_t i = 0; i < n; ++i)
          stop |= b[i] == 1;
        std::vector<std::function<void()>> tasks;
        {
          std::lock_guard lock(mutex_);
          tasks.swap(tasks_);
        }
        for (auto& task : tasks)
          task();
        if (stop)
          return;
      }
      if (fds[1].revents) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          std::lock_guard lock(mutex_);
          connections_.push_back({fd, {}});
        }
        changed_.notify_all();
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents || connections_[i - 2].fd < 0)
          continue;
        char buffer[65536];
        const ssize_t n = ::recv(connections_[i - 2].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(connections_[i - 2].fd);
          connections_[i - 2].fd = -1;
          continue;
        }
        connections_[i - 2].bytes.append(buffer, n);
        Handle(static_cast<int>(i - 2));
      }
    }
  }

  Script script_;
  TvxNetPacketAllocator packets_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;
  std::vector<Received> record_;
  std::vector<std::function<void()>> tasks_;
};

// Ports on which a connect is refused: bound, never listening, kept bound so
// that nothing else takes them meanwhile.
class RefusingPorts {
public:
  explicit RefusingPorts(int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t length = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
      fds_.push_back(fd);
      ports_.push_back(ntohs(a.sin_port));
    }
  }
  ~RefusingPorts() {
    for (const int fd : fds_)
      ::close(fd);
  }
  RefusingPorts(const RefusingPorts&) = delete;
  RefusingPorts& operator=(const RefusingPorts&) = delete;
  const std::vector<uint16_t>& Ports() const { return ports_; }

private:
  std::vector<int> fds_;
  std::vector<uint16_t> ports_;
};

} // namespace clienttest

#include <filesystem>

#include "core/client/client_bl.h"
#include "core/client/client_mgr.h"
#include "core/client/client_socket.h"
#include "core/client/host_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"

namespace clienttest {

// The managers a connection needs, hosted in this process and published
// through their global pointers: the login record (with credentials), the
// server list (history in root), the logic pool and the client manager
// (mainWindow receives its posts). Torn down in the core's order.
class HostedClient {
public:
  HostedClient(const std::filesystem::path& root, win::HWND mainWindow = 0, bool credentials = true)
      : hosts_(root, &info_) {
    if (credentials)
      info_.Update([](TLogInfo& i) {
        i.LogonCode = "zhang";
        i.Password = "correct horse";
        i.AccBookID = "01";
      });
    LogInfo = &info_;
    HostMgr = &hosts_;
    pool_.Start();
    mgr_ = std::make_unique<TvxClientMgr>(&pool_, &packets_, mainWindow);
    ClientMgr = mgr_.get();
  }
  ~HostedClient() {
    mgr_->Disconnect();
    pool_.Stop();
    ClientMgr = nullptr;
    mgr_.reset();
    HostMgr = nullptr;
    LogInfo = nullptr;
  }
  // Connects to the one server host:port.
  void Connect(const std::string& host, uint16_t port) {
    hosts_.Init(host, true, port, 21, "");
    ClientSocket->StartConnect();
  }
  TLogInfoStore& Info() { return info_; }
  TvxHostMgr& Hosts() { return hosts_; }
  TvxClientMgr& Mgr() { return *mgr_; }
  TvxNetPacketAllocator& Packets() { return packets_; }

private:
  TLogInfoStore info_;
  TvxHostMgr hosts_;
  TvxNetPacketAllocator packets_{10, 4 << 20};
  TvxClientThreadPool pool_;
  std::unique_ptr<TvxClientMgr> mgr_;
};

} // namespace clienttest
