// TvxEnhanceStream, the core's memory stream (the body of every pooled
// packet), and the functions that write and read integers and counted texts
// on streams.
//
// Integers are int32, little-endian. A counted text is an int32 count equal
// to the text's length plus 1, the text's bytes and one zero byte (the empty
// text is 01 00 00 00 00). The functions move bytes unchanged: texts that
// come from the server are in its code page, and the caller converts them
// where they become text (sys::FromGbk).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/memory_stream.h"

class TvxEnhanceStream : public sys::TMemoryStream {
public:
  TvxEnhanceStream() = default;
};

// Each returns the stream passed in, so that calls chain.
sys::TStream& StreamWriteInt(sys::TStream& stream, std::int32_t value);
sys::TStream& StreamWriteText(sys::TStream& stream, std::string_view text);
// Fewer than 4 bytes behind the position: value 0, nothing consumed.
sys::TStream& StreamReadInt(sys::TStream& stream, std::int32_t& value);
// Reads the count; when it is above 0 and at least that many bytes remain, the
// text is the first count - 1 of them and all count bytes are consumed;
// otherwise the text is "" and only the count's bytes are consumed.
sys::TStream& StreamReadText(sys::TStream& stream, std::string& text);

// As StreamReadText, but false (and "" with only the count consumed) when the
// count runs past the end of the stream or fewer than 4 bytes remain. Loaders
// of outside bytes use it to stop at a truncated text.
bool StreamReadTextChecked(sys::TStream& stream, std::string& text);

// Every byte of the stream from its start, whatever its position; the
// position is restored.
std::vector<char> StreamToBuffer(sys::TStream& stream);

// The bytes behind the stream's position (0 when the position is at or past the end).
std::int64_t StreamRemaining(sys::TStream& stream);
