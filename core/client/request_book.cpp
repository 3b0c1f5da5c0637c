/*
 * Keeps the awaited requests in a list in arrival order, with a map from each client id to its
 * list node. Erasing one node leaves the other iterators valid. A record starts Queued, becomes
 * Written before the send, goes back to Queued if the write fails, and becomes Lost on a
 * disconnect or logout. Take removes any record that is not Lost. Newest and DropNewest work on
 * the back of the list. One mutex guards every method.
 */
#include "core/client/request_book.h"

bool TvxRequestBook::Record(const std::string& clientId) {
  if (clientId.empty())
    return false;
  std::lock_guard lock(mutex_);
  // A duplicate id is refused, so one id never has two waiters.
  if (index_.count(clientId))
    return false;
  entries_.push_back({clientId, State::Queued});
  // The map stores the new node's iterator so that Take can erase it without searching the list.
  index_.emplace(clientId, std::prev(entries_.end()));
  return true;
}

bool TvxRequestBook::MarkWritten(const std::string& clientId) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(clientId);
  // No record means the waiter has already dropped it, so the caller must not write the request.
  if (found == index_.end())
    return false;
  found->second->Status = State::Written;
  return true;
}

void TvxRequestBook::MarkQueued(const std::string& clientId) {
  std::lock_guard lock(mutex_);
  // Only a Written record goes back to Queued; a Lost record stays Lost.
  if (auto found = index_.find(clientId); found != index_.end() && found->second->Status == State::Written)
    found->second->Status = State::Queued;
}

bool TvxRequestBook::Take(const std::string& clientId) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(clientId);
  // A Lost record keeps its place, so a late reply is not forwarded. Only DropNewest or Clear
  // removes it.
  if (found == index_.end() || found->second->Status == State::Lost)
    return false;
  entries_.erase(found->second);
  index_.erase(found);
  return true;
}

bool TvxRequestBook::ConnectionLost() {
  std::lock_guard lock(mutex_);
  bool lost = false;
  for (Entry& entry : entries_)
    if (entry.Status == State::Written) {
      entry.Status = State::Lost;
      lost = true;
    }
  return lost;
}

void TvxRequestBook::LoseAll() {
  std::lock_guard lock(mutex_);
  for (Entry& entry : entries_)
    entry.Status = State::Lost;
}

TvxRequestBook::State TvxRequestBook::Newest() {
  std::lock_guard lock(mutex_);
  return entries_.empty() ? State::None : entries_.back().Status;
}

void TvxRequestBook::DropNewest() {
  std::lock_guard lock(mutex_);
  if (entries_.empty())
    return;
  // The index key is read from the back entry before pop_back destroys it.
  index_.erase(entries_.back().ClientId);
  entries_.pop_back();
}

void TvxRequestBook::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  index_.clear();
}

size_t TvxRequestBook::Count() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}
