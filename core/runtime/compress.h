// TvxCompress inflates the server's compressed payloads: an int32 (little-
// endian) n, the length of the data, followed by a zlib stream of exactly n
// bytes. Query replies, the module catalogue and module-file blocks arrive in
// this form. TvxDSHandler loads a reply's payload into a record set.
//
// A payload comes from the network, so it is checked before it is trusted:
// fewer than 4 bytes, a negative n or an n above the configured maximum is
// refused; the output is sized from n only as far as the compressed bytes
// could fill it (deflate gives at most 1032 bytes for one), and past that
// grows only with what the stream really gives; the zlib stream must end
// with a valid Adler-32 and give exactly n bytes. Bytes after the zlib
// stream are ignored (the text form of a message puts CR LF behind its
// master stream). A payload of exactly 4 bytes declaring n = 0 is the empty
// data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/exception.h"
#include "platform/base/memory_stream.h"

namespace data {
class RecordSet;
class RowObserver;
}
class TXmlStream;

// Every refusal of a payload: short, negative or oversized length, corrupt
// deflate data, a wrong check value, a stream that ends early or that
// inflates to a length other than the declared one.
class EZDecompressionError : public sys::Exception {
public:
  using sys::Exception::Exception;
};

class TvxCompress {
public:
  static constexpr std::int64_t kDefaultMaxSize = std::int64_t{512} << 20;

  explicit TvxCompress(std::int64_t max_size = kDefaultMaxSize);
  ~TvxCompress();
  TvxCompress(const TvxCompress&) = delete;
  TvxCompress& operator=(const TvxCompress&) = delete;

  // The largest n accepted (bytes).
  std::int64_t MaxSize() const { return max_size_; }
  void SetMaxSize(std::int64_t max_size) { max_size_ = max_size; }

  // Replaces the whole content of the stream (read from byte 0, whatever its
  // position) by the n inflated bytes, positioned at 0. The inflated block is
  // handed to the stream, not copied. On failure the stream is left untouched.
  void Decompress(sys::TMemoryStream& stream);

  // Inflates the payload that fills the stream and loads the persisted record
  // set it holds into the data set (from memory: no temporary file is made).
  // The stream is not changed.
  void DecompressToDataSet(data::RecordSet& data_set, sys::TMemoryStream& stream);
  // The same, telling observer of the rows as they are loaded.
  void DecompressToDataSet(data::RecordSet& data_set, sys::TMemoryStream& stream, data::RowObserver& observer);

  // Inflates a payload held in memory; the result stays valid until the next
  // call or the object's end.
  std::string_view Inflate(std::string_view payload);

  // Bytes the output buffer holds now (the declared length never decides it).
  std::size_t BufferCapacity() const { return static_cast<std::size_t>(output_.Capacity()); }

private:
  void ReleaseLargeBuffer();

  std::int64_t max_size_;
  // The inflated bytes, reused between calls; Decompress swaps it with the
  // caller's stream.
  sys::TMemoryStream output_;
};

// The streaming form of TvxCompress::Inflate, for payloads that arrive in
// pieces and whose inflated bytes go straight on (to a file) instead of being
// held whole: the same checks, made as the bytes come. Write takes the next
// piece of the payload (the 4-byte length may be split across pieces) and
// hands every inflated run to the sink; Finish says the payload has ended.
// Either raises EZDecompressionError; the object is then spent.
class TvxInflateStream {
public:
  using Sink = std::function<void(const char* data, std::size_t size)>;

  explicit TvxInflateStream(Sink sink, std::int64_t max_size = TvxCompress::kDefaultMaxSize);
  ~TvxInflateStream();
  TvxInflateStream(const TvxInflateStream&) = delete;
  TvxInflateStream& operator=(const TvxInflateStream&) = delete;

  void Write(std::string_view piece);
  void Finish();
  // The declared length (-1 before the 4 bytes have come) and the bytes given
  // to the sink so far.
  std::int64_t Declared() const { return declared_; }
  std::int64_t Produced() const { return produced_; }

private:
  struct State;
  Sink sink_;
  std::int64_t max_size_;
  std::int64_t declared_ = -1;
  std::int64_t produced_ = 0;
  std::string header_;
  bool ended_ = false;     // the zlib stream has ended; later bytes are ignored
  bool anyData_ = false;   // bytes came behind the length
  std::unique_ptr<State> state_;
};

// The payload form of bytes: their length as an int32 (little-endian), then
// their zlib stream. The inverse of TvxCompress::Inflate; raises
// EZDecompressionError for data of 2 GiB or more, which the form cannot hold.
std::string MakeCompressedPayload(std::string_view bytes, int level = 6);

// Loads query replies into record sets.
class TvxDSHandler {
public:
  TvxDSHandler();
  ~TvxDSHandler();
  TvxDSHandler(const TvxDSHandler&) = delete;
  TvxDSHandler& operator=(const TvxDSHandler&) = delete;

  // The message's master stream holds the compressed persisted record set.
  void LoadDataSet(data::RecordSet& data_set, TXmlStream& message);

  TvxCompress& Compress() { return *compress_; }

private:
  std::unique_ptr<TvxCompress> compress_;
};
