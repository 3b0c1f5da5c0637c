// Locks of the core.
//
// TvxLock is one re-entrant lock, TvxAutoLock holds one for a scope. Every
// object of the I/O engine and every manager owns its own TvxLock: sharing
// entries of a fixed table between unrelated objects would let two threads
// take the same pair of locks in opposite order and deadlock.
//
// TvxLockMgr is the fixed table of locks addressed by a key (the core builds
// one with 47 locks and the multiplier 37 at start-up); it serves callers
// that ask it for a lock by an integer or text key.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

class TvxLock {
public:
  TvxLock() = default;
  TvxLock(const TvxLock&) = delete;
  TvxLock& operator=(const TvxLock&) = delete;
  virtual ~TvxLock() = default;

  // Re-entrant: the owning thread may enter again and leaves as often as it entered.
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

  // BasicLockable, so std::unique_lock and std::condition_variable_any accept it.
  void lock() { Enter(); }
  void unlock() { Leave(); }

private:
  std::recursive_mutex mutex_;
};

// Holds a lock from its construction to its destruction.
class TvxAutoLock {
public:
  explicit TvxAutoLock(TvxLock& lock) : lock_(lock) { lock_.Enter(); }
  explicit TvxAutoLock(TvxLock* lock) : TvxAutoLock(*lock) {}
  TvxAutoLock(const TvxAutoLock&) = delete;
  TvxAutoLock& operator=(const TvxAutoLock&) = delete;
  ~TvxAutoLock() { lock_.Leave(); }

private:
  TvxLock& lock_;
};

class TvxLockMgr {
public:
  TvxLockMgr(std::uint32_t count, std::int32_t multiplier);
  TvxLockMgr(const TvxLockMgr&) = delete;
  TvxLockMgr& operator=(const TvxLockMgr&) = delete;
  virtual ~TvxLockMgr();

  // The lock at key mod Count.
  virtual TvxLock* GetLock(std::uint32_t key);
  // The lock at the text's hash mod Count: h = h * Multiplier + byte, wrapping
  // at 2^32, over the bytes up to the first zero byte.
  virtual TvxLock* GetLock(std::string_view text);
  // The lock at index; raises TvxException("TvxLockMgr::Get()", "Key too large")
  // when index >= Count.
  virtual TvxLock* Get(std::uint32_t index);

  std::uint32_t Count() const { return count_; }
  std::int32_t Multiplier() const { return multiplier_; }

private:
  std::uint32_t count_;
  std::int32_t multiplier_;
  std::unique_ptr<TvxLock[]> locks_;
};
