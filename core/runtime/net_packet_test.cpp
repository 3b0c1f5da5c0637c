/*
 * Tests for the packet pool, the packet body and the order list, written against the header's
 * contracts. Pool tests count spares, small packets and in-use packets after runs of Allocate and
 * Release, and check which packet object comes back from the next Allocate. Packet tests fill a
 * body, then check descriptor lengths, cut pieces, the exact bytes of typed writes and what short
 * reads leave behind. Order-list tests push numbered packets, out of order and from several
 * threads, and check that packets come back in sequence. They also check that every reference is
 * released, so InUseCount ends at 0.
 */
#include "core/runtime/net_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/debug_output.h"

namespace {

// Copies the whole body, whatever its position.
std::string Bytes(TvxNetPacket& packet) { return std::string(packet.Body().View()); }

// Clear first, so the body holds exactly these bytes. The position goes back to 0 so that
// following reads start at the front.
void SetBytes(TvxNetPacket& packet, const std::string& bytes) {
  packet.Clear();
  packet.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  packet.SetPosition(0);
}

// Capacity 64 gives a spare budget of 10 x 64 bytes, which is smaller than one small packet. So
// the 11th and 12th freed packets are destroyed rather than kept in the small list.
TEST(PacketPool, KeepsAtMostMaxFreeSparesAndReusesTheLastFreed) {
  TvxNetPacketAllocator pool(10, 64);
  std::vector<TvxNetPacket*> packets;
  for (int i = 0; i < 12; ++i)
    packets.push_back(pool.Allocate());
  EXPECT_EQ(pool.InUseCount(), 12u);
  for (TvxNetPacket* packet : packets) {
    packet->Write("data", 4);
    packet->Release();
  }
  EXPECT_EQ(pool.InUseCount(), 0u);
  EXPECT_EQ(pool.FreeCount(), 10u);

  // The spares are taken back last-in, first-out, so the last packet kept (index 9) comes back
  // first. Its body was emptied when it was freed.
  TvxNetPacket* again = pool.Allocate();
  EXPECT_EQ(again, packets[9]); // the tenth was the last one kept
  EXPECT_EQ(again->RefCount(), 1);
  EXPECT_EQ(again->GetSize(), 0);
  EXPECT_EQ(again->Owner(), &pool);
  EXPECT_EQ(again->Capacity(), 64u);
  again->Release();
}

TEST(PacketPool, SmallPacketsBeyondTheSparesAreKeptApartWithinTheSparesMemory) {
  // Spares may hold 2 x 64 KiB; a small packet (a body of 8 KiB) takes a bit
  // more than 8 KiB of that, so 15 fit; the last 3 are destroyed.
  TvxNetPacketAllocator pool(2, 64 * 1024);
  std::vector<TvxNetPacket*> packets;
  const std::string body(8192, 'd');
  // All 20 packets are in use before any is released, so Free sees a full spare list only from the
  // third release on.
  for (int i = 0; i < 20; ++i) {
    packets.push_back(pool.Allocate());
    packets.back()->Write(body.data(), static_cast<std::int64_t>(body.size()));
  }
  for (TvxNetPacket* packet : packets)
    packet->Release();
  // Packets 0 and 1 became spares, packets 2 to 16 went to the small list, and packets 17 to 19
  // were destroyed.
  EXPECT_EQ(pool.FreeCount(), 2u);
  EXPECT_EQ(pool.SmallFreeCount(), 15u);

  // A 200-byte request is small, so it takes the small list's last packet rather than a spare.
  TvxNetPacket* small = pool.AllocateFor(200);
  EXPECT_EQ(small, packets[16]); // the small list's last
  EXPECT_EQ(small->GetSize(), 0);
  EXPECT_EQ(small->GetPosition(), 0);
  TvxNetPacket* spare = pool.Allocate();
  EXPECT_EQ(spare, packets[1]); // the spares come first for a plain Allocate
  EXPECT_EQ(spare->RefCount(), 1);
  small->Release();
  spare->Release();
  EXPECT_EQ(pool.InUseCount(), 0u);
}

// Ten spares of a pool with 64 KiB capacity: bodies of 40 KiB are kept while the
// spares hold at most 128 KiB together; the others become spares without memory.
TEST(PacketPool, SparesKeepBodyMemoryUpToTwiceTheCapacity) {
  // The spare budget is 2 x 64 KiB = 128 KiB. With each body's memory at 40 KiB, for example,
  // 131072 / 40960 = 3 spares keep their memory and 7 keep none.
  TvxNetPacketAllocator pool(10, 64 * 1024);
  std::vector<TvxNetPacket*> packets;
  const std::string body(40 * 1024, 'd');
  for (int i = 0; i < 10; ++i) {
    packets.push_back(pool.Allocate());
    packets.back()->Write(body.data(), static_cast<std::int64_t>(body.size()));
  }
  // The body's memory size depends on the stream's growth, so the expectations are derived from it
  // and not from 40 KiB.
  const std::int64_t each = packets[0]->Body().Capacity();
  ASSERT_GE(each, 40 * 1024);
  ASSERT_LE(each, 64 * 1024);
  for (TvxNetPacket* packet : packets)
    packet->Release();
  EXPECT_EQ(pool.FreeCount(), 10u);
  EXPECT_EQ(pool.SpareBodyBytes(), (128 * 1024 / each) * each);
  int withMemory = 0;
  for (TvxNetPacket* packet : packets)
    withMemory += packet->Body().Capacity() > 0 ? 1 : 0;
  EXPECT_EQ(withMemory, 128 * 1024 / each);
  // A read takes the last freed spare whose body already holds it.
  TvxNetPacket* read = pool.AllocateFor(32 * 1024);
  EXPECT_GE(read->Body().Capacity(), 32 * 1024);
  EXPECT_EQ(pool.SpareBodyBytes(), (128 * 1024 / each - 1) * each);
  read->Release();
  EXPECT_EQ(pool.SpareBodyBytes(), (128 * 1024 / each) * each);
}

TEST(PacketPool, ReleasedInGroupsPacketsGoBackToTheirOwnPools) {
  TvxNetPacketAllocator first(4, 64), second(4, 64);
  std::vector<TvxNetPacket*> freed;
  TvxNetPacket* shared = first.Allocate();
  // Count 2, so the first ReleaseInto only drops the count to 1 and collects nothing.
  shared->AddRef();
  shared->ReleaseInto(freed);
  EXPECT_TRUE(freed.empty()); // a reference is still held
  shared->ReleaseInto(freed);
  // The list now mixes packets from two pools. FreeBatch must return each packet to its own Owner.
  second.Allocate()->ReleaseInto(freed);
  first.Allocate()->ReleaseInto(freed);
  ASSERT_EQ(freed.size(), 3u);
  EXPECT_EQ(first.InUseCount(), 2u); // nothing goes back before FreeBatch
  TvxNetPacketAllocator::FreeBatch(freed);
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(first.InUseCount(), 0u);
  EXPECT_EQ(first.FreeCount(), 2u);
  EXPECT_EQ(second.FreeCount(), 1u);
}

TEST(PacketPool, FreeIgnoresAPacketItDidNotHandOut) {
  TvxNetPacketAllocator pool(2, 64), other(2, 64);
  TvxNetPacket* packet = pool.Allocate();
  // The other pool never handed this packet out, so the call changes neither pool. The packet
  // stays in use in its own pool.
  other.Free(packet);
  EXPECT_EQ(pool.InUseCount(), 1u);
  EXPECT_EQ(other.FreeCount(), 0u);
  // Release still returns the packet to its real owner.
  packet->Release();
  EXPECT_EQ(pool.FreeCount(), 1u);
}

TEST(PacketPool, ReleaseReturnsThePacketOnlyAtTheLastReference) {
  TvxNetPacketAllocator pool(10, 64);
  TvxNetPacket* packet = pool.Allocate();
  packet->AddRef();
  packet->Release();
  EXPECT_EQ(pool.InUseCount(), 1u);
  packet->Release();
  EXPECT_EQ(pool.InUseCount(), 0u);
  EXPECT_EQ(pool.FreeCount(), 1u);
}

TEST(PacketPool, OverlappedPointerIsThePacket) {
  TvxNetPacketAllocator pool(1, 64);
  TvxNetPacket* packet = pool.Allocate();
  EXPECT_EQ(TvxNetPacket::FromOverlapped(packet->Overlapped()), packet);
  packet->Release();
}

TEST(PacketPool, DestroyAllFreesPacketsStillInUse) {
  TvxNetPacketAllocator pool(1, 64);
  // The packet is left with count 2 and is never released. DestroyAll destroys it regardless of
  // the count.
  pool.Allocate()->AddRef();
  pool.DestroyAll(); // the sanitizer build sees no leak
  EXPECT_EQ(pool.InUseCount(), 0u);
}

TEST(Packet, PrepareReadOffersAtLeastTheCapacity) {
  TvxNetPacketAllocator pool(1, 64);
  TvxNetPacket* packet = pool.Allocate();
  // The empty body grows to the capacity, 64 bytes.
  packet->PrepareRead();
  EXPECT_EQ(packet->WsaBuf.len, 64u);
  EXPECT_EQ(packet->WsaBuf.buf, packet->Memory());
  SetBytes(*packet, std::string(100, 'x'));
  // A body already larger than the capacity is not shrunk, so the descriptor covers all 100 bytes.
  packet->PrepareRead();
  EXPECT_EQ(packet->WsaBuf.len, 100u);
  packet->PrepareZeroByteRead();
  EXPECT_EQ(packet->WsaBuf.len, 0u);
  SetBytes(*packet, "abc");
  // A write descriptor covers the whole body, here its 3 bytes.
  packet->PrepareWrite();
  EXPECT_EQ(packet->WsaBuf.len, 3u);
  packet->Release();
}

TEST(Packet, CutPieceSplitsOnlyWhatExceedsTheCapacity) {
  TvxNetPacketAllocator pool(4, 8);
  TvxNetPacket* packet = pool.Allocate();
  // Exactly the capacity (8 bytes), so there is nothing to cut.
  SetBytes(*packet, "01234567");
  EXPECT_EQ(packet->CutPiece(), nullptr);
  EXPECT_EQ(Bytes(*packet), "01234567");

  SetBytes(*packet, "012345678");
  // Nine bytes: the piece takes the first 8, and "8" moves to the front of this body.
  TvxNetPacket* piece = packet->CutPiece();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(Bytes(*piece), "01234567");
  EXPECT_EQ(piece->RefCount(), 1);
  EXPECT_EQ(Bytes(*packet), "8");
  EXPECT_EQ(packet->GetPosition(), 0);
  piece->Release();
  packet->Release();
}

TEST(Packet, TypedWritesUseTheCountedLayout) {
  TvxNetPacketAllocator pool(1, 64);
  TvxNetPacket* packet = pool.Allocate();
  // An empty string still writes count 1 and its zero byte, 5 bytes in all.
  packet->WriteString("");
  EXPECT_EQ(Bytes(*packet), std::string("\x01\0\0\0\0", 5));
  packet->Clear();
  packet->WriteInt(-2);
  packet->WriteInt64(0x0102030405060708);
  packet->WriteString("ab");
  TvxEnhanceStream stream;
  stream.WriteBuffer("xyz", 3); // written whole although its position is at the end
  packet->WriteStream(stream);
  // The layout is 4 bytes of int, 8 bytes of int64 (little-endian), 4 + 2 + 1 bytes for "ab", and
  // 8 + 3 bytes for the stream, 30 in total.
  EXPECT_EQ(Bytes(*packet), std::string("\xFE\xFF\xFF\xFF"
                                        "\x08\x07\x06\x05\x04\x03\x02\x01"
                                        "\x03\0\0\0ab\0"
                                        "\x03\0\0\0\0\0\0\0xyz",
                                        30));

  packet->SetPosition(0);
  std::int32_t i = 0;
  std::int64_t l = 0;
  std::string s;
  TvxEnhanceStream target;
  packet->ReadInt(i);
  packet->ReadInt64(l);
  packet->ReadString(s);
  packet->ReadStream(target);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(l, 0x0102030405060708);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(std::string(target.View()), "xyz");
  EXPECT_EQ(target.Position(), 0);
  EXPECT_EQ(packet->Remaining(), 0);
  packet->Release();
}

// One input to ReadString, with the text and position it should leave.
struct ShortReadCase {
  const char* name;
  std::string bytes;
  std::string text;          // ReadString's result
  std::int64_t consumed;     // bytes ReadString consumed
};

class PacketShortReads : public ::testing::TestWithParam<ShortReadCase> {};

TEST_P(PacketShortReads, ReadStringNeverFails) {
  TvxNetPacketAllocator pool(1, 64);
  TvxNetPacket* packet = pool.Allocate();
  SetBytes(*packet, GetParam().bytes);
  // Starts as "old" to show that the failing cases overwrite the target with "".
  std::string text = "old";
  packet->ReadString(text);
  EXPECT_EQ(text, GetParam().text);
  EXPECT_EQ(packet->GetPosition(), GetParam().consumed);
  packet->Release();
}

// Count 0 or negative gives "" with only the 4 count bytes consumed. Count 9 needs 9 bytes but
// only 3 follow, so again "" with 4 consumed. Three bytes cannot hold a count, so nothing is
// consumed. Count 3 reads "ab" (count - 1 bytes) and consumes all 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketShortReads,
    ::testing::Values(ShortReadCase{"CountZero", std::string("\0\0\0\0abc", 7), "", 4},
                      ShortReadCase{"CountNegative", std::string("\xFF\xFF\xFF\xFF" "abc", 7), "", 4},
                      ShortReadCase{"CountPastEnd", std::string("\x09\0\0\0abc", 7), "", 4},
                      ShortReadCase{"ThreeBytes", std::string("\x01\0\0", 3), "", 0},
                      ShortReadCase{"Exact", std::string("\x03\0\0\0ab\0", 7), "ab", 7}),
    [](const ::testing::TestParamInfo<ShortReadCase>& info) { return std::string(info.param.name); });

TEST(Packet, ShortInt64LeavesTheTargetAndReadStreamEmptiesIt) {
  TvxNetPacketAllocator pool(1, 64);
  TvxNetPacket* packet = pool.Allocate();
  // Seven bytes: too few for an int64, and too few for ReadStream's 8-byte size field.
  SetBytes(*packet, "1234567");
  std::int64_t value = 42;
  packet->ReadInt64(value);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(packet->GetPosition(), 0);
  TvxEnhanceStream target;
  target.WriteBuffer("old", 3);
  // The target is emptied even though the size field is short, and the packet's position does not
  // move.
  packet->ReadStream(target);
  EXPECT_EQ(target.Size(), 0);
  EXPECT_EQ(packet->GetPosition(), 0);
  packet->Release();
}

class OrderListTest : public ::testing::Test {
protected:
  TvxNetPacket* Numbered(std::uint32_t sequence) {
    TvxNetPacket* packet = pool.Allocate();
    packet->Sequence = sequence;
    return packet;
  }
  // Gives 0 for null, so a missing packet fails the comparison instead of being dereferenced.
  static std::uint32_t SequenceOf(TvxNetPacket* packet) { return packet ? packet->Sequence : 0; }

  // Sixteen spares of 64 bytes, shared by the fixture's tests and the test's threads.
  TvxNetPacketAllocator pool{16, 64};
};

TEST_F(OrderListTest, HandsOutInSequenceOrder) {
  TvxNetPacketOrderList list;
  // Expected is 1, so 2 and 3 wait, and 1 is returned at once.
  EXPECT_EQ(list.Push(Numbered(2)), nullptr);
  EXPECT_EQ(list.Push(Numbered(3)), nullptr);
  TvxNetPacket* one = list.Push(Numbered(1));
  EXPECT_EQ(SequenceOf(one), 1u);
  TvxNetPacket* two = list.Next();
  EXPECT_EQ(SequenceOf(two), 2u);
  TvxNetPacket* three = list.Next();
  EXPECT_EQ(SequenceOf(three), 3u);
  // Nothing is waiting after 3, so Next returns null, having already moved Expected on to 4.
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Expected(), 4);
  for (TvxNetPacket* packet : {one, two, three})
    packet->Release();
  EXPECT_EQ(pool.InUseCount(), 0u);
}

TEST_F(OrderListTest, ClearStartsAgainAtOneAndReleasesWaitingPackets) {
  TvxNetPacketOrderList list;
  TvxNetPacket* one = list.Push(Numbered(1));
  EXPECT_EQ(SequenceOf(one), 1u);
  one->Release();
  // Packet 5 waits while Expected is 2.
  EXPECT_EQ(list.Push(Numbered(5)), nullptr);
  // Clear releases packet 5. Packet 1 was released above, so nothing is left in use.
  list.Clear();
  EXPECT_EQ(list.Expected(), 1);
  EXPECT_EQ(pool.InUseCount(), 0u);
  EXPECT_EQ(list.Push(Numbered(2)), nullptr);
  TvxNetPacket* again = list.Push(Numbered(1));
  EXPECT_EQ(SequenceOf(again), 1u);
  again->Release();
  TvxNetPacket* two = list.Next();
  EXPECT_EQ(SequenceOf(two), 2u);
  two->Release();
}

TEST_F(OrderListTest, DuplicateIsLoggedAndReleased) {
  sys::ScopedDebugCapture capture;
  {
    TvxNetPacketOrderList list;
    EXPECT_EQ(list.Push(Numbered(3)), nullptr);
    // The second packet numbered 3 is released at once, so one packet stays waiting and one in
    // use.
    EXPECT_EQ(list.Push(Numbered(3)), nullptr);
    EXPECT_EQ(list.ParkedCount(), 1u);
    EXPECT_EQ(pool.InUseCount(), 1u);
  }
  EXPECT_TRUE(capture.Contains("UNEXPECTED, element already in map!"));
  EXPECT_EQ(pool.InUseCount(), 0u);
}

// A waiting number that sorts before the expected one (as the numbers do
// after they wrap past 2^31) must not hold back the expected packet.
TEST_F(OrderListTest, NumberSortedFirstDoesNotHoldBackTheExpectedOne) {
  TvxNetPacketOrderList list;
  TvxNetPacket* one = list.Push(Numbered(1));
  ASSERT_EQ(SequenceOf(one), 1u);
  one->Release();
  // Expected becomes 2 even though no packet numbered 2 is there yet.
  EXPECT_EQ(list.Next(), nullptr);
  // As int32 this is the smallest key, so it sits first in the map, ahead of 3.
  EXPECT_EQ(list.Push(Numbered(0x80000000u)), nullptr); // int32 minimum: sorts first
  EXPECT_EQ(list.Push(Numbered(3)), nullptr);
  TvxNetPacket* two = list.Push(Numbered(2));
  ASSERT_EQ(SequenceOf(two), 2u);
  two->Release();
  TvxNetPacket* three = list.Next();
  ASSERT_EQ(SequenceOf(three), 3u);
  three->Release();
  // The packet with the high bit set is still waiting, and Clear releases it.
  EXPECT_EQ(list.ParkedCount(), 1u);
  list.Clear();
  EXPECT_EQ(pool.InUseCount(), 0u);
}

TEST_F(OrderListTest, PacketsPushedFromManyThreadsAreHandledOnceInOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  // The numbers 1 to 2000 are shuffled with a fixed seed so that every run pushes them in the same
  // order.
  std::vector<std::uint32_t> numbers(kThreads * kPerThread);
  for (std::size_t i = 0; i < numbers.size(); ++i)
    numbers[i] = static_cast<std::uint32_t>(i + 1);
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));

  TvxNetPacketOrderList list;
  std::mutex handled_mutex;
  std::vector<std::uint32_t> handled;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        TvxNetPacket* packet = pool.Allocate();
        packet->Sequence = numbers[static_cast<std::size_t>(t * kPerThread + i)];
        // Every thread drains the list after each Push, so any thread may handle any packet.
        for (TvxNetPacket* p = list.Push(packet); p; p = list.Next()) {
          {
            // Guards the record shared by the threads. The handled order must still come out
            // exactly 1 to 2000.
            std::lock_guard<std::mutex> guard(handled_mutex);
            handled.push_back(p->Sequence);
          }
          p->Release();
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // The count and the order checked together show that each number was handled once, with no gap.
  ASSERT_EQ(handled.size(), numbers.size());
  for (std::size_t i = 0; i < handled.size(); ++i)
    ASSERT_EQ(handled[i], i + 1);
  EXPECT_EQ(pool.InUseCount(), 0u);
}

} // namespace
