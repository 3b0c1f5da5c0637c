// Base64 of RFC 4648 (standard alphabet, "=" filler, no line breaks), as the
// tools library exports it to page scripts and uses it for report texts.
//
// Decoding takes whole groups of four characters; a trailing partial group is
// ignored. The text is checked: a character outside the alphabet, or a "="
// anywhere but at the end of the last whole group, makes the text malformed.
// The pointer form then writes nothing and answers 0; the text and stream
// forms raise sys::EConvertError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sys {
class TStream;
}

// Bytes read from an input stream per encoded piece (a whole number of
// 3-byte groups) and characters per decoded piece (of 4-character groups).
constexpr std::int64_t kBase64EncodePiece = 6144;
constexpr std::int64_t kBase64DecodePiece = 8192;

// ((n + 2) div 3) x 4
std::size_t Base64EncodeBufSize(std::size_t n);
// Writes the encoding of length bytes to target (Base64EncodeBufSize(length)
// characters of room); returns the characters written.
std::size_t Base64Encode(const void* source, std::size_t length, char* target);
std::string Base64Encode(const void* source, std::size_t length);
// Encodes count bytes of input from position (count <= 0: to the end) to
// output, a piece at a time. A negative position, or one at or past the end,
// does nothing. Returns the characters written.
std::int64_t Base64Encode(sys::TStream& input, sys::TStream& output, std::int64_t position, std::int64_t count);
std::string StrToBase64(std::string_view text);

// Room for decoding length characters: (length div 4) x 3.
std::size_t Base64DecodeBufSize(const char* source, std::size_t length);
// Decodes into target (Base64DecodeBufSize bytes of room); the bytes written,
// 0 for malformed text.
std::size_t Base64Decode(const char* source, std::size_t length, void* target);
// The decoded bytes; raises sys::EConvertError for malformed text.
std::string Base64Decode(const char* source, std::size_t length);
// As the stream encoder, 8192 characters a piece. Malformed text raises
// sys::EConvertError; the pieces before the fault are already written.
std::int64_t Base64Decode(sys::TStream& input, sys::TStream& output, std::int64_t position, std::int64_t count);
std::string Base64ToStr(std::string_view text);
