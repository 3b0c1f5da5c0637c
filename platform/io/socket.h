// TCP sockets with overlapped receive and send. An operation is issued with a buffer
// and an overlapped pointer and completes later through the completion queue that the
// socket is associated with (key, byte count, overlapped pointer, error). One epoll
// reactor thread for the process drives every socket.
//
// Guarantees: the receives of one socket complete once each and in issue order, and so
// do its sends; a send completes only when all its bytes are written; after an orderly
// end from the peer every receive completes with 0 bytes and error 0; after a failure
// every pending and later operation of that direction fails with the same error;
// closing completes every pending operation with kOperationAborted. The descriptor is
// closed once, by Close or the destructor; a socket object is shared (reference
// counted), so a late Close through an old reference never touches a descriptor that
// the system has handed out again.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/io/completion_queue.h"
#include "platform/io/event.h"

namespace io {

class Socket;
using SocketPtr = std::shared_ptr<Socket>;

class Socket : public std::enable_shared_from_this<Socket> {
 public:
  // A new non-blocking IPv4 TCP socket, or null with *error set.
  static SocketPtr Create(int* error = nullptr);
  // A socket listening on addr:port (port 0: any free port), or null with *error set.
  static SocketPtr Listen(const std::string& address, uint16_t port, int backlog = 64,
                          int* error = nullptr);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Completions of this socket's operations go to queue under key from now on.
  void Associate(CompletionQueuePtr queue, uintptr_t key);

  // Connects to host:port (dotted address or a name). 0, or kWsaTimedOut when ms ran out,
  // kWsaInterrupted when stop was signalled, kWsaHostNotFound, or the connect's error.
  // After a failure the socket is unconnected again and may connect anew.
  int Connect(const std::string& host, uint16_t port, int64_t ms = kInfinite,
              Event* stop = nullptr);
  // The same connect in two halves, for a thread that must not wait for a
  // handshake: StartConnect answers as Connect does when the connect is decided
  // at once (as it is on this host), else kWsaWouldBlock, and FinishConnect then
  // waits for it as Connect would.
  int StartConnect(const std::string& host, uint16_t port);
  int FinishConnect(int64_t ms = kInfinite, Event* stop = nullptr);
  // The next connection of a listening socket (null with *error set: kWsaTimedOut,
  // kWsaInterrupted or the system's error).
  SocketPtr Accept(int64_t ms = kInfinite, Event* stop = nullptr, int* error = nullptr);

  // Issue an operation. 0: it will complete through the queue. Otherwise the Winsock
  // number of an immediate failure (kWsaNotSocket when closed, kWsaShutdown when that
  // direction was shut here) and no completion will come.
  int Receive(void* buffer, uint32_t length, void* overlapped);
  // With doneHere, a send whose bytes all go out within the call is done there:
  // *doneHere is set and no completion comes for it (its caller would otherwise
  // wake a thread only to learn what it knows already). A send that has to wait,
  // or fails, completes through the queue as any other.
  int Send(const void* buffer, uint32_t length, void* overlapped, bool* doneHere = nullptr);

  // Completes the queued receives with what the descriptor holds now, as the
  // reactor does when it reports the descriptor readable: for a thread that
  // looks for the reply of this socket before it sleeps (CompletionQueue::Await).
  void ReadNow();

  // how: 0 receive, 1 send, 2 both. 0 or a Winsock number.
  int Shutdown(int how);
  int SetLinger(bool on, int seconds);
  int SetNoDelay(bool on);
  // 0, or kWsaNotSocket when already closed (nothing is done then).
  int Close();
  bool IsOpen() const;

  uint16_t LocalPort() const;
  // The descriptor (for diagnostics and tests), -1 when closed.
  int Descriptor() const;
  // Number of sockets of the process whose descriptor is open.
  static int OpenCount();

 private:
  struct Operation {
    char* Buffer;
    uint32_t Length;
    uint32_t Done;
    void* Overlapped;
    bool DoneHere = false;  // its issuing call ends it, when it succeeds within that call
  };
  friend class Reactor;

  // The socket's lock. Completions queued under it wake their waiters once it is
  // let go, so that an engine thread woken for one does not wait for the lock.
  // Every holder takes it through a Guard (see Unlock).
  class Guard;
  void Unlock();

  Socket(int fd, uint64_t id);
  void OnReady();  // reactor: the descriptor may be readable or writable
  void PumpReceives();
  void PumpSends();
  void CompleteLocked(const Operation& op, uint32_t bytes, int error);
  int WatchLocked();
  void AwaitReplyLocked();
  int IssueConnect(const std::string& host, uint16_t port);
  int ConnectOutcomeLocked();

  mutable std::mutex mutex_;
  int fd_;
  const uint64_t id_;
  CompletionQueuePtr queue_;
  uintptr_t key_ = 0;
  size_t unwoken_ = 0;  // completions queued under the lock, waiters not yet woken
  bool failureWaking_ = false;  // and one of them wakes a waiter for the failed ones
  std::deque<Operation> receives_;
  std::deque<Operation> sends_;
  int receiveError_ = 0;  // sticky: every later receive fails with it
  int sendError_ = 0;
  bool readShut_ = false;   // shut here: later receives are refused with kWsaShutdown
  bool writeShut_ = false;
  bool watched_ = false;  // registered with the reactor (with the first receive or send)
  bool watchingWrites_ = false;  // and for room to write (since a send found none)
  bool sentHere_ = false;  // the send being issued went out whole (Send's doneHere)
  std::atomic<bool> readyPending_{false};  // readiness the reactor left to the lock's holder
};

}  // namespace io
