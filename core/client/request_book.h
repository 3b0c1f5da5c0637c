// The module requests that the communication window relayed and that await
// their reply: replies are forwarded only to a recorded, unanswered client id,
// and a connection loss tells which requests were written on the lost
// connection (their waiters end with the disconnect text) and which were never
// written (they go out after the re-login).
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

class TvxRequestBook {
public:
  enum class State { None, Queued, Written, Lost };

  // False when the id is empty or already awaits its reply.
  bool Record(const std::string& clientId);
  // Before the request is written: false when its waiter has given up, so it
  // is not written at all.
  bool MarkWritten(const std::string& clientId);
  // A write that did not go out.
  void MarkQueued(const std::string& clientId);
  // A reply for the id: true (and the record goes) when it was awaited.
  bool Take(const std::string& clientId);
  // The connection dropped: what was written is lost. True when anything was.
  bool ConnectionLost();
  // The user has logged out: nothing awaited will be answered, written or not.
  void LoseAll();
  // The newest request still awaited: the one whose waiter polls now, as
  // waits nest on the GUI thread.
  State Newest();
  // Its waiter has given up (cancel, disconnect): the record goes.
  void DropNewest();
  void Clear();
  size_t Count();

private:
  struct Entry {
    std::string ClientId;
    State Status = State::Queued;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;  // oldest first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};
