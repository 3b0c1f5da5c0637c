// Text helpers. Text is UTF-8 in memory; positions and lengths count bytes
// (as the class library counts bytes of its ANSI strings). Case rules cover
// ASCII letters only: the system's texts are Chinese, which has no case.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

// Code pages in which the system reads and writes bytes outside memory.
enum class CodePage { Utf8, Gbk };

// UTF-8 text to GBK bytes. Characters that GBK cannot hold, and bytes that are
// not valid UTF-8, become '?' (one byte each). Never throws.
std::string ToGbk(std::string_view utf8);
// As ToGbk, but strict: nullopt when a character has no GBK code or the input
// is not valid UTF-8, for callers that must not hand on a changed text.
std::optional<std::string> TryToGbk(std::string_view utf8);
// GBK bytes to UTF-8 text. Bytes that are not valid GBK become '?'. Never throws.
std::string FromGbk(std::string_view gbk);
// The length in bytes of ToGbk(utf8), without building it ("数据类型未定义" is 14).
std::size_t GbkLength(std::string_view utf8);
// Text to bytes and back in the given code page (UTF-8: unchanged).
std::string EncodeText(std::string_view utf8, CodePage page);
std::string DecodeText(std::string_view bytes, CodePage page);
bool IsValidUtf8(std::string_view text);
// UTF-8 to UTF-16 and back (the component objects' text). Bytes that are not
// valid UTF-8, and lone surrogates, become U+FFFD. Never throws.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Every byte below 0x80: the same text in UTF-8 and in GBK.
bool IsAscii(std::string_view text);

// Compares bytes with ASCII letters folded to upper case: <0, 0, >0.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Case-sensitive byte compare: <0, 0, >0.
int CompareStr(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool StartsText(std::string_view prefix, std::string_view text);
bool EndsText(std::string_view suffix, std::string_view text);
bool ContainsText(std::string_view text, std::string_view part);

// Remove spaces and control characters (bytes <= ' ') at the ends.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// 1-based byte position of sub in text, 0 when absent (or when sub is empty).
int Pos(std::string_view sub, std::string_view text);
// As Pos, searching from the 1-based byte offset on.
int PosEx(std::string_view sub, std::string_view text, int offset = 1);
// count bytes from the 1-based index, clipped to the text.
std::string Copy(std::string_view text, int index, int count);
// 1-based position of the last byte of text that is one of delimiters, 0 if none.
int LastDelimiter(std::string_view delimiters, std::string_view text);
// Doubles each single quote and wraps the text in single quotes.
std::string QuotedStr(std::string_view text);

enum ReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(std::string_view text, std::string_view old_pattern, std::string_view new_pattern,
                          unsigned flags = rfReplaceAll);

}  // namespace sys
