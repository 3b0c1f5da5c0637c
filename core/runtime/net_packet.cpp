/*
 * Reference-counted network packets are recycled by an allocator, and an order list releases them
 * in sequence-number order. The allocator links each packet in use into an intrusive list. Freed
 * packets go to a spare list capped at max_free entries and a byte budget, or to a small list for
 * small bodies capped at max_free × capacity bytes; anything else is deleted. Release hands a
 * packet back to its owner when its count reaches zero, and FreeLocked chooses where it goes.
 * Reads and writes move the body's position, and a read that finds too few bytes leaves its value
 * and the position as the method describes.
 */
#include "core/runtime/net_packet.h"

#include <algorithm>
#include <cstring>

#include "platform/base/debug_output.h"

// ---- TvxNetPacket ----

TvxNetPacket::TvxNetPacket(TvxNetPacketAllocator* owner, std::uint32_t capacity)
    : owner_(owner), capacity_(capacity) {}

// fetch_sub returns the previous count, so equality with count means this call brought it to zero.
// For example, releasing 2 from 2 frees the packet. Packets without an owner are never returned.
void TvxNetPacket::Release(std::int32_t count) {
  if (!owner_)
    return;
  if (ref_count_.fetch_sub(count, std::memory_order_acq_rel) == count)
    owner_->Free(this);
}

// Same test, but the packet is collected into freed so the caller can return a batch through
// FreeBatch.
void TvxNetPacket::ReleaseInto(std::vector<TvxNetPacket*>& freed, std::int32_t count) {
  if (!owner_)
    return;
  if (ref_count_.fetch_sub(count, std::memory_order_acq_rel) == count)
    freed.push_back(this);
}

void TvxNetPacket::PrepareRead() {
  // The body only grows here, so one enlarged by a big write keeps its size, and WsaBuf covers the
  // whole body.
  if (body_.Size() < capacity_)
    body_.SetSizeUninitialized(capacity_);  // the receive overwrites it
  WsaBuf.len = static_cast<std::uint32_t>(body_.Size());
  WsaBuf.buf = Memory();
}

void TvxNetPacket::PrepareZeroByteRead() {
  WsaBuf.len = 0;
  WsaBuf.buf = Memory();
}

void TvxNetPacket::PrepareWrite() {
  WsaBuf.len = static_cast<std::uint32_t>(body_.Size());
  WsaBuf.buf = Memory();
}

// Splits off the first capacity_ bytes into a new packet from the same owner and shifts the rest
// to the front, with both positions reset. For example, capacity 4096 and size 10000 give a
// 4096-byte piece and leave 5904 bytes, which can be cut again. Null means the body already fits.
TvxNetPacket* TvxNetPacket::CutPiece() {
  const std::int64_t size = body_.Size();
  if (size <= static_cast<std::int64_t>(capacity_))
    return nullptr;
  TvxNetPacket* piece = owner_->Allocate();
  piece->body_.SetSize(0);
  piece->body_.SetPosition(0);
  piece->body_.WriteBuffer(Memory(), capacity_);
  piece->body_.SetPosition(0);
  std::memmove(Memory(), Memory() + capacity_, static_cast<std::size_t>(size - capacity_));
  body_.SetSize(size - capacity_);
  body_.SetPosition(0);
  return piece;
}

void TvxNetPacket::WriteInt(std::int32_t value) { StreamWriteInt(body_, value); }

// Eight raw bytes in host order, the form ReadInt64 expects.
void TvxNetPacket::WriteInt64(std::int64_t value) { body_.WriteBuffer(&value, sizeof value); }

void TvxNetPacket::WriteString(std::string_view text) { StreamWriteText(body_, text); }

void TvxNetPacket::WriteStream(const sys::TMemoryStream& stream) {
  const std::string_view bytes = stream.View();
  // The int64 length prefix matches what ReadStream reads back.
  WriteInt64(static_cast<std::int64_t>(bytes.size()));
  if (!bytes.empty())
    body_.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// The reads work on the body's memory with one look at the position and one move
// of it: they run for every field of every incoming message.
void TvxNetPacket::ReadInt(std::int32_t& value) {
  // Yields 0 with the position unmoved when fewer than 4 bytes remain.
  value = 0;
  const std::int64_t position = body_.Position();
  if (body_.Size() - position >= 4) {
    std::memcpy(&value, Memory() + position, 4);
    body_.SetPosition(position + 4);
  }
}

// Unlike ReadInt, value keeps its old content when fewer than 8 bytes remain.
void TvxNetPacket::ReadInt64(std::int64_t& value) {
  const std::int64_t position = body_.Position();
  if (body_.Size() - position >= 8) {
    std::memcpy(&value, Memory() + position, 8);
    body_.SetPosition(position + 8);
  }
}

void TvxNetPacket::ReadString(std::string& text) {
  text.clear();
  std::int64_t position = body_.Position();
  const std::int64_t size = body_.Size();
  if (size - position < 4)
    return; // the count reads as 0: nothing consumed
  std::int32_t count = 0;
  std::memcpy(&count, Memory() + position, 4);
  position += 4;
  // The count includes one trailing byte that is dropped: a count of 6 gives 5 characters and
  // moves the position 10 bytes. A count that is not positive, or larger than what remains, leaves
  // text empty but still consumes the 4 count bytes.
  if (count > 0 && size - position >= count) {
    text.assign(Memory() + position, static_cast<std::size_t>(count - 1));
    position += count;
  }
  body_.SetPosition(position);
}

void TvxNetPacket::ReadStream(sys::TMemoryStream& target) {
  std::int64_t size = 0;
  ReadInt64(size);
  // Emptied without giving its memory back, so a stream that is loaded again
  // and again keeps its block.
  target.SetSize(0);
  target.SetPosition(0);
  const std::int64_t position = body_.Position();
  // A size that is not positive or exceeds the remaining bytes leaves target empty, and only the 8
  // size bytes are consumed.
  if (size > 0 && body_.Size() - position >= size) {
    target.WriteBuffer(Memory() + position, size);
    body_.SetPosition(position + size);
    target.SetPosition(0);
  }
}

// ---- TvxNetPacketAllocator ----

TvxNetPacketAllocator::TvxNetPacketAllocator(std::uint32_t max_free, std::uint32_t capacity)
    : max_free_(max_free),
      capacity_(capacity),
      small_budget_(static_cast<std::int64_t>(std::uint64_t{max_free} * capacity)),
      spare_budget_(kSpareBodyCapacities * static_cast<std::int64_t>(capacity)) {
  // Reserving max_free up front means pushes onto the spare list never reallocate.
  free_list_.reserve(max_free_);
}

TvxNetPacketAllocator::~TvxNetPacketAllocator() { DestroyAll(); }

void TvxNetPacketAllocator::LinkInUse(TvxNetPacket* packet) {
  // pool_in_use_ marks membership, and FreeLocked checks it so a second free of the same packet
  // does nothing.
  packet->pool_in_use_ = true;
  packet->pool_prev_ = nullptr;
  packet->pool_next_ = in_use_head_;
  if (in_use_head_)
    in_use_head_->pool_prev_ = packet;
  in_use_head_ = packet;
  ++in_use_count_;
}

void TvxNetPacketAllocator::UnlinkInUse(TvxNetPacket* packet) {
  if (packet->pool_prev_)
    packet->pool_prev_->pool_next_ = packet->pool_next_;
  else
    in_use_head_ = packet->pool_next_;
  if (packet->pool_next_)
    packet->pool_next_->pool_prev_ = packet->pool_prev_;
  packet->pool_prev_ = packet->pool_next_ = nullptr;
  packet->pool_in_use_ = false;
  --in_use_count_;
}

// The small list's budget counts the packet object as well as its body memory.
std::int64_t TvxNetPacketAllocator::SmallFootprint(TvxNetPacket* packet) {
  return packet->body_.Capacity() + static_cast<std::int64_t>(sizeof(TvxNetPacket));
}

TvxNetPacket* TvxNetPacketAllocator::TakeSpare(std::vector<TvxNetPacket*>& list) {
  TvxNetPacket* packet = list.back();
  list.pop_back();
  // The list is identified by address, because the two lists track their bytes differently.
  if (&list == &small_free_)
    small_bytes_ -= SmallFootprint(packet);
  else
    spare_bytes_ -= packet->body_.Capacity();
  packet->AddRef();
  LinkInUse(packet);
  return packet;
}

TvxNetPacket* TvxNetPacketAllocator::MakeNew() {
  auto* packet = new TvxNetPacket(this, capacity_);
  LinkInUse(packet);
  return packet;
}

TvxNetPacket* TvxNetPacketAllocator::Allocate() {
  std::lock_guard<TvxPoolLock> guard(lock_);
  return AllocateLocked();
}

TvxNetPacket* TvxNetPacketAllocator::AllocateLocked() {
  // Order of preference: a recent spare, then a small-list packet, then a new one.
  if (!free_list_.empty())
    return TakeSpare(free_list_);
  if (!small_free_.empty())
    return TakeSpare(small_free_);
  return MakeNew();
}

TvxNetPacket* TvxNetPacketAllocator::AllocateFor(std::int64_t bytes) {
  std::lock_guard<TvxPoolLock> guard(lock_);
  return AllocateForLocked(bytes);
}

TvxNetPacket* TvxNetPacketAllocator::AllocateForLocked(std::int64_t bytes) {
  // A large request searches from the newest spare backward for a body that already holds the
  // bytes. A small request prefers the small list, which keeps large spare bodies for large
  // requests.
  if (bytes > kSmallBody) {
    // The spare freed last whose memory already holds the bytes, else as Allocate.
    for (auto it = free_list_.rbegin(); it != free_list_.rend(); ++it) {
      if ((*it)->body_.Capacity() >= bytes) {
        // it.base() - 1 is the element it points to. Rotating it to the back lets TakeSpare pop it
        // while the other spares keep their order.
        std::rotate(it.base() - 1, it.base(), free_list_.end());
        return TakeSpare(free_list_);
      }
    }
    return AllocateLocked();
  }
  if (!small_free_.empty())
    return TakeSpare(small_free_);
  if (!free_list_.empty())
    return TakeSpare(free_list_);
  return MakeNew();
}

void TvxNetPacketAllocator::Free(TvxNetPacket* packet) {
  if (!packet)
    return;
  std::lock_guard<TvxPoolLock> guard(lock_);
  FreeLocked(packet);
}

// Consecutive packets with the same owner are freed under one lock; a change of owner starts a new
// run and a new lock.
void TvxNetPacketAllocator::FreeBatch(std::vector<TvxNetPacket*>& packets) {
  for (std::size_t i = 0; i < packets.size();) {
    TvxNetPacketAllocator* pool = packets[i]->owner_;
    std::lock_guard<TvxPoolLock> guard(pool->lock_);
    for (; i < packets.size() && packets[i]->owner_ == pool; ++i)
      pool->FreeLocked(packets[i]);
  }
  packets.clear();
}

void TvxNetPacketAllocator::FreeLocked(TvxNetPacket* packet) {
  if (packet->owner_ != this || !packet->pool_in_use_)
    return; // not one of this pool's packets in use: nothing of ours to keep or end
  UnlinkInUse(packet);
  // The body is emptied; its memory stays for the next user while it is no larger
  // than a packet's capacity, so the spares hold at most MaxFree x Capacity bytes.
  // Beyond MaxFree spares, small packets go to the small list while it has room.
  TvxEnhanceStream& body = packet->body_;
  // Only a full spare list, with an incoming body above kSmallBody and within capacity, evicts the
  // oldest small spare.
  if (free_list_.size() == max_free_ && body.Capacity() > kSmallBody &&
      body.Capacity() <= static_cast<std::int64_t>(capacity_)) {
    // A large body is worth more as a spare than a small one: the oldest small spare
    // makes room (it moves to the small list, or goes when that is full).
    auto small = std::find_if(free_list_.begin(), free_list_.end(),
                              [](TvxNetPacket* spare) { return spare->body_.Capacity() <= kSmallBody; });
    if (small != free_list_.end()) {
      TvxNetPacket* moved = *small;
      free_list_.erase(small);
      spare_bytes_ -= moved->body_.Capacity();
      KeepSmallOrDestroy(moved);
    }
  }
  if (free_list_.size() < max_free_) {
    // A body over capacity, or one that would push spare_bytes_ past spare_budget_, is Cleared
    // first, so its capacity is measured after clearing.
    if (body.Capacity() > static_cast<std::int64_t>(capacity_) || spare_bytes_ + body.Capacity() > spare_budget_)
      body.Clear();
    body.SetSize(0);
    body.SetPosition(0);
    spare_bytes_ += body.Capacity();
    free_list_.push_back(packet);
  } else {
    // With the spare list full, the packet goes to the small list if it qualifies; otherwise it is
    // deleted.
    KeepSmallOrDestroy(packet);
  }
}

void TvxNetPacketAllocator::KeepSmallOrDestroy(TvxNetPacket* packet) {
  TvxEnhanceStream& body = packet->body_;
  // Both tests must pass: a body of at most kSmallBody and room in small_budget_ for the body plus
  // the packet object.
  if (body.Capacity() <= kSmallBody && small_bytes_ + SmallFootprint(packet) <= small_budget_) {
    body.SetSize(0);
    body.SetPosition(0);
    small_bytes_ += SmallFootprint(packet);
    small_free_.push_back(packet);
  } else {
    delete packet;
  }
}

void TvxNetPacketAllocator::DestroyAll() {
  std::lock_guard<TvxPoolLock> guard(lock_);
  // Packets still in use are deleted as well as the spares.
  while (in_use_head_) {
    TvxNetPacket* packet = in_use_head_;
    UnlinkInUse(packet);
    delete packet;
  }
  for (TvxNetPacket* packet : free_list_)
    delete packet;
  free_list_.clear();
  spare_bytes_ = 0;
  for (TvxNetPacket* packet : small_free_)
    delete packet;
  small_free_.clear();
  small_bytes_ = 0;
}

std::size_t TvxNetPacketAllocator::FreeCount() {
  std::lock_guard<TvxPoolLock> guard(lock_);
  return free_list_.size();
}

std::int64_t TvxNetPacketAllocator::SpareBodyBytes() {
  std::lock_guard<TvxPoolLock> guard(lock_);
  return spare_bytes_;
}

std::size_t TvxNetPacketAllocator::SmallFreeCount() {
  std::lock_guard<TvxPoolLock> guard(lock_);
  return small_free_.size();
}

std::size_t TvxNetPacketAllocator::InUseCount() {
  std::lock_guard<TvxPoolLock> guard(lock_);
  return in_use_count_;
}

// ---- TvxNetPacketOrderList ----

TvxNetPacketOrderList::~TvxNetPacketOrderList() { Clear(); }

// Called only with lock_ held, by Push and Next.
TvxNetPacket* TvxNetPacketOrderList::TakeExpected() {
  // Looked up by number, not taken as the smallest: once the numbers wrap past
  // 2^31 the next ones sort before those still waiting.
  auto found = parked_.find(expected_);
  if (found == parked_.end())
    return nullptr;
  TvxNetPacket* packet = found->second;
  parked_.erase(found);
  return packet;
}

TvxNetPacket* TvxNetPacketOrderList::Push(TvxNetPacket* packet) {
  TvxAutoLock guard(lock_);
  const auto sequence = static_cast<std::int32_t>(packet->Sequence);
  // The expected packet is returned without being parked. expected_ moves only in Next, so the
  // caller must call Next after handling it.
  if (sequence == expected_)
    return packet;
  // A duplicate sequence number releases the new copy. The expected packet is still returned if it
  // was already parked.
  if (!parked_.emplace(sequence, packet).second) {
    sys::OutputDebugString("UNEXPECTED, element already in map!");
    packet->Release();
  }
  return TakeExpected();
}

TvxNetPacket* TvxNetPacketOrderList::Next() {
  TvxAutoLock guard(lock_);
  // Sequence numbers wrap as 32-bit values.
  expected_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(expected_) + 1u);
  return TakeExpected();
}

void TvxNetPacketOrderList::Clear() {
  TvxAutoLock guard(lock_);
  // Restarts at 1, so after a Clear the first sequence returned straight away is 1.
  expected_ = 1;
  for (auto& [sequence, packet] : parked_)
    packet->Release();
  parked_.clear();
}

std::int32_t TvxNetPacketOrderList::Expected() {
  TvxAutoLock guard(lock_);
  return expected_;
}

std::size_t TvxNetPacketOrderList::ParkedCount() {
  TvxAutoLock guard(lock_);
  return parked_.size();
}
