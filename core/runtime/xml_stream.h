// TXmlStream, the message envelope, in its text form (between the core and
// the module libraries) and its packet form (on the server connection).
//
// Text form, with nothing between the parts:
//   "<vxerp_msg length='1' operate='" Operate "' classid='" ClassId "' "
//   "clientid='" ClientId "' serverid='" ServerId "'>\r\n"
//   ValueElement ItemElement
//   ["<mtds>\r\n" master bytes "\r\n</mtds>\r\n"]   only when not empty
//   ["<dtds>\r\n" detail bytes "\r\n</dtds>\r\n"]   only when not empty
//   "</vxerp_msg>"
// Packet form: "<vxerp_msg " (11 bytes), six counted texts (Operate, ClassId,
// ClientId, ServerId, ValueElement, ItemElement), int64 size + master bytes,
// int64 size + detail bytes, "</vxerp_msg>" (12 bytes); little-endian.
//
// Texts are UTF-8 in memory and in the text form; the six counted texts of
// the packet form are in the server's code page (GBK), their counts in GBK
// bytes. The streams are raw bytes in both forms.
//
// Inside the value and item elements an attribute is: blank, name, "='",
// value, "'". SetValue stores every quote of a value as the byte 8 and
// GetValue/GetItem turn it back, so a value never holds a raw quote; names are
// matched whole and only outside quoted values.
#pragma once

#include <string>
#include <string_view>

#include "core/runtime/enhance_stream.h"

class TvxNetPacket;

class TXmlStream {
public:
  TXmlStream();
  // The empty message, then LoadFromStream (callers that must know whether
  // the text was whole call LoadFromStream themselves).
  explicit TXmlStream(sys::TMemoryStream& source);
  TXmlStream(const TXmlStream&) = delete;
  TXmlStream& operator=(const TXmlStream&) = delete;

  // Operate, ClassId, ServerId empty; ClientId only when clear_client_id;
  // both elements back to their empty forms; the streams emptied only when
  // clear_streams.
  void Clear(bool clear_client_id = true, bool clear_streams = true);

  // Writes the text form into target (emptied first, left at position 0).
  void SaveToStream(sys::TMemoryStream& target) const;
  // The text form as a string.
  std::string SaveToText() const;
  // Reads the text form from source's position. False when the header, one of
  // the four attributes, the value or the item element is missing or its
  // quotes do not close; what was read before stays. A data section that is
  // absent leaves its stream as it was.
  bool LoadFromStream(sys::TMemoryStream& source);

  // Writes the packet form into the packet's body (emptied first, left at 0).
  void SaveToPacket(TvxNetPacket& packet) const;
  // Reads the packet form from the body's position. Never fails: counts that
  // run past the end give empty texts and streams.
  void LoadFromPacket(TvxNetPacket& packet);

  // The attribute's value in ValueElement / ItemElement; "" when absent.
  std::string GetValue(std::string_view name) const;
  std::string GetItem(std::string_view name) const;
  // Replaces the value in place, or inserts " name='value'" directly behind
  // "<vxerp_value" (so attributes stand in the reverse order of first setting).
  void SetValue(std::string_view name, std::string_view value);

  std::string Operate;
  std::string ClassId;
  std::string ClientId;
  std::string ServerId;
  std::string ValueElement;
  std::string ItemElement;
  TvxEnhanceStream MasterStream;
  TvxEnhanceStream DetailStream;

  static constexpr std::string_view kEmptyValueElement = "<vxerp_value/>\r\n";
  static constexpr std::string_view kEmptyItemElement = "<vxerp_item/>\r\n";
  static constexpr std::string_view kPacketHead = "<vxerp_msg ";
  static constexpr std::string_view kPacketTail = "</vxerp_msg>";

private:
  template <typename Append> void WriteText(Append append) const;
  std::int64_t TextSize() const;
};

// Section extraction over a memory stream, from its position to its end.
// The start marker is looked for first, then the end marker behind it; a
// byte that breaks a partial match is not tried again as a marker's first
// byte. With strip the result is the content between the markers, without it
// the whole span from the start marker through the end marker. On success the
// position moves past the end marker; when the data end first (or fewer than
// 2 bytes remain) the result is "" / the target is untouched and the position
// stays.
std::string ReadBetweenMarkers(sys::TMemoryStream& stream, std::string_view start_marker,
                               std::string_view end_marker, bool strip);
// As ReadBetweenMarkers, into target (emptied first, left at position 0).
// Returns whether the span was found.
bool CopyBetweenMarkers(sys::TMemoryStream& stream, sys::TMemoryStream& target,
                        std::string_view start_marker, std::string_view end_marker, bool strip);
