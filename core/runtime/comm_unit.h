// TvxCommUnit: one TCP connection of the socket engine, with the framing that cuts
// messages out of its received bytes; TvxCommUnitAllocator: the pool of units of one
// engine; TvxFrameAssembler: the framing itself, usable without a socket.
//
// Framing. A message is the packet form of TXmlStream: "<vxerp_msg " (11 bytes), six
// int32-counted texts, two int64-sized streams and "</vxerp_msg>" (12 bytes). The
// receiver reads that structure and requires the tail where the lengths put it, so
// bytes inside a text or stream (the 12 tail bytes among them) never end a message
// early. Bytes in front of "<vxerp_msg " are skipped. A tail that is not where it must
// be, or a message longer than the maximum (default 256 MiB), is a protocol error: the
// connection is closed and the error written to the debug output.
//
// References. Every holder of a unit (its owner, a posted operation, an issued
// receive or send, a connection event in the logic pool) holds one reference and
// gives it back with one Release; the last Release of an open unit closes it
// abortively first, and a closed unit without references goes back to its allocator.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/runtime/lock_mgr.h"
#include "core/runtime/net_packet.h"
#include "platform/io/socket.h"

class TXmlStream;
class TvxSocketServer;
class TvxLogicThreadPool;
class TvxCommUnitAllocator;

constexpr uint64_t kDefaultMaxMessageSize = 256ull << 20;

// Connection events, as handed to the logic pool.
enum TvxConnectionEvent : uint32_t {
  evConnected = 0,
  evClosed = 1,
  evReadShutdown = 2,
  evReceived = 3,
};

// Where one message lies in a run of bytes, by the packet form's structure.
enum class TvxFrameStatus { NeedMore, Complete, BadTail, TooLarge };

// Looks at the bytes that begin with "<vxerp_msg " (data[0] is '<'). On Complete,
// length is the whole message, tail included; on NeedMore, how far the bytes must
// reach before the next field can be read (at most the whole message).
TvxFrameStatus ParseFrame(const char* data, size_t size, uint64_t maxMessage, uint64_t& length);

// Offset of the first "<vxerp_msg " at or after from, or of a beginning of it that the
// bytes end in, or size when neither.
size_t FindFrameHead(const char* data, size_t size, size_t from);

// A message that the framing has found: Length bytes at Offset of Packet, holding
// one reference on Packet. When the message ends the packet's bytes (Whole), the
// packet itself carries it on, positioned at Offset. Otherwise the bytes are copied
// out into a packet of their own by the thread that hands the message to its handler:
// the copy is made where the message is read next, and the receive buffer is only
// read by it.
struct TvxMessageSlice {
  TvxNetPacket* Packet = nullptr;
  int64_t Offset = 0;
  int64_t Length = 0;
  bool Whole = false;
};

// Copies the slice's bytes into target, which then holds just them, positioned at 0.
void CopyMessage(const TvxMessageSlice& slice, TvxNetPacket* target);

// The slice's message in a packet of its own (Whole: the packet itself), positioned at
// its first byte and holding the slice's reference; a copy takes its packet from the
// pool that made the slice's packet and gives the slice's reference back.
TvxNetPacket* TakeMessagePacket(const TvxMessageSlice& slice);

// The received bytes of one connection not yet cut into messages. Completed reads
// are appended in stream order; Extract hands out each complete message as a slice
// of the read that holds it. A message that ends the bytes of a read is handed out
// as that read's packet itself; the others as parts of it, copied out later (see
// TvxMessageSlice). A message that begins in one read and ends in a later one is
// completed by joining only its own bytes to the earlier read (or to a copy of its
// beginning, when messages were already cut from the earlier read), and the later
// read is taken up where that message stops: the bytes of a read are never copied
// whole to join them, and bytes that a slice may still refer to are never moved.
class TvxFrameAssembler {
public:
  using Deliver = std::function<void(const TvxMessageSlice&)>;

  explicit TvxFrameAssembler(TvxNetPacketAllocator* packets, uint64_t maxMessage = kDefaultMaxMessageSize)
      : packets_(packets), maxMessage_(maxMessage) {}
  ~TvxFrameAssembler() { Reset(); }
  TvxFrameAssembler(const TvxFrameAssembler&) = delete;
  TvxFrameAssembler& operator=(const TvxFrameAssembler&) = delete;

  void SetMaxMessageSize(uint64_t maxMessage) { maxMessage_ = maxMessage; }
  uint64_t MaxMessageSize() const { return maxMessage_; }
  // Takes over the packet's reference; its size is the number of bytes received.
  void Append(TvxNetPacket* packet);
  // Hands every complete message to deliver, which takes over the slice's reference.
  // False on a protocol error (why says which); the bytes are then dropped.
  bool Extract(const Deliver& deliver, std::string* why);
  // Drops the bytes held.
  void Reset();
  // Bytes held that are not yet part of a delivered message.
  int64_t Buffered() const;

private:
  // Cuts the complete messages out of partial_; what stays is at most the beginning
  // of one message.
  bool ExtractFromPartial(const Deliver& deliver, std::string* why);
  void DeliverCut(const Deliver& deliver, int64_t offset, int64_t length);
  // Joins to partial_ the bytes of next that the message begun in it needs (all of
  // next when it needs more); the number of bytes taken.
  int64_t JoinBegunMessage(TvxNetPacket* next);
  // How far partial_ must reach before the framing can decide on the message begun
  // in it; 0 when it can decide now or nothing is begun.
  int64_t BytesWanted() const;
  void ReturnCredit();
  void DropPartial();

  TvxNetPacketAllocator* packets_;
  uint64_t maxMessage_;
  TvxNetPacket* partial_ = nullptr;
  int64_t consumed_ = 0;  // bytes of partial_ already delivered or skipped
  // References on partial_ taken ahead for the slices cut from it, so that cutting
  // a run of messages does not update the count that their readers update too.
  int32_t credit_ = 0;
  std::vector<TvxNetPacket*> queued_;  // appended reads not yet looked at, in order
};

// A connection event waiting for the logic pool.
struct TvxCommUnitEvent {
  uint32_t Event;
  // The packet that holds a received message, positioned at it; or, for a message
  // still to be copied out (Offset >= 0), the packet it lies in. One reference.
  TvxNetPacket* Packet;
  int64_t Offset;  // see Packet; -1 when Packet holds the message itself
  int64_t Length;  // of a message still to be copied out
  int64_t Bytes;   // of a received message: the memory it holds on to, for the backlog
};

class TvxCommUnit {
public:
  TvxCommUnit(const TvxCommUnit&) = delete;
  TvxCommUnit& operator=(const TvxCommUnit&) = delete;
  virtual ~TvxCommUnit();

  void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
  // A reference, unless the count has reached nought: the unit is then being
  // given back (or closed) by its last holder.
  bool TryAddRef() {
    for (int32_t n = refCount_.load(); n > 0;)
      if (refCount_.compare_exchange_weak(n, n + 1)) return true;
    return false;
  }
  void Release();
  int32_t RefCount() const { return refCount_.load(); }
  bool IsOpen();

  // Closing. Failures of the system calls only reach the debug output.
  void AbortiveClose();
  void Close();
  // how: 0 receive, 1 send, 2 both. The send side waits for writes still pending.
  void Shutdown(int how);
  // Once: shuts the receive side and posts "read side shut" (not after "closed").
  void ReadShutdown();

  // Issues a receive (on the calling thread; it completes through the engine's
  // port like every receive). Raises TvxException("TvxCommUnit::Read()", "TvxCommUnit is closed")
  // on a closed unit when raise is set, else returns false.
  bool Read(TvxNetPacket* packet = nullptr, bool raise = true);
  bool ZeroByteRead(TvxNetPacket* packet = nullptr, bool raise = true);
  // Writes the message's packet form.
  bool WriteMessage(const TXmlStream& message, bool raise = true);
  // Sends the packet's bytes (positioned at its start; the caller keeps its
  // reference) in pieces of at most the pool's capacity. All pieces of one message are
  // numbered and sent under the unit's write lock, so messages written by several
  // threads never interleave.
  bool Write(TvxNetPacket* packet, bool raise = true);

  TvxSocketServer* Server() const { return server_; }
  io::SocketPtr Socket();
  // 0 after each Init; the owner's tag (1 main connection, 2 file connection).
  std::atomic<uint8_t> Kind{0};

  // ---- engine steps, run by the engine's workers ----
  void IssueRead(TvxNetPacket* packet);
  void OnRead(TvxNetPacket* packet);
  void IssueZeroByteRead(TvxNetPacket* packet);
  void OnZeroByteRead(TvxNetPacket* packet);
  void IssueWrite(TvxNetPacket* piece);
  void EndWrite();
  void HandleError(bool isRead, TvxNetPacket* packet, int code);
  // Before the first connect only: a fresh socket in place of one whose connect failed.
  void ReplaceSocket(io::SocketPtr socket);

  // ---- connection events in arrival order, one at a time (used by the logic pool) ----
  using PendingEvent = TvxCommUnitEvent;
  // Queues an event (its references already taken); true when the unit must be
  // scheduled on the pool because no worker is handling its events now.
  bool QueueEvent(const PendingEvent& e);
  // Between these two, the events this thread queues (the messages cut out of one
  // read) reach the queue in groups, and the unit's counters are updated in groups.
  void BeginEventBatch();
  void EndEventBatch();
  // Queued events travel in groups of at most kEventGroup.
  using EventGroup = std::vector<PendingEvent>;
  static constexpr size_t kEventGroup = 256;
  // Moves every queued group, oldest first, into groups and returns true; when none
  // is queued the unit is no longer scheduled and the result is false. The groups
  // passed in (those of the previous call) are emptied and kept for reuse first.
  bool TakeEvents(std::vector<EventGroup>& groups);
  // For a handler that takes once only: true, the unit staying scheduled, when events
  // were queued meanwhile (the caller hands the unit on); otherwise the unit is no
  // longer scheduled.
  bool EventsQueuedSinceTake();
  // A received message has been handled (or dropped): when the messages waiting for
  // the pool have fallen below the low mark, the receives held back are issued.
  void MessageHandled(int64_t bytes);
  // The same for several messages at once, and the references of events that are not
  // the last ones a worker holds (so the count never reaches 0 here): a worker
  // accounts for a group of events with one update of the counters the engine's
  // thread updates too, instead of one per message.
  void MessagesHandled(int64_t count, int64_t bytes);
  void ReleaseHeldEvents(int32_t count);
  // The reference an event takes on its unit (see QueueEvent).
  void AddEventRef();

  // Flow control: while more than this many messages (or bytes) of a connection wait
  // for the logic pool, its completed reads issue no new receive; reading resumes when
  // the pool has worked the backlog down to half. A fast peer thus cannot make the
  // process hold unbounded memory. A waiting message counts the memory it keeps: its
  // own length when it is still to be copied out of its read, the whole receive
  // buffer when it travels in it. Reads that complete while an earlier one is late
  // are what piles up most.
  static constexpr int64_t kBacklogMessages = 1024;
  static constexpr int64_t kBacklogBytes = 64ll << 20;
  // Received bytes not yet joined into the stream (reads that completed ahead of an
  // earlier one) count too, up to this many (one read of ReadSize).
  static constexpr int64_t kUnjoinedBytes = 1ll << 20;
  // The messages of a read of at most this many bytes may be handled by the engine
  // worker that cut them (TvxLogicThreadPool::Here): a reply is handled without
  // waking a pool worker, while a stream of large reads keeps the engine's workers
  // on the receives and the pool on the messages, in parallel.
  static constexpr int64_t kHandledHereBytes = 64 << 10;

private:
  friend class TvxCommUnitAllocator;
  friend struct TvxCommUnitTestAccess;  // tests complete reads of their own numbering
  TvxCommUnit(TvxCommUnitAllocator* allocator, TvxNetPacketAllocator* packets, TvxLogicThreadPool* events,
              TvxSocketServer* server, io::SocketPtr socket);
  void Init(io::SocketPtr socket);
  void Reset();
  void InternalClose();
  bool BeginWrite();
  void WriteShutNow();
  void DeliverMessage(const TvxMessageSlice& message);
  void IssueNextRead();  // on an engine worker

  TvxSocketServer* server_;
  TvxCommUnitAllocator* allocator_;
  TvxNetPacketAllocator* packets_;
  TvxLogicThreadPool* events_;

  TvxLock lock_;  // init, reset, closing, the joining and framing of OnRead
  std::mutex socketMutex_;     // guards socket_ alone
  std::mutex readIssueMutex_;  // numbering and issuing of receives
  io::SocketPtr socket_;
  std::atomic<bool> open_{false};  // socket_ is set (read without a lock)
  std::atomic<bool> writeShut_{false};
  std::atomic<int32_t> readShutDone_{0};
  std::atomic<int32_t> pendingWrites_{0};
  std::atomic<uint32_t> writeCounter_{0};
  std::atomic<uint32_t> readCounter_{0};
  std::atomic<int32_t> refCount_{0};
  std::mutex writeMutex_;  // one message's pieces at a time
  TvxNetPacketOrderList writeOrder_;
  TvxNetPacketOrderList readOrder_;
  TvxFrameAssembler frames_;

  // Shared with the logic pool's workers.
  alignas(64) std::mutex eventMutex_;
  std::vector<EventGroup> eventQueue_;
  // Emptied groups kept for reuse, so a steady stream of messages allocates none.
  std::vector<EventGroup> spareGroups_;
  static constexpr size_t kSpareEventGroups = 64;
  bool eventScheduled_ = false;
  std::atomic<int64_t> backlogMessages_{0};
  std::atomic<int64_t> backlogBytes_{0};
  std::atomic<int32_t> deferredReads_{0};
  std::atomic<int64_t> unjoinedBytes_{0};
  // Inside an event batch, only the thread that holds it touches these: the events
  // not yet in eventQueue_, and references and backlog counts taken ahead in groups,
  // so that the messages of one read do not each update counters that the worker
  // handling them updates too. What is left is given back at the end of the batch.
  // On cache lines of their own: they change with every message, while the workers
  // use the members above.
  struct alignas(64) BatchState {
    EventGroup Staged;
    int32_t RefCredit = 0;
    int64_t MessageCredit = 0;
    int64_t ByteCredit = 0;
    int64_t Bytes = 0;  // received bytes joined in this batch
  };
  BatchState batch_;
  bool InBatchOnThisThread() const;
  EventGroup NewEventGroup();  // under eventMutex_
  void FlushStagedEvents(bool last);  // last: the batch ends
  void GiveBackCredit();
  bool BacklogBelow(int64_t divisor) const;
  void IssueDeferredReads();
};

class TvxCommUnitAllocator {
public:
  TvxCommUnitAllocator(TvxNetPacketAllocator* packets, TvxLogicThreadPool* events, TvxSocketServer* server,
                       uint32_t maxFree);
  TvxCommUnitAllocator(const TvxCommUnitAllocator&) = delete;
  TvxCommUnitAllocator& operator=(const TvxCommUnitAllocator&) = delete;
  // Destroys the spare units. Units still handed out are not freed under their
  // holders: they are reported and left.
  virtual ~TvxCommUnitAllocator();

  // A unit for the socket holding one reference (the caller's), its socket tied to
  // the engine's completion port.
  TvxCommUnit* Allocate(io::SocketPtr socket);
  // Called by the unit's last Release.
  void Free(TvxCommUnit* unit);
  // Closes every unit handed out, abortively.
  void CloseAll();
  // Waits until every unit handed out has come back; false when ms ran out.
  bool WaitAllReturned(int64_t ms);
  void DestroySpares();

  size_t InUseCount();
  size_t FreeCount();
  uint64_t MaxMessageSize = kDefaultMaxMessageSize;

private:
  TvxNetPacketAllocator* packets_;
  TvxLogicThreadPool* events_;
  TvxSocketServer* server_;
  uint32_t maxFree_;
  TvxLock lock_;
  std::condition_variable_any returned_;
  std::vector<TvxCommUnit*> freeList_;
  std::vector<TvxCommUnit*> inUse_;
};
