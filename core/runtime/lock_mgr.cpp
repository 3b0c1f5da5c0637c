/*
 * Maps integer and text keys onto a fixed array of TvxLock by remainder, with Get as the one
 * bounds-checked accessor.
 */
#include "core/runtime/lock_mgr.h"

#include "core/runtime/vx_exception.h"

TvxLockMgr::TvxLockMgr(std::uint32_t count, std::int32_t multiplier)
    : count_(count), multiplier_(multiplier), locks_(std::make_unique<TvxLock[]>(count)) {}

TvxLockMgr::~TvxLockMgr() = default;

TvxLock* TvxLockMgr::GetLock(std::uint32_t key) {
  // A table of 0 locks passes the key through unchanged, so Get then throws for every key.
  return Get(count_ == 0 ? key : key % count_);
}

TvxLock* TvxLockMgr::GetLock(std::string_view text) {
  std::uint32_t h = 0;
  const auto multiplier = static_cast<std::uint32_t>(multiplier_);
  for (char c : text) {
    if (c == '\0')
      break;
    h = h * multiplier + static_cast<unsigned char>(c);
  }
  return Get(count_ == 0 ? h : h % count_);
}

TvxLock* TvxLockMgr::Get(std::uint32_t index) {
  if (index >= count_)
    throw TvxException("TvxLockMgr::Get()", std::string("Key too large"));
  return &locks_[index];
}
