#include "core/runtime/compress.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/runtime/xml_stream.h"
#include "platform/data/record_set.h"

namespace {

// The output is kept between calls for small payloads; a large one is given
// back so that one big reply does not stay resident for the query's life.
constexpr std::int64_t kKeptCapacity = std::int64_t{8} << 20;
// The streaming inflater writes into a chunk of this size that stays in the
// core's cache, and hands each run on from there.
constexpr std::size_t kChunkSize = std::size_t{256} << 10;
// Deflate gives at most this many bytes for one byte of its stream.
constexpr std::size_t kMostPerByte = 1032;

[[noreturn]] void Refuse(const std::string& why) {
  throw EZDecompressionError("Compressed payload refused: " + why);
}

class ZStream {
public:
  ZStream() {
    std::memset(&zs_, 0, sizeof zs_);
    if (inflateInit(&zs_) != Z_OK)
      throw std::bad_alloc();
  }
  ~ZStream() { inflateEnd(&zs_); }
  z_stream* operator->() { return &zs_; }
  z_stream* get() { return &zs_; }

private:
  z_stream zs_;
};

} // namespace

TvxCompress::TvxCompress(std::int64_t max_size) : max_size_(max_size) {}

TvxCompress::~TvxCompress() = default;

void TvxCompress::ReleaseLargeBuffer() {
  if (output_.Capacity() > kKeptCapacity)
    output_.Clear();
}

std::string_view TvxCompress::Inflate(std::string_view payload) {
  ReleaseLargeBuffer();
  output_.SetSize(0);
  if (payload.size() < 4)
    Refuse("fewer than 4 bytes");
  std::int32_t declared;
  const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
  declared = static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                       std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
  if (declared < 0)
    Refuse("negative length " + std::to_string(declared));
  if (declared > max_size_)
    Refuse("length " + std::to_string(declared) + " above the limit of " +
           std::to_string(max_size_));
  const std::size_t n = static_cast<std::size_t>(declared);
  const unsigned char* in = p + 4;
  std::size_t in_left = payload.size() - 4;
  // Nothing behind the length and nothing to inflate: the empty data.
  if (n == 0 && in_left == 0)
    return {};

  // zlib writes straight into the output, sized once from the declared
  // length: no chunk to copy from and no block regrown and copied again on
  // the way. It is never sized past what the compressed bytes can give, so
  // a length that lies costs no more memory than a stream that really
  // inflates that far. One byte more than n has room, so that any output
  // there is seen as too much.
  const std::size_t most = in_left > (n + 1) / kMostPerByte ? n + 1 : in_left * kMostPerByte + 1;
  std::size_t room = std::min(n + 1, most);
  output_.SetSizeUninitialized(static_cast<std::int64_t>(room));
  ZStream zs;
  zs->next_in = const_cast<unsigned char*>(in);
  std::size_t size = 0;
  for (;;) {
    if (zs->avail_in == 0 && in_left > 0) {
      const std::size_t chunk = std::min<std::size_t>(in_left, UINT_MAX);
      zs->avail_in = static_cast<uInt>(chunk);
      in_left -= chunk;
    }
    if (size == room) {  // only a length that lies fills it before its end
      room = std::min(n + 1, std::max(room * 2, room + (std::size_t{64} << 10)));
      output_.SetSizeUninitialized(static_cast<std::int64_t>(room));
    }
    const std::size_t offered = std::min<std::size_t>(room - size, UINT_MAX);
    zs->next_out = static_cast<unsigned char*>(output_.Memory()) + size;
    zs->avail_out = static_cast<uInt>(offered);
    const uInt in_before = zs->avail_in;
    const int rc = inflate(zs.get(), Z_NO_FLUSH);
    const std::size_t produced = offered - zs->avail_out;
    if (produced > n - size)
      Refuse("inflates to more than the declared " + std::to_string(n) + " bytes");
    size += produced;
    if (rc == Z_STREAM_END)
      break;
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR)
      Refuse(zs->msg ? zs->msg : "corrupt data");
    // Z_OK or Z_BUF_ERROR: no progress with all input used means the stream
    // was cut short.
    if (zs->avail_in == 0 && in_left == 0 && produced == 0 && in_before == 0)
      Refuse("the compressed data end before the stream does");
    if (rc == Z_BUF_ERROR && zs->avail_in == 0 && in_left == 0)
      Refuse("the compressed data end before the stream does");
  }
  output_.SetSizeUninitialized(static_cast<std::int64_t>(size));
  if (size != n)
    Refuse("inflates to " + std::to_string(size) + " bytes, not the declared " +
           std::to_string(n));
  return output_.View();
}

void TvxCompress::Decompress(sys::TMemoryStream& stream) {
  Inflate(stream.View());
  // The caller's stream takes the inflated block; output_ keeps the payload's
  // block for reuse when it is small.
  stream.Swap(output_);
  stream.SetPosition(0);
  output_.SetSize(0);
  ReleaseLargeBuffer();
}

void TvxCompress::DecompressToDataSet(data::RecordSet& data_set, sys::TMemoryStream& stream) {
  data_set.LoadFromMemory(Inflate(stream.View()));
  ReleaseLargeBuffer();
}

void TvxCompress::DecompressToDataSet(data::RecordSet& data_set, sys::TMemoryStream& stream,
                                      data::RowObserver& observer) {
  data_set.LoadFromMemory(Inflate(stream.View()), observer);
  ReleaseLargeBuffer();
}

struct TvxInflateStream::State {
  ZStream zs;
  std::unique_ptr<unsigned char[]> chunk = std::make_unique_for_overwrite<unsigned char[]>(kChunkSize);
};

TvxInflateStream::TvxInflateStream(Sink sink, std::int64_t max_size)
    : sink_(std::move(sink)), max_size_(max_size) {}

TvxInflateStream::~TvxInflateStream() = default;

void TvxInflateStream::Write(std::string_view piece) {
  if (declared_ < 0) {
    const std::size_t take = std::min(piece.size(), 4 - header_.size());
    header_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (header_.size() < 4)
      return;
    const auto* p = reinterpret_cast<const unsigned char*>(header_.data());
    const auto n = static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                             std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    if (n < 0)
      Refuse("negative length " + std::to_string(n));
    if (n > max_size_)
      Refuse("length " + std::to_string(n) + " above the limit of " + std::to_string(max_size_));
    declared_ = n;
    state_ = std::make_unique<State>();
  }
  if (piece.empty() || ended_)
    return;
  anyData_ = true;
  z_stream* zs = state_->zs.get();
  zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  std::size_t in_left = piece.size();
  zs->avail_in = 0;
  bool full = false;  // the last call filled the chunk: zlib may hold more output
  for (;;) {
    if (zs->avail_in == 0 && in_left > 0) {
      const std::size_t chunk = std::min<std::size_t>(in_left, UINT_MAX);
      zs->avail_in = static_cast<uInt>(chunk);
      in_left -= chunk;
    } else if (zs->avail_in == 0 && !full) {
      return;
    }
    const auto left = static_cast<std::size_t>(declared_ - produced_);
    const std::size_t room = std::min(kChunkSize, left + 1);
    zs->next_out = state_->chunk.get();
    zs->avail_out = static_cast<uInt>(room);
    const int rc = inflate(zs, Z_NO_FLUSH);
    const std::size_t made = room - zs->avail_out;
    if (made > left)
      Refuse("inflates to more than the declared " + std::to_string(declared_) + " bytes");
    if (made > 0)
      sink_(reinterpret_cast<const char*>(state_->chunk.get()), made);
    produced_ += static_cast<std::int64_t>(made);
    full = zs->avail_out == 0;
    if (rc == Z_STREAM_END) {
      ended_ = true;
      return;
    }
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR)
      Refuse(zs->msg ? zs->msg : "corrupt data");
    if (rc == Z_BUF_ERROR && zs->avail_in == 0 && in_left == 0)
      return;  // wants the next piece
  }
}

void TvxInflateStream::Finish() {
  if (declared_ < 0)
    Refuse("fewer than 4 bytes");
  if (!ended_ && !(declared_ == 0 && !anyData_))
    Refuse("the compressed data end before the stream does");
  if (produced_ != declared_)
    Refuse("inflates to " + std::to_string(produced_) + " bytes, not the declared " + std::to_string(declared_));
}

std::string MakeCompressedPayload(std::string_view bytes, int level) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    Refuse("data of " + std::to_string(bytes.size()) + " bytes do not fit an int32 length");
  const uLong bound = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(4 + bound, '\0');
  const auto n = static_cast<std::uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>(n >> (8 * i));
  uLongf size = bound;
  const int rc = compress2(reinterpret_cast<Bytef*>(out.data() + 4), &size,
                           reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                           level);
  if (rc == Z_MEM_ERROR)
    throw std::bad_alloc();
  if (rc != Z_OK)
    Refuse("zlib could not compress (" + std::to_string(rc) + ")");
  out.resize(4 + size);
  return out;
}

TvxDSHandler::TvxDSHandler() : compress_(std::make_unique<TvxCompress>()) {}
TvxDSHandler::~TvxDSHandler() = default;

void TvxDSHandler::LoadDataSet(data::RecordSet& data_set, TXmlStream& message) {
  compress_->DecompressToDataSet(data_set, message.MasterStream);
}
