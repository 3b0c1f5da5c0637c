/*
 * Tests how a Session made by an in-process host cuts framed messages out of a byte stream however
 * the stream is split into reads. It also checks that a frame whose tail is not where its lengths
 * point is rejected, and that a connection's kind comes from its first message. The fixture
 * records the op of every reply the host sends, and it fails unless each send is exactly one whole
 * message.
 */
#include "devserver/session.h"

#include <gtest/gtest.h>

#include "core/runtime/engine_test_support.h"
#include "devserver/in_process_host.h"

namespace devserver {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    // Lowers the cost of the dummy hashing that a login with an unknown code pays, so that tests
    // do not wait on password hashing.
    host_.Data().SetUnknownUserCost(PasswordCost::Named("min"));
    // Each send must decode to exactly its own length, so two replies glued together or a partial
    // reply fail here.
    host_.OnSend = [this](Session&, const std::string& bytes) {
      std::string op;
      ASSERT_EQ(enginetest::DecodedLength(bytes, &op), bytes.size());
      replies_.push_back(op);
    };
  }
  InProcessHost host_;
  std::vector<std::string> replies_;
};

TEST_F(SessionTest, MessagesAreCutFromAnyReadsAndStrayBytesSkipped) {
  const std::string stream = "junk<vxerp" + enginetest::Packet("100020") + "\r\n" + enginetest::Packet("777") +
                             enginetest::Packet("600101") + enginetest::Packet("100101", "master");
  // The same stream is fed a byte at a time, in reads of 7 bytes, and in one read, so every
  // message boundary and tail falls inside or across reads.
  for (size_t piece : {size_t{1}, size_t{7}, stream.size()}) {
    replies_.clear();
    // A fresh session for each split, so no buffered bytes carry over from the previous round.
    Session& session = host_.NewSession();
    for (size_t at = 0; at < stream.size(); at += piece) ASSERT_TRUE(session.Feed(stream.substr(at, piece), nullptr));
    // The three replies must be identical whatever the split; the piece size labels any failure.
    EXPECT_EQ(replies_, (std::vector<std::string>{"100021", "400100", "100102"})) << piece;
  }
}

TEST_F(SessionTest, ATailOutOfPlaceIsAProtocolError) {
  std::string bad = enginetest::Packet("100020");
  // The 12 bytes replaced are the same length as the tail, so the length fields still point at the
  // same place but find other text there.
  bad.replace(bad.size() - 12, 12, "</vxerp_xxx>");
  Session& session = host_.NewSession();
  std::string why;
  EXPECT_FALSE(session.Feed(bad, &why));
  EXPECT_EQ(why, "no tail where the lengths put it");
  EXPECT_TRUE(replies_.empty());
}

TEST_F(SessionTest, TheKindOfAConnectionComesFromItsFirstMessage) {
  Session& file = host_.NewSession();
  file.Feed(enginetest::Packet("500103"), nullptr);
  EXPECT_STREQ(file.KindName(), "file");
  Session& main = host_.NewSession();
  // No kind is known before any message has arrived.
  EXPECT_STREQ(main.KindName(), "");
  main.Feed(enginetest::Packet("500101"), nullptr);
  EXPECT_STREQ(main.KindName(), "main");
}

}  // namespace
}  // namespace devserver
