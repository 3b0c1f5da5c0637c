#include "core/runtime/net_packet.h"

#include <cstring>

#include "platform/base/debug_output.h"

// ---- TvxNetPacket ----

TvxNetPacket::TvxNetPacket(TvxNetPacketAllocator* owner, std::uint32_t capacity)
    : owner_(owner), capacity_(capacity) {}

void TvxNetPacket::Release() {
  if (!owner_)
    return;
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    owner_->Free(this);
}

void TvxNetPacket::PrepareRead() {
  if (body_.Size() < capacity_)
    body_.SetSize(capacity_);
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

void TvxNetPacket::WriteInt64(std::int64_t value) { body_.WriteBuffer(&value, sizeof value); }

void TvxNetPacket::WriteString(std::string_view text) { StreamWriteText(body_, text); }

void TvxNetPacket::WriteStream(const sys::TMemoryStream& stream) {
  const std::string_view bytes = stream.View();
  WriteInt64(static_cast<std::int64_t>(bytes.size()));
  if (!bytes.empty())
    body_.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TvxNetPacket::ReadInt(std::int32_t& value) { StreamReadInt(body_, value); }

void TvxNetPacket::ReadInt64(std::int64_t& value) {
  if (Remaining() >= 8)
    body_.ReadBuffer(&value, sizeof value);
}

// Reads straight from the body's memory: this is the hot path of every
// incoming message, and the stream function's generic reads cost a quarter
// more here.
void TvxNetPacket::ReadString(std::string& text) {
  text.clear();
  std::int32_t count = 0;
  ReadInt(count);
  if (count > 0 && Remaining() >= count) {
    text.assign(Memory() + body_.Position(), static_cast<std::size_t>(count - 1));
    body_.Seek(count, sys::soCurrent);
  }
}

void TvxNetPacket::ReadStream(sys::TMemoryStream& target) {
  std::int64_t size = 0;
  ReadInt64(size);
  // Emptied without giving its memory back, so a stream that is loaded again
  // and again keeps its block.
  target.SetSize(0);
  target.SetPosition(0);
  if (size > 0 && Remaining() >= size) {
    target.WriteBuffer(Memory() + body_.Position(), size);
    body_.Seek(size, sys::soCurrent);
    target.SetPosition(0);
  }
}

// ---- TvxNetPacketAllocator ----

TvxNetPacketAllocator::TvxNetPacketAllocator(std::uint32_t max_free, std::uint32_t capacity)
    : max_free_(max_free), capacity_(capacity) {}

TvxNetPacketAllocator::~TvxNetPacketAllocator() { DestroyAll(); }

TvxNetPacket* TvxNetPacketAllocator::Allocate() {
  TvxAutoLock guard(lock_);
  PacketPtr packet;
  if (!free_list_.empty()) {
    packet = std::move(free_list_.back());
    free_list_.pop_back();
    packet->AddRef();
  } else {
    packet.reset(new TvxNetPacket(this, capacity_));
  }
  TvxNetPacket* raw = packet.get();
  in_use_.emplace(raw, std::move(packet));
  return raw;
}

void TvxNetPacketAllocator::Free(TvxNetPacket* packet) {
  if (!packet)
    return;
  TvxAutoLock guard(lock_);
  auto it = in_use_.find(packet);
  if (it == in_use_.end())
    return; // not one of this pool's packets in use: nothing of ours to keep or end
  PacketPtr owned = std::move(it->second);
  in_use_.erase(it);
  if (free_list_.size() < max_free_) {
    owned->Clear();
    free_list_.push_back(std::move(owned));
  }
}

void TvxNetPacketAllocator::DestroyAll() {
  TvxAutoLock guard(lock_);
  in_use_.clear();
  free_list_.clear();
}

std::size_t TvxNetPacketAllocator::FreeCount() {
  TvxAutoLock guard(lock_);
  return free_list_.size();
}

std::size_t TvxNetPacketAllocator::InUseCount() {
  TvxAutoLock guard(lock_);
  return in_use_.size();
}

// ---- TvxNetPacketOrderList ----

TvxNetPacketOrderList::~TvxNetPacketOrderList() { Clear(); }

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
  if (sequence == expected_)
    return packet;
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
