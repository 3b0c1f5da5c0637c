/*
 * Tests the payload inflater against payloads built directly with zlib, so that lying lengths, cut
 * streams and broken check values can be made at will. A table drives Decompress through success
 * and every refusal. It checks the error text, and that a refused stream keeps its bytes and
 * position. Other tests cover the size limit, how much buffer is kept between calls, loading a
 * record set, and the round trip through MakeCompressedPayload. The last test checks that
 * TvxInflateStream, fed in any piece size, gives the same bytes or the same error text as Inflate.
 */
#include "core/runtime/compress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>

#include "core/runtime/common_functions.h"
#include "platform/data/record_set.h"

#include <filesystem>

namespace {

using ::testing::HasSubstr;

std::string Int32(std::int32_t n) {
  std::string out(4, '\0');
  // Writes the little-endian bytes of n, the payload's length form: 1000 gives E8 03 00 00 and -1
  // gives four FF bytes.
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>(static_cast<std::uint32_t>(n) >> (8 * i));
  return out;
}

std::string Zlib(const std::string& data) {
  // compress2 wraps the deflate data in a zlib header and an Adler-32 trailer. The bound is the
  // most it can need, and the string is then cut to what was used.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), 6),
            Z_OK);
  out.resize(size);
  return out;
}

std::string Payload(std::int32_t declared, const std::string& data) {
  // The declared length is given separately from the data, so a payload can state a length its
  // stream does not inflate to.
  return Int32(declared) + Zlib(data);
}

std::string Sample() {
  std::string text;
  // 2000 rows with multi-byte UTF-8 text give a compressible sample whose payload is long enough
  // for the corrupted bytes 40 to 59 to fall inside its deflate data.
  for (int i = 0; i < 2000; ++i)
    text += "<z:row id='" + std::to_string(i) + "' name='名称" + std::to_string(i * 7) + "'/>\r\n";
  return text;
}

void Fill(sys::TMemoryStream& stream, const std::string& bytes) {
  // Clearing first leaves no earlier content. The write leaves the position at the end, which
  // Decompress must ignore.
  stream.Clear();
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

TEST(TvxCompressTest, PayloadTable) {
  const std::string data = Sample();
  const std::string good = Payload(static_cast<std::int32_t>(data.size()), data);
  std::string bad_check = good;
  bad_check.back() ^= 0x01; // the last byte of the Adler-32
  std::string corrupt = good;
  // Bytes 40 to 59 come after the 4-byte length and the 2-byte zlib header, so they overwrite
  // deflate data.
  for (std::size_t i = 40; i < 60; ++i)
    corrupt[i] = static_cast<char>(0xFF);
  std::string raw_deflate = Int32(static_cast<std::int32_t>(data.size()));
  // Dropping the first two bytes removes the zlib header, leaving raw deflate data and the
  // trailer, which the inflater refuses.
  raw_deflate += Zlib(data).substr(2);

  const struct {
    const char* what;
    std::string payload;
    const char* result; // nullptr: refused
    // The reason must be a substring of the error text; "" matches any refusal.
    const char* reason = "";
  } cases[] = {
      {"n = 0 with an empty stream", Payload(0, ""), ""},
      {"n = 0 and nothing behind it", Int32(0), ""},
      {"exact", good, data.c_str()},
      {"CR LF after the stream is ignored", good + "\r\n", data.c_str()},
      {"one byte", Payload(1, "x"), "x"},
      {"inflates to more than n", Payload(static_cast<std::int32_t>(data.size() - 1), data),
       nullptr, "more than the declared"},
      {"n = 0 but the stream has data", Payload(0, "x"), nullptr, "more than the declared 0"},
      {"inflates to less than n", Payload(static_cast<std::int32_t>(data.size() + 1), data),
       nullptr, "not the declared"},
      {"corrupt deflate data", corrupt, nullptr, ""},
      {"bad checksum only", bad_check, nullptr, "incorrect data check"},
      {"cut before the checksum", good.substr(0, good.size() - 3), nullptr, "end before"},
      {"cut in the middle", good.substr(0, good.size() / 2), nullptr, "end before"},
      {"no zlib header", raw_deflate, nullptr, ""},
      {"n = -1", Payload(-1, "abc"), nullptr, "negative length -1"},
      {"3-byte payload", std::string("\x03\x00\x00", 3), nullptr, "fewer than 4 bytes"},
      {"empty payload", "", nullptr, "fewer than 4 bytes"},
      {"n = 2^31-1 with a tiny stream", Payload(0x7FFFFFFF, "abc"), nullptr, "above the limit"},
  };
  for (const auto& c : cases) {
    sys::TMemoryStream stream;
    Fill(stream, c.payload);
    // Position 2 checks three things: Decompress reads from byte 0 whatever the position, it sets
    // position 0 on success, and it leaves position 2 after a refusal.
    stream.SetPosition(2);
    TvxCompress compress;
    if (c.result) {
      EXPECT_NO_THROW(compress.Decompress(stream)) << c.what;
      EXPECT_EQ(stream.View(), c.result) << c.what;
      EXPECT_EQ(stream.Position(), 0) << c.what;
    } else {
      try {
        compress.Decompress(stream);
        ADD_FAILURE() << c.what << ": accepted";
      } catch (const EZDecompressionError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.reason)) << c.what;
      }
      EXPECT_EQ(stream.View(), c.payload) << c.what << ": the stream must stay untouched";
      EXPECT_EQ(stream.Position(), 2) << c.what;
    }
  }
}

TEST(TvxCompressTest, HugeDeclaredLengthFailsFastWithoutAllocatingIt) {
  TvxCompress compress;
  // With the limit raised, the length passes its check. The output is then sized from about a
  // dozen compressed bytes, at most their count times 1032 plus one (roughly 12 KB). So the call
  // fails quickly on the 3-byte result with a small buffer.
  compress.SetMaxSize(0x7FFFFFFF); // even when the limit lets it through
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(compress.Inflate(Payload(0x7FFFFFFF, "abc")), EZDecompressionError);
  EXPECT_LT(compress.BufferCapacity(), std::size_t{1} << 20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(TvxCompressTest, MaximumIsConfigurable) {
  const std::string data(1000, 'a');
  TvxCompress compress(999);
  EXPECT_EQ(compress.MaxSize(), 999);
  EXPECT_THROW(compress.Inflate(Payload(1000, data)), EZDecompressionError);
  compress.SetMaxSize(1000);
  // The limit is inclusive: an n equal to the maximum is accepted.
  EXPECT_EQ(compress.Inflate(Payload(1000, data)), data);
  EXPECT_EQ(TvxCompress().MaxSize(), std::int64_t{512} << 20);
}

TEST(TvxCompressTest, HighRatioPayloadGrowsTheBufferWhileInflating) {
  const std::string data(20 << 20, 'z'); // about 1000:1
  TvxCompress compress;
  EXPECT_EQ(compress.Inflate(Payload(static_cast<std::int32_t>(data.size()), data)), data);
  // The buffer is reused for small payloads and handed back after a large one.
  EXPECT_EQ(compress.Inflate(Payload(3, "abc")), "abc");
  // The 20 MiB block exceeded the 8 MiB kept capacity, so the next Inflate gave it back before
  // writing the 3-byte result.
  EXPECT_LT(compress.BufferCapacity(), std::size_t{1} << 20);
}

TEST(TvxCompressTest, DecompressKeepsNoLargeBlockBetweenCalls) {
  const std::string large(20 << 20, 'z');
  const std::string small = Sample();
  TvxCompress compress;
  sys::TMemoryStream stream;
  Fill(stream, Payload(static_cast<std::int32_t>(large.size()), large));
  // The swap hands the 20 MiB block to the stream. The compressor gets back the stream's
  // compressed block, which is small enough to keep.
  compress.Decompress(stream);
  EXPECT_EQ(stream.View(), large);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_LT(compress.BufferCapacity(), std::size_t{1} << 20);

  // The stream's own block, here large because of the bytes ignored after
  // the zlib stream, is not kept either.
  Fill(stream, Payload(static_cast<std::int32_t>(small.size()), small) + std::string(9 << 20, '\n'));
  // 9 MiB of trailing newlines make the stream's block larger than the kept capacity. After the
  // swap that block sits in the compressor and is given back.
  compress.Decompress(stream);
  EXPECT_EQ(stream.View(), small);
  EXPECT_LT(compress.BufferCapacity(), std::size_t{1} << 20);

  // Small blocks are reused, and what one call left behind never leaks into
  // the next result.
  for (const std::string& data : {small, std::string("abc"), std::string(), small}) {
    // Each result replaces the one before, even a shorter or empty one, with no leftover bytes.
    Fill(stream, Payload(static_cast<std::int32_t>(data.size()), data));
    compress.Decompress(stream);
    EXPECT_EQ(stream.View(), data);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(TvxCompressTest, DecompressToDataSetLoadsTheRecordSet) {
  data::RecordSet source;
  source.CreateDataSet({data::FieldDef{"id", "int"}, data::FieldDef{"名称"}});
  source.AppendRecord({1, "甲"});
  source.AppendRecord({2, data::Value::Null()});
  const std::string xml = source.SaveToString();
  sys::TMemoryStream stream;
  // CR LF after the zlib stream, as a text message puts it, is ignored.
  Fill(stream, Payload(static_cast<std::int32_t>(xml.size()), xml) + "\r\n");

  TvxCompress compress;
  data::RecordSet target;
  compress.DecompressToDataSet(target, stream);
  ASSERT_TRUE(target.Active());
  ASSERT_EQ(target.RecordCount(), 2);
  EXPECT_EQ(target.FieldByName("名称").AsString(), "甲");
  target.Next();
  // The field was made as "id", so asking for "ID" expects field names to match regardless of
  // case.
  EXPECT_EQ(target.FieldByName("ID").AsInteger(), 2);
  EXPECT_TRUE(target.FieldByName("名称").IsNull());

  // No temporary file is left where the core makes them, after a load and
  // after a failed one.
  const std::string probe = MakeTempFileName("QDS");
  ASSERT_FALSE(probe.empty());
  // The probe serves only to find the folder where the core makes temporary files, and it is
  // deleted at once.
  const auto folder = std::filesystem::path(probe).parent_path();
  std::filesystem::remove(probe);
  auto qds_files = [&] {
    int count = 0;
    // Counts the entries whose names begin with QDS, the prefix the probe was made with.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      count += entry.path().filename().string().rfind("QDS", 0) == 0;
    return count;
  };
  const int before = qds_files();
  compress.DecompressToDataSet(target, stream);
  EXPECT_EQ(qds_files(), before);

  // A payload that is sound but holds no record set: the record set's error.
  Fill(stream, Payload(5, "hello"));
  // Sound compressed data that holds no record set fails in the record set's loader with
  // EDatabaseError and leaves the target closed.
  EXPECT_THROW(compress.DecompressToDataSet(target, stream), data::EDatabaseError);
  EXPECT_FALSE(target.Active());
  EXPECT_EQ(qds_files(), before);
  Fill(stream, Payload(-5, "hello"));
  // A negative length is refused by the inflater before the record set is reached.
  EXPECT_THROW(compress.DecompressToDataSet(target, stream), EZDecompressionError);
}

} // namespace

TEST(MakeCompressedPayloadTest, InflatesBackToTheBytesAndCarriesTheirLength) {
  // Empty, one byte, the sample, and 300000 zero bytes, which compress to a tiny stream.
  const std::string cases[] = {"", "x", Sample(), std::string(300000, '\0')};
  TvxCompress compress;
  for (const std::string& data : cases) {
    const std::string payload = MakeCompressedPayload(data);
    ASSERT_GE(payload.size(), 4u);
    EXPECT_EQ(payload.substr(0, 4), Int32(static_cast<std::int32_t>(data.size())));
    EXPECT_EQ(compress.Inflate(payload), data) << data.size();
  }
  // Any level gives a stream that zlib reads back.
  EXPECT_EQ(compress.Inflate(MakeCompressedPayload(Sample(), 1)), Sample());
}

// The streaming form agrees with Inflate on every payload of the table, fed
// in pieces of any size: the same bytes, or a refusal for the same reason.
TEST(TvxInflateStreamTest, AgreesWithInflateWhateverThePieces) {
  const std::string data = Sample();
  const std::string good = Payload(static_cast<std::int32_t>(data.size()), data);
  std::string bad_check = good;
  bad_check.back() ^= 0x01;
  // 600000 bytes of a repeating pattern inflate to more than the streaming inflater's 256 KiB
  // chunk. Full chunks must therefore be handed on while inflation goes on.
  std::string big(600000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7 % 251);
  const std::string payloads[] = {
      Payload(0, ""), Int32(0), good, good + "\r\n", Payload(1, "x"),
      Payload(static_cast<std::int32_t>(data.size() - 1), data), Payload(0, "x"),
      Payload(static_cast<std::int32_t>(data.size() + 1), data), bad_check, good.substr(0, good.size() - 3),
      good.substr(0, good.size() / 2), Payload(-1, "abc"), std::string("\x03\x00\x00", 3), "",
      Payload(0x7FFFFFFF, "abc"), MakeCompressedPayload(big, 9), MakeCompressedPayload(std::string(3 << 20, 'a'))};
  for (const std::string& payload : payloads) {
    TvxCompress whole;
    std::string expected, expectedError;
    try {
      // The whole-payload result, either the bytes or an error text, is the reference for every
      // piece size.
      expected = whole.Inflate(payload);
    } catch (const EZDecompressionError& e) {
      expectedError = e.what();
    }
    // Pieces of 1 and 3 bytes split the 4-byte length across Writes, while size + 1 sends the
    // whole payload in a single Write.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, payload.size() + 1}) {
      std::string out, error;
      try {
        TvxInflateStream stream([&](const char* bytes, std::size_t size) { out.append(bytes, size); });
        // substr clamps, so the last piece may be shorter. An empty payload gets no Write at all,
        // and Finish alone refuses it.
        for (std::size_t at = 0; at < payload.size(); at += piece)
          stream.Write(std::string_view(payload).substr(at, piece));
        stream.Finish();
      } catch (const EZDecompressionError& e) {
        error = e.what();
      }
      // The texts must be equal, not just the error types, so both forms must build every refusal
      // message the same way.
      EXPECT_EQ(error, expectedError) << payload.size() << " bytes in pieces of " << piece;
      if (expectedError.empty()) {
        EXPECT_EQ(out, expected) << payload.size() << " bytes in pieces of " << piece;
      }
    }
  }
}
