/*
 * Tests of the window-message wire format and the window records. Frames are encoded into bytes
 * and fed to a FrameDecoder in pieces of several sizes, and each field must come back intact.
 * Headers with one bad byte must be refused, and the decoder must stay refused afterwards. Window
 * records must round-trip through Format and Parse, and malformed texts must be refused. Process
 * start times must tell a live process from one with the same id.
 */
#include "platform/win/wire.h"

#include <gtest/gtest.h>

#include "platform/win/messages.h"
#include "platform/win/window_records.h"

namespace win {
namespace {

wire::Frame CopyDataFrame(std::string payload) {
  wire::Frame frame;
  frame.kind = wire::Kind::Send;
  frame.seq = 9;
  frame.msg = WM_COPYDATA;
  // The handle has bits set above 32, wparam has all bits set and lparam is negative, so any
  // truncation or sign loss in the 64-bit header fields would show up.
  frame.hwnd = (HWND(1234) << 32) | 77;
  frame.wparam = ~WPARAM(0);
  frame.lparam = -5;
  frame.copyData = true;
  frame.payload = std::move(payload);
  return frame;
}

TEST(WinWire, FramesSurviveAnyCutOfTheStream) {
  // Two frames back to back; the second has an empty payload, so a header must also be returned
  // when no payload bytes follow it.
  const std::string bytes = wire::Encode(CopyDataFrame("abc\0def")) + wire::Encode(CopyDataFrame(""));
  // Steps of 1 and 7 bytes cut headers in the middle, 48 is exactly one header, and bytes.size()
  // hands over the whole stream at once.
  for (std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(48), bytes.size()}) {
    wire::FrameDecoder decoder;
    std::vector<wire::Frame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      decoder.Append(bytes.data() + at, std::min(step, bytes.size() - at));
      wire::Frame frame;
      // Next is drained after every Append, the way a socket reader would call it, so frames that
      // complete mid-chunk are returned before more bytes arrive.
      while (decoder.Next(frame) == wire::FrameDecoder::Status::Ready)
        frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 2u) << "step " << step;
    EXPECT_EQ(frames[0].payload, std::string("abc\0def"));
    EXPECT_EQ(frames[0].hwnd, (HWND(1234) << 32) | 77);
    EXPECT_EQ(frames[0].wparam, ~WPARAM(0));
    EXPECT_EQ(frames[0].lparam, -5);
    EXPECT_EQ(frames[0].seq, 9u);
    EXPECT_TRUE(frames[1].payload.empty());
    // Next clears the buffer once the offset reaches its end, so nothing is left held after the
    // last frame.
    EXPECT_EQ(decoder.buffered(), 0u);
  }
}

TEST(WinWire, MalformedHeadersAreRefusedBeforeAnyPayloadIsHeld) {
  const std::string good = wire::Encode(CopyDataFrame("x"));
  struct Case {
    const char* name;
    std::size_t offset;
    char value;
  };
  // Each case changes one byte of a valid frame. Byte 43 is the top byte of the payload size, so
  // 0x7F there gives a size of at least 0x7F000000, far over kMaxPayload (0x04000000). Kind Post
  // and a changed low byte of msg both break the rule that copy data rides only on a sent
  // WM_COPYDATA.
  const Case cases[] = {
      {"magic", 0, 'X'},       {"version", 4, 2},        {"kind 0", 5, 0},         {"kind 4", 5, 4},
      {"unknown flag", 6, 3},  {"reserved", 44, 1},      {"size over the limit", 43, 0x7F},
      {"copy data on a post", 5, static_cast<char>(wire::Kind::Post)},
      {"copy data on another message", 12, 0x4B},
  };
  for (const auto& c : cases) {
    std::string bytes = good;
    bytes[c.offset] = c.value;
    wire::FrameDecoder decoder;
    // Only the 48 header bytes are appended, so the frame must be refused from its header alone,
    // without waiting for the payload.
    decoder.Append(bytes.data(), wire::kHeaderSize);
    wire::Frame frame;
    EXPECT_EQ(decoder.Next(frame), wire::FrameDecoder::Status::Invalid) << c.name;
    // A refusal clears the buffer, so nothing that was held survives.
    EXPECT_EQ(decoder.buffered(), 0u) << c.name;
    // A good frame appended after the refusal is ignored, because Append returns at once once the
    // decoder is invalid.
    decoder.Append(good.data(), good.size());
    EXPECT_EQ(decoder.Next(frame), wire::FrameDecoder::Status::Invalid) << c.name << ": stays invalid";
  }
  // A payload on a frame that may not carry one.
  wire::Frame post;
  post.kind = wire::Kind::Post;
  std::string bytes = wire::Encode(post);
  // Byte 40 is the low byte of the payload size. A post without the copy-data flag must have size
  // 0, so a size of 1 is refused even though no payload byte is present.
  bytes[40] = 1;
  wire::FrameDecoder decoder;
  decoder.Append(bytes.data(), bytes.size());
  wire::Frame frame;
  EXPECT_EQ(decoder.Next(frame), wire::FrameDecoder::Status::Invalid);
}

// WM_COPYDATA cannot be posted: a post of it would hand the receiving window an
// lparam chosen by the peer as the address of its data record.
TEST(WinWire, APostOfCopyDataIsRefused) {
  wire::Frame post;
  post.kind = wire::Kind::Post;
  post.msg = WM_COPYDATA;
  post.hwnd = (HWND(1234) << 32) | 77;
  post.lparam = 0x1000;
  wire::FrameDecoder decoder;
  const std::string bytes = wire::Encode(post);
  // The frame has no copy-data flag and a zero size, so it passes the flag checks; only the
  // separate rule against posting WM_COPYDATA refuses it.
  decoder.Append(bytes.data(), bytes.size());
  wire::Frame frame;
  EXPECT_EQ(decoder.Next(frame), wire::FrameDecoder::Status::Invalid);
}

TEST(WinRecords, RoundTripAndRefusal) {
  // The handle's upper half is the process id 4321 given in the record; the title mixes a newline
  // and non-ASCII text.
  records::WindowRecord record{(HWND(4321) << 32) | 5, 4321, 987654, "KwBSCore.exe", "line\nbreak 标题"};
  const std::string text = records::Format(record);
  const auto back = records::Parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->hwnd, record.hwnd);
  EXPECT_EQ(back->startTime, record.startTime);
  EXPECT_EQ(back->className, record.className);
  EXPECT_EQ(back->title, record.title);
  // Each text must be refused: it is empty, cut by one byte, followed by one extra byte, headed
  // with version 2, has a zero-padded number, or has field values that do not fit a valid record.
  const std::string bad[] = {
      "",
      text.substr(0, text.size() - 1),
      text + "x",
      "kwwin 1\n5\n4321\n1\n0\n\n0\n\n",  // handle of another process
      "kwwin 1\n" + std::to_string(record.hwnd) + "\n4321\n1\n99\nshort\n0\n\n",
      "kwwin 1\n" + std::to_string(record.hwnd) + "\n4321\n-1\n0\n\n0\n\n",
      "kwwin 2\n" + text.substr(8),
      "kwwin 1\n" + std::to_string(record.hwnd) + "\n04321\n1\n0\n\n0\n\n",
  };
  for (const auto& b : bad)
    EXPECT_FALSE(records::Parse(b)) << b;
}

TEST(WinRecords, ProcessStartTimeTellsALiveProcess) {
  const auto self = records::ProcessStartTime(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_TRUE(records::ProcessAlive(static_cast<std::uint32_t>(::getpid()), *self));
  // The same process id with a start time one higher must count as not alive, so a reused id is
  // not mistaken for the original process.
  EXPECT_FALSE(records::ProcessAlive(static_cast<std::uint32_t>(::getpid()), *self + 1));
  EXPECT_FALSE(records::ProcessStartTime(0));
}

} // namespace
} // namespace win
