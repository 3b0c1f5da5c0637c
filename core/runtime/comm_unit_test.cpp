// Framing of a connection's byte stream, read by read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/comm_unit.h"
#include "core/runtime/engine_test_support.h"
#include "core/runtime/net_packet.h"
#include "core/runtime/xml_stream.h"

using enginetest::Packet;

namespace {

// One message as a test saw it after TakeMessagePacket: its bytes from the packet's position on,
// that position, and whether it came in the latest read's own packet.
struct Delivered {
  std::string Bytes;   // from the position to the end
  int64_t Position;
  bool IsReadPacket;   // the receive buffer itself, not a copy
};

class CommFraming : public ::testing::Test {
protected:
  // Each test gets a fresh pool and assembler. The destructor drops the held bytes and then
  // requires the pool to have every packet back, so any reference left by Append, a slice or a
  // copy fails the test.
  CommFraming() : packets_(10, 4 << 20), frames_(&packets_) {}
  ~CommFraming() override {
    frames_.Reset();
    EXPECT_EQ(packets_.InUseCount(), 0u);
  }

  // Builds a completed read. Its size is the number of bytes written, which is what Append takes
  // as the number of bytes received.
  TvxNetPacket* Read(std::string_view bytes) {
    TvxNetPacket* p = packets_.Allocate();
    p->SetSize(0);
    p->SetPosition(0);
    p->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    return p;
  }
  // Feeds each chunk as one completed read; false when a protocol error closed the stream.
  // With copyLater, the messages are only copied out of their reads once every chunk
  // has been fed (as a busy logic pool does).
  bool Feed(const std::vector<std::string>& chunks, bool copyLater = false) {
    std::vector<TvxMessageSlice> slices;
    bool ok = true;
    for (const std::string& c : chunks) {
      TvxNetPacket* p = Read(c);
      // Only the newest read is remembered, so Record can tell a message carried on in that
      // receive buffer from a copy.
      lastRead_ = p;
      frames_.Append(p);
      ok = frames_.Extract(
          [&](const TvxMessageSlice& slice) {
            // The deliver callback owns the slice's reference. Record gives it back through
            // TakeMessagePacket and Release. With copyLater the slices and their references wait
            // until every chunk is fed, so bytes a slice still points into must survive later
            // Appends.
            if (copyLater) slices.push_back(slice);
            else Record(slice);
          },
          &why_);
      if (!ok) break;
    }
    // Slices gathered before a protocol error are still recorded and released, so the pool check
    // in the destructor holds.
    for (const TvxMessageSlice& slice : slices) Record(slice);
    return ok;
  }
  void Record(const TvxMessageSlice& slice) {
    TvxNetPacket* m = TakeMessagePacket(slice);
    int64_t pos = m->GetPosition();
    // A Whole message comes in its read's packet positioned at its offset, so the bytes run from
    // the position to the end. A copy starts at 0.
    out_.push_back({std::string(m->Memory() + pos, static_cast<size_t>(m->GetSize() - pos)), pos, m == lastRead_});
    m->Release();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> m;
    for (const auto& d : out_) m.push_back(d.Bytes);
    return m;
  }

  TvxNetPacketAllocator packets_;
  TvxFrameAssembler frames_;
  std::vector<Delivered> out_;
  std::string why_;
  TvxNetPacket* lastRead_ = nullptr;
};

TEST_F(CommFraming, StreamSplitAtEveryBytePositionGivesTheSameMessages) {
  const std::string m1 = Packet("300303", "master"), m2 = Packet("600101");
  const std::string stream = "zz" + m1 + m2;
  // Splitting at every k from 1 to size-1 puts the cut inside the stray "zz", the head, the length
  // fields, the texts and the tail of both messages.
  for (size_t k = 1; k < stream.size(); ++k) {
    out_.clear();
    ASSERT_TRUE(Feed({stream.substr(0, k), stream.substr(k)})) << k;
    EXPECT_EQ(Messages(), (std::vector<std::string>{m1, m2})) << "split at " << k;
  }
  EXPECT_EQ(frames_.Buffered(), 0);
}

TEST_F(CommFraming, MessagesCopiedOutLateStillHoldTheirBytes) {
  // The bytes a message lies in are never moved while it waits to be copied out,
  // wherever the later reads cut the stream.
  const std::string m1 = Packet("300303", "master"), m2 = Packet("600101", std::string(90, 'x')),
                    m3 = Packet("103102", "", "detail");
  const std::string stream = m1 + "zz" + m2 + m3;
  // The steps of 7 and 5 sample pairs of cut points rather than all of them, so the loop stays
  // quick.
  for (size_t a = 1; a < stream.size(); a += 7)
    for (size_t b = a + 1; b < stream.size(); b += 5) {
      out_.clear();
      ASSERT_TRUE(Feed({stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}, true));
      EXPECT_EQ(Messages(), (std::vector<std::string>{m1, m2, m3})) << "reads end at " << a << ", " << b;
    }
  EXPECT_EQ(frames_.Buffered(), 0);
}

TEST_F(CommFraming, AMessageOverTwoReadsTakesOnlyItsOwnBytesFromTheSecond) {
  const std::string m1 = Packet("103102", "one"), m2 = Packet("103102", std::string(500, 't')),
                    m3 = Packet("103102", "three");
  const std::string rest = m2.substr(100);
  // The first read holds m1 and the first 100 bytes of m2. The second holds the remaining bytes of
  // m2 and then all of m3.
  ASSERT_TRUE(Feed({m1 + m2.substr(0, 100), rest + m3}));
  ASSERT_EQ(Messages(), (std::vector<std::string>{m1, m2, m3}));
  // The second read carries the message that ends it, behind the bytes m2 took.
  EXPECT_FALSE(out_[1].IsReadPacket);
  EXPECT_TRUE(out_[2].IsReadPacket);
  // m3 starts in the second read right where m2's bytes stop, so its position equals rest.size().
  EXPECT_EQ(out_[2].Position, static_cast<int64_t>(rest.size()));
}

TEST_F(CommFraming, OneByteReadsGiveTheSameMessages) {
  const std::string m = Packet("500104", std::string(300, '\x01'), "d");
  std::vector<std::string> drip;
  // One-byte reads make the framing return NeedMore before every field and every byte of both
  // messages.
  for (char c : m + m) drip.emplace_back(1, c);
  ASSERT_TRUE(Feed(drip));
  EXPECT_EQ(Messages(), (std::vector<std::string>{m, m}));
}

TEST_F(CommFraming, ManyMessagesInOneReadAreCopiedOutExceptTheOneThatEndsIt) {
  std::string read;
  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {
    // Message i has a text of i bytes, so every message has its own length and offset.
    expected.push_back(Packet(std::to_string(100000 + i), std::string(i, 'm')));
    read += expected.back();
  }
  ASSERT_TRUE(Feed({read}));
  ASSERT_EQ(Messages(), expected);
  for (int i = 0; i < 99; ++i) EXPECT_FALSE(out_[i].IsReadPacket);
  EXPECT_TRUE(out_[99].IsReadPacket);
  // Only the last message ends the read's bytes. It alone travels in the read itself, at the
  // read's size less its own length.
  EXPECT_EQ(out_[99].Position, static_cast<int64_t>(read.size() - expected[99].size()));
}

TEST_F(CommFraming, StrayBytesBeforeAMessageAreSkipped) {
  const std::string m = Packet("103102");
  // Ending the read: handed on in the read buffer, positioned behind the stray bytes.
  ASSERT_TRUE(Feed({"abc" + m}));
  ASSERT_EQ(out_.size(), 1u);
  EXPECT_EQ(out_[0].Bytes, m);
  EXPECT_EQ(out_[0].Position, 3);
  EXPECT_TRUE(out_[0].IsReadPacket);
  // Followed by more bytes: a copy that starts at "<"; what may begin the next
  // message waits, other bytes are dropped.
  out_.clear();
  ASSERT_TRUE(Feed({"abc" + m + "x<vx"}));
  ASSERT_EQ(out_.size(), 1u);
  EXPECT_EQ(out_[0].Position, 0);
  EXPECT_FALSE(out_[0].IsReadPacket);
  // "<vx" could begin a head and is kept, giving 3 buffered bytes. The "x" in front of it can
  // begin nothing and is dropped.
  EXPECT_EQ(frames_.Buffered(), 3);
}

TEST_F(CommFraming, TailBytesInsideTextsAndStreamsDoNotEndTheMessage) {
  const std::string forged = "</vxerp_msg><vxerp_msg ";
  // The forged tail and head sit in a text, in a stream and inside quoted markup. Only the
  // declared lengths decide where the message ends.
  const std::string m = Packet("600201", "rows" + forged + "more", forged, "<vxerp_value text='" + forged + "'/>\r\n");
  ASSERT_TRUE(Feed({m.substr(0, 40), m.substr(40)}));
  EXPECT_EQ(Messages(), (std::vector<std::string>{m}));
}

TEST_F(CommFraming, FalseStartsAreAbandonedAndTheRealHeadIsFound) {
  const std::string m = Packet("300304");
  // "<vxerp_msx" is no head. "<vxerp_msg" lacks the space, so it waits as a possible beginning
  // until the next read's "<" rules it out.
  ASSERT_TRUE(Feed({"<vxerp_msx", "<vxerp_msg", m}));  // "<vxerp_msg" then a real head
  EXPECT_EQ(Messages(), (std::vector<std::string>{m}));
}

TEST_F(CommFraming, TheClosingByteAloneCompletesTheMessage) {
  const std::string m = Packet("300304");
  // All but the last byte gives NeedMore and no message. The lone ">" of the next read completes
  // it.
  ASSERT_TRUE(Feed({m.substr(0, m.size() - 1)}));
  EXPECT_TRUE(out_.empty());
  ASSERT_TRUE(Feed({">"}));
  EXPECT_EQ(Messages(), (std::vector<std::string>{m}));
}

TEST_F(CommFraming, ATailOutOfPlaceIsAProtocolError) {
  std::string m = Packet("300304", "abc");
  // The message keeps its length, but its last byte no longer matches, so the tail is not where
  // the lengths put it.
  m[m.size() - 1] = ']';
  EXPECT_FALSE(Feed({m}));
  EXPECT_NE(why_.find("</vxerp_msg>"), std::string::npos);
  EXPECT_TRUE(out_.empty());
  // After the error the bytes are dropped, and none stays buffered.
  EXPECT_EQ(frames_.Buffered(), 0);
}

TEST_F(CommFraming, AMessageAboveTheMaximumIsRefusedFromItsDeclaredLength) {
  frames_.SetMaxMessageSize(1000);
  const std::string big = Packet("500104", std::string(2000, 'x'));
  // The first 200 bytes reach past the declared stream length, so the refusal comes before the
  // body arrives. The reason quotes the limit.
  EXPECT_FALSE(Feed({big.substr(0, 200)}));  // refused before the bytes arrive
  EXPECT_NE(why_.find("1000"), std::string::npos);
  const std::string fits = Packet("500104", std::string(800, 'x'));
  // The refused bytes were dropped, so a fitting message fed next starts clean.
  EXPECT_TRUE(Feed({fits}));
  EXPECT_EQ(Messages(), (std::vector<std::string>{fits}));
}

TEST_F(CommFraming, DeliveredMessagesLoadAsTheEnvelopeThatWasWritten) {
  TXmlStream sent;
  sent.Operate = "103102";
  sent.ClientId = "77,3";
  sent.SetValue("status", "s");
  // The master stream holds NUL bytes and a full tail, which the framing must carry through
  // unchanged.
  const std::string master = std::string("\0\1</vxerp_msg>\2", 16);
  sent.MasterStream.Write(master.data(), static_cast<int64_t>(master.size()));
  TvxNetPacket* p = packets_.Allocate();
  sent.SaveToPacket(*p);
  std::string wire(p->Memory(), static_cast<size_t>(p->GetSize()));
  p->Release();
  // The second read holds the rest of the first copy followed by a whole second copy.
  ASSERT_TRUE(Feed({wire.substr(0, 30), wire.substr(30) + wire}));
  ASSERT_EQ(out_.size(), 2u);
  for (const auto& d : out_) {
    TvxNetPacket* m = Read(d.Bytes);
    // The packet is rewound to the message's first byte before loading.
    m->SetPosition(0);
    TXmlStream got;
    got.LoadFromPacket(*m);
    m->Release();
    EXPECT_EQ(got.Operate, "103102");
    EXPECT_EQ(got.ClientId, "77,3");
    EXPECT_EQ(got.GetValue("status"), "s");
    EXPECT_EQ(std::string(got.MasterStream.View()), master);
  }
}

}  // namespace
