#include "core/runtime/comm_unit.h"

#include <algorithm>
#include <cstring>

#include "core/runtime/common_functions.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/socket_server.h"
#include "core/runtime/vx_exception.h"
#include "core/runtime/xml_stream.h"
#include "platform/io/error.h"

namespace {

constexpr char kHead[] = "<vxerp_msg ";
constexpr size_t kHeadSize = 11;
constexpr char kTail[] = "</vxerp_msg>";
constexpr size_t kTailSize = 12;

template <typename T>
T LoadLittle(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// ---- framing ----

size_t FindFrameHead(const char* data, size_t size, size_t from) {
  size_t i = from;
  while (i < size) {
    const void* lt = std::memchr(data + i, '<', size - i);
    if (!lt) return size;
    i = static_cast<const char*>(lt) - data;
    size_t avail = std::min(kHeadSize, size - i);
    if (std::memcmp(data + i, kHead, avail) == 0) return i;
    ++i;
  }
  return size;
}

TvxFrameStatus ParseFrame(const char* data, size_t size, uint64_t maxMessage, uint64_t& length) {
  uint64_t pos = kHeadSize;
  auto tooLarge = [&] { return pos + kTailSize > maxMessage; };
  // Short of bytes: length says how far the bytes must reach before the next step.
  auto needMore = [&](uint64_t reach) {
    length = reach;
    return TvxFrameStatus::NeedMore;
  };
  // Six counted texts: a count n > 0 is followed by n bytes (text and zero byte); a
  // count of 0 or below stands alone, as the packet reader takes it.
  for (int i = 0; i < 6; ++i) {
    if (pos + 4 > size) return needMore(pos + 4);
    int32_t count = LoadLittle<int32_t>(data + pos);
    pos += 4;
    if (count > 0) pos += static_cast<uint64_t>(count);
    if (tooLarge()) return TvxFrameStatus::TooLarge;
  }
  // Master and detail streams: int64 size, then that many bytes.
  for (int i = 0; i < 2; ++i) {
    if (pos + 8 > size) return needMore(pos + 8);
    int64_t bytes = LoadLittle<int64_t>(data + pos);
    pos += 8;
    if (bytes > 0) {
      if (static_cast<uint64_t>(bytes) > maxMessage) return TvxFrameStatus::TooLarge;
      pos += static_cast<uint64_t>(bytes);
    }
    if (tooLarge()) return TvxFrameStatus::TooLarge;
  }
  if (pos + kTailSize > size) return needMore(pos + kTailSize);
  if (std::memcmp(data + pos, kTail, kTailSize) != 0) return TvxFrameStatus::BadTail;
  length = pos + kTailSize;
  return TvxFrameStatus::Complete;
}

void TvxFrameAssembler::Append(TvxNetPacket* packet) { queued_.push_back(packet); }

int64_t TvxFrameAssembler::BytesWanted() const {
  const char* data = partial_->Memory();
  const size_t size = static_cast<size_t>(partial_->GetSize());
  const size_t head = FindFrameHead(data, size, static_cast<size_t>(consumed_));
  if (head == size) return 0;  // nothing begun: the bytes are stray
  if (size - head < kHeadSize) return static_cast<int64_t>(head + kHeadSize);
  uint64_t length = 0;
  if (ParseFrame(data + head, size - head, maxMessage_, length) != TvxFrameStatus::NeedMore) return 0;
  return static_cast<int64_t>(head + length);
}

int64_t TvxFrameAssembler::JoinBegunMessage(TvxNetPacket* next) {
  int64_t want = BytesWanted();
  if (consumed_ > 0) {
    // Messages cut from these bytes may not have been read yet: the begun message
    // moves to a packet of its own instead of to the front.
    const int64_t begun = partial_->GetSize() - consumed_;
    // Room for what this read can add to it (a message's declared length alone, from
    // the peer, reserves nothing).
    const int64_t room = std::max(begun, std::min(want - consumed_, begun + next->GetSize()));
    TvxNetPacket* own = packets_->AllocateFor(room);
    own->SetSize(0);
    own->SetPosition(0);
    own->Body().Reserve(room);
    own->Write(partial_->Memory() + consumed_, begun);
    DropPartial();
    partial_ = own;
    want = BytesWanted();
  }
  int64_t size = partial_->GetSize();
  const int64_t available = next->GetSize();
  int64_t taken = 0;
  // Step by step, as far as the fields read so far say the message reaches: a few
  // steps for a message of any size, and never a byte of the message behind it.
  for (; want > size && taken < available; want = BytesWanted()) {
    const int64_t add = std::min(want - size, available - taken);
    partial_->SetPosition(size);
    partial_->Write(next->Memory() + taken, add);
    taken += add;
    size += add;
  }
  return taken;
}

bool TvxFrameAssembler::Extract(const Deliver& deliver, std::string* why) {
  for (;;) {
    if (!ExtractFromPartial(deliver, why)) return false;
    if (queued_.empty()) return true;
    TvxNetPacket* next = queued_.front();
    queued_.erase(queued_.begin());
    if (!partial_) {
      partial_ = next;
      consumed_ = 0;
      continue;
    }
    // A message begun in the bytes held: only its own bytes are joined to them. It
    // then ends those bytes and is handed on whole, and the read goes on from where
    // it stops.
    const int64_t taken = JoinBegunMessage(next);
    if (taken == next->GetSize()) {
      next->Release();
      continue;
    }
    if (!ExtractFromPartial(deliver, why)) {
      next->Release();
      return false;
    }
    DropPartial();  // what is left of it belongs to no message
    partial_ = next;
    consumed_ = taken;
  }
}

void TvxFrameAssembler::DeliverCut(const Deliver& deliver, int64_t offset, int64_t length) {
  constexpr int32_t kCreditGroup = 64;
  if (credit_ == 0) {
    partial_->AddRef(kCreditGroup);
    credit_ = kCreditGroup;
  }
  --credit_;
  deliver(TvxMessageSlice{partial_, offset, length, false});
}

void TvxFrameAssembler::ReturnCredit() {
  // partial_ keeps its own reference meanwhile: this never releases the packet.
  if (credit_ > 0) partial_->Release(credit_);
  credit_ = 0;
}

bool TvxFrameAssembler::ExtractFromPartial(const Deliver& deliver, std::string* why) {
  while (partial_) {
    const int64_t size = partial_->GetSize();
    const char* data = partial_->Memory();
    const size_t head = FindFrameHead(data, static_cast<size_t>(size), static_cast<size_t>(consumed_));
    consumed_ = static_cast<int64_t>(head);  // bytes in front of a message are skipped
    if (static_cast<size_t>(size) - head < kHeadSize) break;
    uint64_t length = 0;
    TvxFrameStatus status = ParseFrame(data + head, static_cast<size_t>(size) - head, maxMessage_, length);
    if (status == TvxFrameStatus::NeedMore) break;
    if (status != TvxFrameStatus::Complete) {
      if (why)
        *why = status == TvxFrameStatus::BadTail ? "the message does not end in \"</vxerp_msg>\" where its lengths end"
                                                 : "the message is longer than " + std::to_string(maxMessage_) + " bytes";
      Reset();
      return false;
    }
    if (head + length == static_cast<uint64_t>(size)) {
      // The message ends the bytes: the packet itself carries it on, with the
      // reference the assembler held.
      ReturnCredit();
      TvxNetPacket* whole = partial_;
      partial_ = nullptr;
      consumed_ = 0;
      whole->SetPosition(static_cast<int64_t>(head));
      deliver(TvxMessageSlice{whole, static_cast<int64_t>(head), static_cast<int64_t>(length), true});
      break;
    }
    consumed_ = static_cast<int64_t>(head + length);
    DeliverCut(deliver, static_cast<int64_t>(head), static_cast<int64_t>(length));
  }
  if (partial_) ReturnCredit();
  if (partial_ && consumed_ >= partial_->GetSize()) DropPartial();
  return true;
}

void TvxFrameAssembler::DropPartial() {
  ReturnCredit();
  if (partial_) partial_->Release();
  partial_ = nullptr;
  consumed_ = 0;
}

void TvxFrameAssembler::Reset() {
  DropPartial();
  for (TvxNetPacket* packet : queued_) packet->Release();
  queued_.clear();
}

void CopyMessage(const TvxMessageSlice& slice, TvxNetPacket* target) {
  // Sized without zero-filling and filled at once: every byte is overwritten.
  target->SetSizeUninitialized(slice.Length);
  std::memcpy(target->Memory(), slice.Packet->Memory() + slice.Offset, static_cast<size_t>(slice.Length));
  target->SetPosition(0);
}

TvxNetPacket* TakeMessagePacket(const TvxMessageSlice& slice) {
  if (slice.Whole) {
    slice.Packet->SetPosition(slice.Offset);
    return slice.Packet;
  }
  TvxNetPacket* message = slice.Packet->Owner()->AllocateFor(slice.Length);
  CopyMessage(slice, message);
  slice.Packet->Release();
  return message;
}

int64_t TvxFrameAssembler::Buffered() const {
  int64_t bytes = partial_ ? partial_->GetSize() - consumed_ : 0;
  for (TvxNetPacket* packet : queued_) bytes += packet->GetSize();
  return bytes;
}

// ---- TvxCommUnit ----

TvxCommUnit::TvxCommUnit(TvxCommUnitAllocator* allocator, TvxNetPacketAllocator* packets,
                         TvxLogicThreadPool* events, TvxSocketServer* server, io::SocketPtr socket)
    : server_(server), allocator_(allocator), packets_(packets), events_(events), frames_(packets) {
  Init(std::move(socket));
}

TvxCommUnit::~TvxCommUnit() { Reset(); }

void TvxCommUnit::Init(io::SocketPtr socket) {
  TvxAutoLock guard(lock_);
  Reset();
  {
    std::lock_guard<std::mutex> g(socketMutex_);
    socket_ = std::move(socket);
    open_ = socket_ != nullptr;
  }
  writeShut_ = false;
  pendingWrites_ = 0;
  readShutDone_ = 0;
  deferredReads_ = 0;
  unjoinedBytes_ = 0;
  backlogMessages_ = 0;
  backlogBytes_ = 0;
  frames_.SetMaxMessageSize(allocator_->MaxMessageSize);
  AddRef();
}

void TvxCommUnit::Reset() {
  TvxAutoLock guard(lock_);
  Kind = 0;
  writeCounter_ = 0;
  readCounter_ = 0;
  frames_.Reset();
  readOrder_.Clear();
  writeOrder_.Clear();
}

void TvxCommUnit::Release() {
  const int32_t left = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left > 0) return;
  if (left < 0) {
    server_->OutputError("TvxCommUnit::Release() - released more often than referenced");
    return;
  }
  if (IsOpen()) {
    // The last holder let go of an open connection: close it; the unit lives on until
    // its "closed" event has been handled.
    refCount_.fetch_add(1);
    AbortiveClose();
    Release();
    return;
  }
  allocator_->Free(this);
}

bool TvxCommUnit::IsOpen() { return open_.load(); }

io::SocketPtr TvxCommUnit::Socket() {
  std::lock_guard<std::mutex> g(socketMutex_);
  return socket_;
}

void TvxCommUnit::AbortiveClose() {
  io::SocketPtr socket = Socket();
  if (!socket) return;
  int rc = socket->SetLinger(true, 0);
  if (rc != 0 && rc != io::kWsaNotSocket)
    server_->OutputError("TvxCommUnit::AbortiveClose() - setsockopt(SO_LINGER) - " + GetSysErrorText(rc));
  InternalClose();
}

void TvxCommUnit::InternalClose() {
  TvxAutoLock guard(lock_);
  io::SocketPtr socket;
  {
    std::lock_guard<std::mutex> g(socketMutex_);
    socket = std::move(socket_);
    socket_.reset();
    open_ = false;
  }
  if (!socket) return;
  int rc = socket->Close();
  if (rc != 0) server_->OutputError("TvxCommUnit::InternalClose() - closesocket - " + GetSysErrorText(rc));
  writeShut_ = true;
  events_->DispatchClosed(this);
}

void TvxCommUnit::Close() {
  TvxAutoLock guard(lock_);
  InternalClose();
}

void TvxCommUnit::Shutdown(int how) {
  if (how == 1 || how == 2) writeShut_ = true;
  if (pendingWrites_.load() > 0) {
    // The last completing send shuts the send side (EndWrite).
    if (how == 2) how = 0;
    else if (how == 1) return;
  }
  io::SocketPtr socket = Socket();
  if (!socket) return;
  int rc = socket->Shutdown(how);
  if (rc != 0) server_->OutputError("TvxCommUnit::Shutdown() - " + GetSysErrorText(rc));
}

void TvxCommUnit::ReadShutdown() {
  if (readShutDone_.exchange(1) != 0) return;
  Shutdown(0);
  // After "closed" no "read side shut" follows: handlers see a connection end once.
  if (IsOpen()) events_->DispatchReadShutdown(this);
}

void TvxCommUnit::WriteShutNow() { writeShut_ = true; }

void TvxCommUnit::HandleError(bool isRead, TvxNetPacket* packet, int code) {
  switch (code) {
    case io::kWsaConnAborted:
    case io::kWsaConnReset:
      Close();
      return;
    case io::kWsaShutdown:
      // A shut receive side ends the reads; a shut send side ends only the writes.
      if (isRead) ReadShutdown();
      else WriteShutNow();
      return;
    case io::kWsaNotSocket:
      if (!IsOpen()) return;
      break;
    default:
      break;
  }
  server_->OnConnectionError(isRead, this, code, packet);
  // A send that failed leaves a hole in the stream: nothing behind it may follow.
  if (!isRead) AbortiveClose();
}

// ---- reading ----

bool TvxCommUnit::Read(TvxNetPacket* packet, bool raise) {
  if (!IsOpen()) {
    if (raise) throw TvxException("TvxCommUnit::Read()", std::string("TvxCommUnit is closed"));
    return false;
  }
  // The receive is issued on this thread: the request would only wake an engine
  // worker to make the same call. Its completion goes through the port as always.
  TvxNetPacket* p = packet;
  if (p) p->AddRef();
  else p = packets_->AllocateFor(std::min(packets_->Capacity(), server_->ReadSize));
  IssueRead(p);
  p->Release();
  return true;
}

void TvxCommUnit::IssueRead(TvxNetPacket* packet) {
  AddRef();
  packet->Operation = opReadDone;
  const uint32_t length = std::min(packet->Capacity(), server_->ReadSize);
  if (packet->GetSize() < length) packet->SetSizeUninitialized(length);  // the receive overwrites it
  packet->WsaBuf.len = length;
  packet->WsaBuf.buf = packet->Memory();
  packet->AddRef();
  int rc;
  {
    // Numbering and issuing under one lock: sequence numbers follow the order in
    // which the receives reach the socket. (A lock of its own, so that issuing
    // reads never keeps the framing waiting.)
    std::lock_guard<std::mutex> issuing(readIssueMutex_);
    io::SocketPtr socket = Socket();
    if (!socket) {
      rc = io::kWsaNotSocket;
    } else {
      packet->Sequence = ++readCounter_;
      server_->OperationIssued();
      rc = socket->Receive(packet->WsaBuf.buf, packet->WsaBuf.len, packet->Overlapped());
      if (rc != 0) server_->OperationDone();
    }
  }
  if (rc != 0) {
    HandleError(true, packet, rc);
    Release();
    packet->Release();
  }
}

// This thread is one of the engine's workers already: it issues the receive itself
// instead of posting a read request for another worker to wake up for, so the
// bytes behind this read are not kept waiting on a thread's wake-up.
void TvxCommUnit::IssueNextRead() {
  if (!IsOpen()) return;
  TvxNetPacket* packet = packets_->AllocateFor(std::min(packets_->Capacity(), server_->ReadSize));
  IssueRead(packet);
  packet->Release();
}

void TvxCommUnit::DeliverMessage(const TvxMessageSlice& message) { events_->DispatchReceived(this, message); }

void TvxCommUnit::OnRead(TvxNetPacket* packet) {
  unjoinedBytes_.fetch_add(packet->GetSize());
  // The next receive goes out before these bytes are looked at, unless the pool is
  // behind on this connection's messages. (Completions that wait for the lock below are
  // not counted yet; they are bounded by the engine's workers.)
  if (BacklogBelow(1)) {
    IssueNextRead();
  } else {
    deferredReads_.fetch_add(1);
    if (BacklogBelow(2)) IssueDeferredReads();  // the pool caught up meanwhile
  }
  // A read that is not the next in order is only parked (the order list has its own
  // lock); whoever holds the next one joins the parked ones behind it. So only one
  // thread at a time wants the unit's lock for the bytes, and a read that completed
  // early never makes the one everybody waits for queue behind it.
  packet->AddRef();
  TvxNetPacket* next = readOrder_.Push(packet);
  if (!next) return;
  TvxAutoLock guard(lock_);
  struct Batch {
    TvxCommUnit* unit;
    explicit Batch(TvxCommUnit* u) : unit(u) { unit->BeginEventBatch(); }
    ~Batch() { unit->EndEventBatch(); }
  } batch(this);
  for (TvxNetPacket* p = next; p; p = readOrder_.Next()) {
    unjoinedBytes_.fetch_sub(p->GetSize());
    batch_.Bytes += p->GetSize();
    frames_.Append(p);
  }
  std::string why;
  if (!frames_.Extract([this](const TvxMessageSlice& m) { DeliverMessage(m); }, &why)) {
    server_->OutputError("TvxCommUnit::OnRead() - protocol error: " + why);
    AbortiveClose();
    return;
  }
  if (deferredReads_.load() > 0 && BacklogBelow(2)) IssueDeferredReads();
}

bool TvxCommUnit::ZeroByteRead(TvxNetPacket* packet, bool raise) {
  if (!IsOpen()) {
    if (raise) throw TvxException("TvxCommUnit::ZeroByteRead()", std::string("TvxCommUnit is closed"));
    return false;
  }
  TvxNetPacket* p = packet;
  if (p) p->AddRef();
  else p = packets_->Allocate();
  bool posted = server_->PostOperation(this, p, opZeroByteReadRequest);
  p->Release();
  return posted;
}

void TvxCommUnit::IssueZeroByteRead(TvxNetPacket* packet) {
  AddRef();
  packet->Operation = opZeroByteReadDone;
  packet->PrepareZeroByteRead();
  packet->AddRef();
  io::SocketPtr socket = Socket();
  int rc = io::kWsaNotSocket;
  if (socket) {
    server_->OperationIssued();
    rc = socket->Receive(packet->WsaBuf.buf, 0, packet->Overlapped());
    if (rc != 0) server_->OperationDone();
  }
  if (rc != 0) {
    HandleError(true, packet, rc);
    Release();
    packet->Release();
  }
}

void TvxCommUnit::OnZeroByteRead(TvxNetPacket* packet) { ZeroByteRead(packet, false); }

// ---- writing ----

bool TvxCommUnit::WriteMessage(const TXmlStream& message, bool raise) {
  TvxNetPacket* packet = packets_->Allocate();
  if (!packet) {
    if (raise) throw TvxException("TvxCommUnit::Write()", std::string("无法分配内存"));
    return false;
  }
  bool ok = false;
  try {
    message.SaveToPacket(*packet);
    packet->SetPosition(0);
    ok = Write(packet, raise);
  } catch (...) {
    packet->Release();
    throw;
  }
  packet->Release();
  return ok;
}

bool TvxCommUnit::BeginWrite() {
  if (writeShut_.load()) return false;
  pendingWrites_.fetch_add(1);
  return true;
}

bool TvxCommUnit::Write(TvxNetPacket* packet, bool raise) {
  if (!IsOpen()) {
    if (raise) throw TvxException("TvxCommUnit::Write()", std::string("TvxCommUnit is closed"));
    return false;
  }
  std::lock_guard<std::mutex> oneMessageAtATime(writeMutex_);
  const int64_t size = packet->GetSize();
  const int64_t capacity = packet->Capacity() > 0 ? packet->Capacity() : size;
  int64_t offset = 0;
  for (;;) {
    if (!BeginWrite()) {
      if (raise) throw TvxException("TvxCommUnit::Write()", std::string("TvxCommUnit is shutdown"));
      return false;
    }
    const int64_t rest = size - offset;
    const bool last = rest <= capacity;
    TvxNetPacket* piece = packet;
    if (!last) {
      // Every piece but the last is copied out; the rest moves to the front once.
      piece = packets_->Allocate();
      piece->SetSize(0);
      piece->SetPosition(0);
      piece->Write(packet->Memory() + offset, capacity);
      piece->SetPosition(0);
      offset += capacity;
    } else if (offset > 0) {
      std::memmove(packet->Memory(), packet->Memory() + offset, static_cast<size_t>(rest));
      packet->SetSize(rest);
      packet->SetPosition(0);
    }
    piece->Sequence = ++writeCounter_;
    // Sent from this thread under the write lock, so pieces leave in their
    // numbered order; a piece that has to wait for room completes through the port.
    IssueWrite(piece);
    if (!last) piece->Release();
    if (last) return true;
  }
}

void TvxCommUnit::IssueWrite(TvxNetPacket* piece) {
  AddRef();
  piece->Operation = opWriteDone;
  piece->PrepareWrite();
  piece->AddRef();
  // Sends go out strictly in write-sequence order, whichever worker took which piece.
  for (TvxNetPacket* p = writeOrder_.Push(piece); p; p = writeOrder_.Next()) {
    io::SocketPtr socket = Socket();
    int rc = io::kWsaNotSocket;
    bool sentHere = false;
    if (socket) {
      server_->OperationIssued();
      rc = socket->Send(p->WsaBuf.buf, p->WsaBuf.len, p->Overlapped(), &sentHere);
      if (rc != 0 || sentHere) server_->OperationDone();
    }
    if (rc != 0) HandleError(false, p, rc);
    // A piece that went out within the call ends here, as its completion would
    // have ended it: no engine worker is woken only to count it done.
    if (rc != 0 || sentHere) {
      EndWrite();
      Release();
      p->Release();
    }
  }
}

void TvxCommUnit::EndWrite() {
  if (pendingWrites_.fetch_sub(1) == 1 && writeShut_.load()) Shutdown(1);
}

void TvxCommUnit::ReplaceSocket(io::SocketPtr socket) {
  TvxAutoLock guard(lock_);
  io::SocketPtr old;
  {
    std::lock_guard<std::mutex> g(socketMutex_);
    old = std::move(socket_);
    socket_ = socket;
  }
  if (old) old->Close();
  server_->Workers().AssociateSocket(socket, this);
}

// ---- events, one at a time per unit ----

bool TvxCommUnit::BacklogBelow(int64_t divisor) const {
  return backlogMessages_.load() <= kBacklogMessages / divisor &&
         backlogBytes_.load() + unjoinedBytes_.load() <= kBacklogBytes / divisor &&
         unjoinedBytes_.load() <= kUnjoinedBytes / divisor;
}

void TvxCommUnit::IssueDeferredReads() {
  for (int32_t n = deferredReads_.exchange(0); n > 0; --n) Read(nullptr, false);
}

void TvxCommUnit::MessageHandled(int64_t bytes) { MessagesHandled(1, bytes); }

void TvxCommUnit::MessagesHandled(int64_t count, int64_t bytes) {
  if (count == 0) return;
  backlogMessages_.fetch_sub(count);
  backlogBytes_.fetch_sub(bytes);
  if (deferredReads_.load() > 0 && BacklogBelow(2)) IssueDeferredReads();
}

void TvxCommUnit::ReleaseHeldEvents(int32_t count) {
  if (count > 0) refCount_.fetch_sub(count, std::memory_order_acq_rel);
}

namespace {
// The unit whose event batch this thread holds (see BeginEventBatch).
thread_local const TvxCommUnit* t_batchUnit = nullptr;
constexpr int32_t kCreditGroup = 64;
constexpr int64_t kByteCreditGroup = 64 << 10;
}  // namespace

bool TvxCommUnit::InBatchOnThisThread() const { return t_batchUnit == this; }

void TvxCommUnit::AddEventRef() {
  if (!InBatchOnThisThread()) {
    AddRef();
    return;
  }
  if (batch_.RefCredit == 0) {
    refCount_.fetch_add(kCreditGroup, std::memory_order_relaxed);
    batch_.RefCredit = kCreditGroup;
  }
  --batch_.RefCredit;
}

void TvxCommUnit::GiveBackCredit() {
  // The batch runs inside a completion that holds its own reference: this never
  // takes the count to 0.
  if (batch_.RefCredit > 0) refCount_.fetch_sub(batch_.RefCredit, std::memory_order_acq_rel);
  if (batch_.MessageCredit > 0) backlogMessages_.fetch_sub(batch_.MessageCredit);
  if (batch_.ByteCredit > 0) backlogBytes_.fetch_sub(batch_.ByteCredit);
  batch_.RefCredit = 0;
  batch_.MessageCredit = batch_.ByteCredit = 0;
}

bool TvxCommUnit::QueueEvent(const PendingEvent& e) {
  if (!InBatchOnThisThread()) {
    if (e.Event == evReceived) {
      backlogMessages_.fetch_add(1);
      backlogBytes_.fetch_add(e.Bytes);
    }
    std::lock_guard<std::mutex> g(eventMutex_);
    if (eventQueue_.empty() || eventQueue_.back().size() >= kEventGroup) eventQueue_.push_back(NewEventGroup());
    eventQueue_.back().push_back(e);
    if (eventScheduled_) return false;
    eventScheduled_ = true;
    return true;
  }
  if (e.Event == evReceived) {
    // Counted ahead, so the backlog never shows less than is queued.
    if (batch_.MessageCredit == 0) {
      backlogMessages_.fetch_add(kCreditGroup);
      batch_.MessageCredit = kCreditGroup;
    }
    --batch_.MessageCredit;
    if (batch_.ByteCredit < e.Bytes) {
      const int64_t add = std::max(e.Bytes - batch_.ByteCredit, kByteCreditGroup);
      backlogBytes_.fetch_add(add);
      batch_.ByteCredit += add;
    }
    batch_.ByteCredit -= e.Bytes;
  }
  // The events of a batch reach the queue a group at a time: one lock for many, and
  // the group's memory changes hands between the threads once.
  if (batch_.Staged.capacity() == 0) batch_.Staged.reserve(kEventGroup);
  batch_.Staged.push_back(e);
  if (batch_.Staged.size() >= kEventGroup) FlushStagedEvents(false);
  return false;
}

TvxCommUnit::EventGroup TvxCommUnit::NewEventGroup() {
  if (spareGroups_.empty()) {
    EventGroup group;
    group.reserve(kEventGroup);
    return group;
  }
  EventGroup group = std::move(spareGroups_.back());
  spareGroups_.pop_back();
  return group;
}

void TvxCommUnit::FlushStagedEvents(bool last) {
  if (batch_.Staged.empty()) return;
  bool schedule = false;
  {
    std::lock_guard<std::mutex> g(eventMutex_);
    eventQueue_.push_back(std::move(batch_.Staged));
    batch_.Staged = NewEventGroup();
    schedule = !eventScheduled_;
    eventScheduled_ = true;
  }
  // The pool starts on the first group while the rest of the read is being cut; the
  // messages of a small read cut whole may be left to this engine's workers
  // (kHandledHereBytes), the others go to the pool.
  const bool here = last && batch_.Bytes <= kHandledHereBytes;
  if (schedule) events_->ScheduleUnit(this, here, here);
}

void TvxCommUnit::BeginEventBatch() { t_batchUnit = this; }

void TvxCommUnit::EndEventBatch() {
  FlushStagedEvents(true);
  batch_.Bytes = 0;
  t_batchUnit = nullptr;
  GiveBackCredit();
}

bool TvxCommUnit::TakeEvents(std::vector<EventGroup>& groups) {
  std::lock_guard<std::mutex> g(eventMutex_);
  for (EventGroup& group : groups) {
    group.clear();
    if (spareGroups_.size() < kSpareEventGroups) spareGroups_.push_back(std::move(group));
  }
  groups.clear();
  if (eventQueue_.empty()) {
    eventScheduled_ = false;
    return false;
  }
  groups.swap(eventQueue_);
  return true;
}

bool TvxCommUnit::EventsQueuedSinceTake() {
  std::lock_guard<std::mutex> g(eventMutex_);
  if (!eventQueue_.empty()) return true;
  eventScheduled_ = false;
  return false;
}

// ---- TvxCommUnitAllocator ----

TvxCommUnitAllocator::TvxCommUnitAllocator(TvxNetPacketAllocator* packets, TvxLogicThreadPool* events,
                                           TvxSocketServer* server, uint32_t maxFree)
    : packets_(packets), events_(events), server_(server), maxFree_(maxFree) {}

TvxCommUnitAllocator::~TvxCommUnitAllocator() {
  TvxAutoLock guard(lock_);
  if (!inUse_.empty())
    server_->OutputError("TvxCommUnitAllocator::~TvxCommUnitAllocator() - " + std::to_string(inUse_.size()) +
                         " units are still in use and are left to their holders");
  for (TvxCommUnit* u : freeList_) delete u;
  freeList_.clear();
}

TvxCommUnit* TvxCommUnitAllocator::Allocate(io::SocketPtr socket) {
  TvxAutoLock guard(lock_);
  TvxCommUnit* unit;
  if (!freeList_.empty()) {
    unit = freeList_.back();
    freeList_.pop_back();
    unit->Init(socket);
  } else {
    unit = new TvxCommUnit(this, packets_, events_, server_, socket);
  }
  inUse_.push_back(unit);
  server_->Workers().AssociateSocket(socket, unit);
  return unit;
}

void TvxCommUnitAllocator::Free(TvxCommUnit* unit) {
  if (!unit) return;
  TvxAutoLock guard(lock_);
  inUse_.erase(std::remove(inUse_.begin(), inUse_.end(), unit), inUse_.end());
  if (freeList_.size() >= maxFree_) delete unit;
  else freeList_.push_back(unit);
  returned_.notify_all();
}

// Each unit is held while it closes: its "closed" event takes a reference, and
// one taken on a unit whose last holder has let go (and waits for this lock to
// give it back) would have the unit given back twice, once with the event still
// to come. Such a unit is left to that holder, who closes it if it is open.
void TvxCommUnitAllocator::CloseAll() {
  TvxAutoLock guard(lock_);
  std::vector<TvxCommUnit*> units = inUse_;
  for (TvxCommUnit* u : units) {
    if (!u->TryAddRef()) continue;
    u->AbortiveClose();
    u->Release();
  }
}

bool TvxCommUnitAllocator::WaitAllReturned(int64_t ms) {
  std::unique_lock<TvxLock> guard(lock_);
  auto empty = [&] { return inUse_.empty(); };
  if (ms < 0) {
    returned_.wait(guard, empty);
    return true;
  }
  return returned_.wait_for(guard, std::chrono::milliseconds(ms), empty);
}

void TvxCommUnitAllocator::DestroySpares() {
  TvxAutoLock guard(lock_);
  for (TvxCommUnit* u : freeList_) delete u;
  freeList_.clear();
}

size_t TvxCommUnitAllocator::InUseCount() {
  TvxAutoLock guard(lock_);
  return inUse_.size();
}

size_t TvxCommUnitAllocator::FreeCount() {
  TvxAutoLock guard(lock_);
  return freeList_.size();
}
