/*
 * Checks TXmlStream and the marker readers by saving a message into a TvxEnhanceStream or a pooled
 * TvxNetPacket, loading it into a second message, and comparing members, raw bytes and stream
 * positions. Expected packet bodies are built by hand from counts in the host's byte order, which
 * matches the little-endian packet form only on a little-endian host. Parameterised suites cover
 * malformed text, attribute lookup and marker scanning. The fixture gives each packet test one
 * packet from a pool and releases it when the test ends.
 */
#include "core/runtime/xml_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/runtime/net_packet.h"

namespace {

using namespace std::string_literals;

// Copies the stream's view into a std::string, so embedded NUL bytes and bytes above 0x7F take
// part in comparisons.
std::string Bytes(sys::TMemoryStream& stream) { return std::string(stream.View()); }

// Replaces the content and rewinds to 0, because LoadFromStream and the marker readers start at
// the current position.
void SetBytes(sys::TMemoryStream& stream, const std::string& bytes) {
  stream.Clear();
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
}

// The value's four or eight in-memory bytes, used to build expected packet counts and stream
// sizes.
std::string Int32(std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
std::string Int64(std::int64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

// Every byte value, then the packet form's tail inside the data.
std::string BinaryBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i)
    bytes += static_cast<char>(i);
  // The s suffix makes a std::string literal, so the embedded NUL and the 'x' after it are kept; a
  // plain char literal would end at the NUL. The result is 283 bytes: 256, then 12 for the tail, 2
  // for CR LF, 11 for the head, and 2.
  return bytes + "</vxerp_msg>\r\n<vxerp_msg \0x"s;
}

// pool is declared before packet, so it exists when Allocate runs and outlives the Release in the
// destructor.
class PacketTest : public ::testing::Test {
protected:
  TvxNetPacketAllocator pool{2, 4 * 1024 * 1024};
  TvxNetPacket* packet = pool.Allocate();
  ~PacketTest() override { packet->Release(); }
};

// The 113 bytes are 22 + 9 + 11 + 2 + 10 + 12 + 4 for the header, 16 for the value element, 15 for
// the item element and 12 for the tail. Writing "junk" first checks that SaveToStream empties its
// target.
TEST(XmlStreamText, EmptyMessageIsTheTablesPiecesJoined) {
  TXmlStream message;
  const std::string expected = "<vxerp_msg length='1' "s + "operate='" + "' classid='" + "' " + "clientid='" +
                               "' serverid='" + "'>\r\n" + "<vxerp_value/>\r\n" + "<vxerp_item/>\r\n" + "</vxerp_msg>";
  TvxEnhanceStream stream;
  stream.WriteBuffer("junk", 4);
  message.SaveToStream(stream);
  EXPECT_EQ(Bytes(stream), expected);
  EXPECT_EQ(stream.Size(), 113);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(message.SaveToText(), expected);
}

// The 100 bytes are 11 for the head, 4 × (4 + 1) for the empty texts (each count of 1 covers only
// a terminating NUL), 4 + 17 and 4 + 16 for the two elements, 8 + 8 for the two zero stream sizes,
// and 12 for the tail.
TEST_F(PacketTest, EmptyMessageIs100BytesPieceByPiece) {
  TXmlStream message;
  message.SaveToPacket(*packet);
  const std::string expected = "<vxerp_msg "s + Int32(1) + '\0' + Int32(1) + '\0' + Int32(1) + '\0' + Int32(1) + '\0' +
                               Int32(17) + "<vxerp_value/>\r\n" + '\0' + Int32(16) + "<vxerp_item/>\r\n" + '\0' +
                               Int64(0) + Int64(0) + "</vxerp_msg>";
  ASSERT_EQ(expected.size(), 100u);
  EXPECT_EQ(Bytes(packet->Body()), expected);
  EXPECT_EQ(packet->GetPosition(), 0);
}

// The sqlstr value holds quotes and "/>\r\n", and the master data holds the packet tail and head.
// Both must come back unchanged, which shows that neither ends its element or its section early.
TEST(XmlStreamText, RoundTripKeepsEveryMemberAndTheStreamsExactly) {
  TXmlStream sent;
  sent.Operate = "103101";
  sent.ClassId = "类别";
  sent.ClientId = "4294967297,12";
  sent.ServerId = "s-1";
  sent.SetValue("sqlstr", "select name from t where a = 'x' and b like '%/>\r\n'");
  sent.SetValue("studio", "1");
  sent.ItemElement = "<vxerp_item errormessage='数据类型未定义'/>\r\n";
  const std::string master = BinaryBytes();
  const std::string detail = "ab\r\n"; // a trailing CR LF of the data stays data
  SetBytes(sent.MasterStream, master);
  SetBytes(sent.DetailStream, detail);

  TvxEnhanceStream stream;
  sent.SaveToStream(stream);
  TXmlStream received;
  ASSERT_TRUE(received.LoadFromStream(stream));
  EXPECT_EQ(stream.Position(), stream.Size() - 12); // the tail is not read
  EXPECT_EQ(received.Operate, sent.Operate);
  EXPECT_EQ(received.ClassId, sent.ClassId);
  EXPECT_EQ(received.ClientId, sent.ClientId);
  EXPECT_EQ(received.ServerId, sent.ServerId);
  EXPECT_EQ(received.ValueElement, sent.ValueElement);
  EXPECT_EQ(received.ItemElement, sent.ItemElement);
  EXPECT_EQ(received.GetValue("sqlstr"), "select name from t where a = 'x' and b like '%/>\r\n'");
  EXPECT_EQ(received.GetItem("errormessage"), "数据类型未定义");
  EXPECT_EQ(Bytes(received.MasterStream), master);
  EXPECT_EQ(Bytes(received.DetailStream), detail);
  EXPECT_EQ(received.MasterStream.Position(), 0);
}

// The CR LF written around the data on save is dropped on load, so exactly the three bytes return.
TEST(XmlStreamText, ThreeByteMasterStreamComesBackAsThreeBytes) {
  TXmlStream sent;
  SetBytes(sent.MasterStream, "abc");
  TvxEnhanceStream stream;
  sent.SaveToStream(stream);
  EXPECT_NE(Bytes(stream).find("<mtds>\r\nabc\r\n</mtds>\r\n</vxerp_msg>"), std::string::npos);
  TXmlStream received;
  ASSERT_TRUE(received.LoadFromStream(stream));
  EXPECT_EQ(Bytes(received.MasterStream), "abc");
  EXPECT_EQ(received.DetailStream.Size(), 0);
}

// The two texts are concatenated, so the first tail lies between the two messages.
TEST(XmlStreamText, TwoMessagesInOneStreamAreReadOneAfterTheOther) {
  TXmlStream first;
  first.Operate = "600101";
  SetBytes(first.DetailStream, "d");
  TXmlStream second;
  second.Operate = "300303";
  TvxEnhanceStream stream;
  const std::string text = first.SaveToText() + second.SaveToText();
  SetBytes(stream, text);

  TXmlStream received;
  ASSERT_TRUE(received.LoadFromStream(stream));
  EXPECT_EQ(received.Operate, "600101");
  EXPECT_EQ(Bytes(received.DetailStream), "d");
  // The reader stops behind the last section it found; the tail is not read.
  stream.Seek(12, sys::soCurrent);
  // Clear is needed before the second load: an absent data section leaves the stream as it was, so
  // DetailStream would otherwise still hold "d".
  received.Clear(true, true);
  ASSERT_TRUE(received.LoadFromStream(stream));
  EXPECT_EQ(received.Operate, "300303");
  EXPECT_EQ(received.DetailStream.Size(), 0);
}

TEST(XmlStreamText, StreamConstructorLoadsTheText) {
  TXmlStream sent;
  sent.Operate = "500102";
  sent.SetValue("count", "2");
  TvxEnhanceStream stream;
  sent.SaveToStream(stream);
  TXmlStream received(stream);
  EXPECT_EQ(received.Operate, "500102");
  EXPECT_EQ(received.GetValue("count"), "2");
}

// A text that stops after the item element still loads. MasterStream keeps "kept" because the text
// has no master section.
TEST(XmlStreamText, TextEndingAfterTheItemElementLeavesTheStreams) {
  TXmlStream message;
  SetBytes(message.MasterStream, "kept");
  TvxEnhanceStream stream;
  SetBytes(stream, "<vxerp_msg length='1' operate='1' classid='2' clientid='3' serverid='4'>\r\n"
                   "<vxerp_value a='b'/>\r\n<vxerp_item/>\r\n");
  ASSERT_TRUE(message.LoadFromStream(stream));
  EXPECT_EQ(message.Operate, "1");
  EXPECT_EQ(message.ServerId, "4");
  EXPECT_EQ(message.GetValue("a"), "b");
  EXPECT_EQ(Bytes(message.MasterStream), "kept");
}

// An operate or client_id value of "old" means the load failed before that attribute was assigned.
struct MalformedCase {
  const char* name;
  std::string text;
  const char* operate;   // Operate after the load
  const char* client_id; // ClientId after the load
};

class XmlStreamMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(XmlStreamMalformed, LoadFailsAndKeepsWhatWasRead) {
  const MalformedCase& c = GetParam();
  TXmlStream message;
  message.Operate = "old";
  message.ClientId = "old";
  TvxEnhanceStream stream;
  SetBytes(stream, c.text);
  EXPECT_FALSE(message.LoadFromStream(stream));
  EXPECT_EQ(message.Operate, c.operate);
  EXPECT_EQ(message.ClientId, c.client_id);
}

// Header shared by the cases below; its four values differ from "old", so the expectations show
// which values were read.
const std::string kHeader = "<vxerp_msg length='1' operate='1' classid='2' clientid='3' serverid='4'>\r\n";

// Attributes are read in a fixed order and each assignment stays when a later step fails. In
// NoServerId, operate and clientid are read before the failure. In OutOfOrder, only operate is
// read, because classid is searched for after it. An unclosed quote or a leading blank fails
// before any assignment. In the last case, "xoperate" does not match "operate" because names are
// matched whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlStreamMalformed,
    ::testing::Values(
        MalformedCase{"Empty", "", "old", "old"},
        MalformedCase{"HeadOnly", "<vxerp_msg ", "old", "old"},
        MalformedCase{"BytesInFront", " " + kHeader + "<vxerp_value/>\r\n<vxerp_item/>\r\n", "old", "old"},
        MalformedCase{"NoServerId",
                      "<vxerp_msg length='1' operate='1' classid='2' clientid='3'>\r\n<vxerp_value/>\r\n"
                      "<vxerp_item/>\r\n",
                      "1", "3"},
        MalformedCase{"OutOfOrder",
                      "<vxerp_msg length='1' classid='2' operate='1' clientid='3' serverid='4'>\r\n"
                      "<vxerp_value/>\r\n<vxerp_item/>\r\n",
                      "1", "old"},
        MalformedCase{"UnclosedQuote",
                      "<vxerp_msg length='1' operate='1>\r\n<vxerp_value/>\r\n<vxerp_item/>\r\n", "old", "old"},
        MalformedCase{"NoValueElement", kHeader + "<vxerp_item/>\r\n", "1", "3"},
        MalformedCase{"NoItemElement", kHeader + "<vxerp_value/>\r\n</vxerp_msg>", "1", "3"},
        MalformedCase{"ValueElementUnclosed", kHeader + "<vxerp_value a='/>\r\n<vxerp_item/>\r\n", "1", "3"},
        MalformedCase{"LoginUseridIsNotUserid",
                      "<vxerp_msg length='1' xoperate='1' classid='2' clientid='3' serverid='4'>\r\n", "old", "old"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// The header end is found after the quoted values, so a ">\r\n" inside ClientId does not cut the
// header short.
TEST(XmlStreamText, HeaderValueHoldingTheHeaderEndIsReadWhole) {
  TXmlStream sent;
  sent.ClientId = "a>\r\nb";
  TvxEnhanceStream stream;
  sent.SaveToStream(stream);
  TXmlStream received;
  ASSERT_TRUE(received.LoadFromStream(stream));
  EXPECT_EQ(received.ClientId, "a>\r\nb");
}

// A replaced value keeps its place ahead of studio, and an empty value is stored as sqlstr=''.
TEST(XmlStreamValues, SetValueInsertsNewestFirstAndReplacesInPlace) {
  TXmlStream message;
  message.SetValue("sqlstr", "select 1\r\n");
  message.SetValue("studio", "1");
  EXPECT_EQ(message.ValueElement, "<vxerp_value studio='1' sqlstr='select 1\r\n'/>\r\n");
  message.SetValue("sqlstr", "");
  EXPECT_EQ(message.ValueElement, "<vxerp_value studio='1' sqlstr=''/>\r\n");
  message.SetValue("sqlstr", "x");
  EXPECT_EQ(message.ValueElement, "<vxerp_value studio='1' sqlstr='x'/>\r\n");
  EXPECT_EQ(message.GetValue("studio"), "1");
  EXPECT_EQ(message.GetValue("absent"), "");
}

// Each quote in "O'Neil's" is stored as byte 8; GetValue and GetItem turn byte 8 back into a
// quote.
TEST(XmlStreamValues, QuoteIsStoredAsByte8AndReadBack) {
  TXmlStream message;
  message.SetValue("name", "O'Neil's");
  EXPECT_EQ(message.ValueElement, "<vxerp_value name='O\x08Neil\x08s'/>\r\n");
  EXPECT_EQ(message.GetValue("name"), "O'Neil's");
  message.ItemElement = "<vxerp_item errormessage='it\x08s'/>\r\n";
  EXPECT_EQ(message.GetItem("errormessage"), "it's");
}

struct LookupCase {
  const char* element;
  const char* name;
  const char* value;
};

class XmlStreamLookup : public ::testing::TestWithParam<LookupCase> {};

// Each case puts a whole element in ValueElement and looks up one name.
TEST_P(XmlStreamLookup, MatchesWholeNamesOutsideValues) {
  TXmlStream message;
  message.ValueElement = GetParam().element;
  EXPECT_EQ(message.GetValue(GetParam().name), GetParam().value);
}

// "userid" is only a suffix of login_userid, and "status=1" sits inside a quoted value, so neither
// counts as a match. Blanks around '=' are accepted, an unclosed quote yields "", and the
// element's own name is not an attribute.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlStreamLookup,
    ::testing::Values(LookupCase{"<vxerp_value login_userid='7' userid='3'/>\r\n", "userid", "3"},
                      LookupCase{"<vxerp_value login_userid='7'/>\r\n", "userid", ""},
                      LookupCase{"<vxerp_value sqlstr='where status=1' status='s'/>\r\n", "status", "s"},
                      LookupCase{"<vxerp_value sqlstr='where status=1'/>\r\n", "status", ""},
                      LookupCase{"<vxerp_value a = 'spaced'/>\r\n", "a", "spaced"},
                      LookupCase{"<vxerp_value a='unclosed/>\r\n", "a", ""},
                      LookupCase{"<vxerp_value/>\r\n", "vxerp_value", ""}));

// The second SetValue must insert a new status attribute, not rewrite the "status=" text inside
// sqlstr's value.
TEST(XmlStreamValues, SetValueDoesNotTouchANameInsideAnotherValue) {
  TXmlStream message;
  message.SetValue("sqlstr", "update t set status='x'");
  message.SetValue("status", "s");
  EXPECT_EQ(message.GetValue("status"), "s");
  EXPECT_EQ(message.GetValue("sqlstr"), "update t set status='x'");
}

// Clear(false, false) still resets Operate and both elements, but keeps ClientId and the one-byte
// master stream. Clear(true, true) then empties both.
TEST(XmlStreamValues, ClearResetsMembersAsAsked) {
  TXmlStream message;
  message.Operate = message.ClassId = message.ClientId = message.ServerId = "x";
  message.SetValue("a", "b");
  message.ItemElement = "<vxerp_item b='c'/>\r\n";
  SetBytes(message.MasterStream, "m");
  message.Clear(false, false);
  EXPECT_EQ(message.Operate, "");
  EXPECT_EQ(message.ClientId, "x");
  EXPECT_EQ(message.ValueElement, TXmlStream::kEmptyValueElement);
  EXPECT_EQ(message.ItemElement, TXmlStream::kEmptyItemElement);
  EXPECT_EQ(message.MasterStream.Size(), 1);
  message.Clear(true, true);
  EXPECT_EQ(message.ClientId, "");
  EXPECT_EQ(message.MasterStream.Size(), 0);
}

// The detail stream holds exactly the packet tail. Sizes, not markers, bound the streams in the
// packet form, so it reads back whole.
TEST_F(PacketTest, RoundTripKeepsEveryMemberAndTheStreamsExactly) {
  TXmlStream sent;
  sent.Operate = "103102";
  sent.ClassId = "类";
  sent.ClientId = "77,3";
  sent.ServerId = "";
  sent.SetValue("status", "s");
  sent.ItemElement = "<vxerp_item errormessage='无'/>\r\n";
  const std::string master = BinaryBytes();
  SetBytes(sent.MasterStream, master);
  SetBytes(sent.DetailStream, "</vxerp_msg>");
  sent.SaveToPacket(*packet);

  // Texts go on the wire in GBK, counted in GBK bytes: "类" is 2 bytes.
  const std::string body = Bytes(packet->Body());
  // ClassId starts at byte 22: 11 for the head, then 4 + 7 for "103102" and its NUL. Its count of
  // 3 covers the two text bytes and the NUL.
  EXPECT_EQ(body.substr(11 + 11, 4 + 3), Int32(3) + "\xC0\xE0" + '\0');
  EXPECT_EQ(body.substr(body.size() - 12), "</vxerp_msg>");

  TXmlStream received;
  received.LoadFromPacket(*packet);
  EXPECT_EQ(received.Operate, sent.Operate);
  EXPECT_EQ(received.ClassId, "类");
  EXPECT_EQ(received.ClientId, sent.ClientId);
  EXPECT_EQ(received.ServerId, "");
  EXPECT_EQ(received.ValueElement, sent.ValueElement);
  EXPECT_EQ(received.GetItem("errormessage"), "无");
  EXPECT_EQ(Bytes(received.MasterStream), master);
  EXPECT_EQ(Bytes(received.DetailStream), "</vxerp_msg>");
  EXPECT_EQ(received.MasterStream.Position(), 0);
  // The reader stops in front of the tail, which it does not read.
  EXPECT_EQ(packet->GetPosition(), packet->GetSize() - 12);
}

// Texts are converted from GBK unless they are ASCII; long ASCII texts (whose counts
// hold bytes above 0x7F) and Chinese ones side by side each come back as sent.
TEST_F(PacketTest, LongAsciiAndChineseTextsComeBackAsSent) {
  // Counts of 201 and 131 for Operate and ServerId put a byte above 0x7F into each count.
  const std::string longAscii(200, 'a');
  for (const std::string& classId : {std::string("类"), std::string("cls")}) {
    SCOPED_TRACE(classId);
    TXmlStream sent;
    sent.Operate = longAscii;
    sent.ClassId = classId;
    sent.ServerId = std::string(130, 's');
    // The fixture's packet is reused by both iterations, so its size and position are reset before
    // each save.
    packet->SetSize(0);
    packet->SetPosition(0);
    sent.SaveToPacket(*packet);
    packet->SetPosition(0);
    TXmlStream received;
    received.LoadFromPacket(*packet);
    EXPECT_EQ(received.Operate, longAscii);
    EXPECT_EQ(received.ClassId, classId);
    EXPECT_EQ(received.ServerId, sent.ServerId);
  }
}

// The size keeps the head (11), Operate (4 + 7), ClassId (4 + 3), ClientId's count (4), and only 2
// of its 5 bytes. The reader therefore sets ClientId and every later member to empty, replacing
// the "old" values.
TEST_F(PacketTest, CutInsideTheThirdCountedTextYieldsTheFirstTwoTexts) {
  TXmlStream sent;
  sent.Operate = "300303";
  sent.ClassId = "c1";
  sent.ClientId = "12,3";
  sent.ServerId = "srv";
  SetBytes(sent.MasterStream, "m");
  sent.SaveToPacket(*packet);
  packet->SetSize(11 + (4 + 7) + (4 + 3) + 4 + 2);
  packet->SetPosition(0);

  TXmlStream received;
  received.Operate = received.ServerId = "old";
  SetBytes(received.MasterStream, "old");
  received.LoadFromPacket(*packet);
  EXPECT_EQ(received.Operate, "300303");
  EXPECT_EQ(received.ClassId, "c1");
  EXPECT_EQ(received.ClientId, "");
  EXPECT_EQ(received.ServerId, "");
  EXPECT_EQ(received.ValueElement, "");
  EXPECT_EQ(received.ItemElement, "");
  EXPECT_EQ(received.MasterStream.Size(), 0);
  EXPECT_EQ(received.DetailStream.Size(), 0);
}

TEST_F(PacketTest, HugeDeclaredStreamSizeYieldsAnEmptyStream) {
  // Operate's count of 2 reads "1" and its NUL, and the count of -5 yields an empty ClassId. The
  // master size INT64_MAX runs far beyond the three bytes that follow, so both streams come back
  // empty.
  const std::string body = "<vxerp_msg "s + Int32(2) + "1" + '\0' + Int32(-5) + Int32(1) + '\0' + Int32(1) + '\0' +
                           Int32(1) + '\0' + Int32(1) + '\0' + Int64(INT64_MAX) + "abc";
  packet->Write(body.data(), static_cast<std::int64_t>(body.size()));
  packet->SetPosition(0);
  TXmlStream received;
  received.LoadFromPacket(*packet);
  EXPECT_EQ(received.Operate, "1");
  EXPECT_EQ(received.ClassId, "");
  EXPECT_EQ(received.MasterStream.Size(), 0);
  EXPECT_EQ(received.DetailStream.Size(), 0);
}

// A position_after of 0 marks a case where nothing is found; the test uses it as the expected
// result of CopyBetweenMarkers.
struct MarkerCase {
  const char* name;
  std::string data;
  bool strip;
  std::string result;
  std::int64_t position_after;
};

class Markers : public ::testing::TestWithParam<MarkerCase> {};

// Both readers run on the same data from position 0. The target is preset to "untouched" to check
// that a failed copy leaves it alone.
TEST_P(Markers, ReadAndCopyAgree) {
  const MarkerCase& c = GetParam();
  TvxEnhanceStream stream;
  SetBytes(stream, c.data);
  EXPECT_EQ(ReadBetweenMarkers(stream, "<a>", "</a>", c.strip), c.result);
  EXPECT_EQ(stream.Position(), c.position_after);

  stream.SetPosition(0);
  TvxEnhanceStream target;
  SetBytes(target, "untouched");
  const bool found = CopyBetweenMarkers(stream, target, "<a>", "</a>", c.strip);
  EXPECT_EQ(found, c.position_after != 0);
  EXPECT_EQ(Bytes(target), found ? c.result : "untouched");
  EXPECT_EQ(stream.Position(), c.position_after);
}

// In EndRetryAfterBreak the content starts at byte 3. The second '<' breaks the partial end match
// begun by the first and is not retried, so the "</a>" at bytes 5–8 is missed. The end marker at
// bytes 10–13 gives "x<</a>y" and position 14. In NoEnd, "</a" never completes, so the position
// stays 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Markers,
    ::testing::Values(MarkerCase{"Stripped", "<a>xy</a>z", true, "xy", 9},
                      MarkerCase{"Kept", "<a>xy</a>z", false, "<a>xy</a>", 9},
                      MarkerCase{"EmptyContent", "<a></a>", true, "", 7},
                      MarkerCase{"NoEnd", "<a>xy</a", true, "", 0},
                      MarkerCase{"TooShort", "<", true, "", 0},
                      // A byte that breaks a partial match is not tried again as a first byte.
                      MarkerCase{"BreakingByteNotRetried", "<<a>x</a>", true, "", 0},
                      MarkerCase{"EndRetryAfterBreak", "<a>x<</a>y</a>", true, "x<</a>y", 14}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

} // namespace
