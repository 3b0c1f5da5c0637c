#include "core/runtime/xml_stream.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/runtime/net_packet.h"
#include "platform/base/text.h"

namespace {

constexpr std::string_view kHeaderStart = "<vxerp_msg ";
constexpr std::string_view kHeaderEnd = ">\r\n";
constexpr std::string_view kValueStart = "<vxerp_value";
constexpr std::string_view kItemStart = "<vxerp_item";
constexpr std::string_view kElementEnd = "/>\r\n";
constexpr std::string_view kMasterStart = "<mtds>\r\n";
constexpr std::string_view kMasterEnd = "</mtds>\r\n";
constexpr std::string_view kDetailStart = "<dtds>\r\n";
constexpr std::string_view kDetailEnd = "</dtds>\r\n";
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kQuote = '\'';
// SetValue stores a value's quotes as this byte, so a value never holds a raw quote.
constexpr char kStoredQuote = '\x08';

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameChar(char c) { return !IsBlank(c) && c != '=' && c != kQuote && c != '<' && c != '>' && c != '/'; }

// The first place of marker at or after from that lies outside quoted values
// (quotes are counted from `from`, which must itself lie outside them).
std::size_t FindOutsideQuotes(std::string_view text, std::size_t from, std::string_view marker) {
  bool quoted = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kQuote)
      quoted = !quoted;
    else if (!quoted && c == marker.front() && text.substr(i, marker.size()) == marker)
      return i;
  }
  return std::string_view::npos;
}

struct Attribute {
  std::size_t value_begin = 0; // behind the opening quote
  std::size_t value_end = 0;   // at the closing quote
  bool closed = false;         // false: no closing quote follows
};

// The attribute of that whole name at or after from, outside quoted values:
// name, blanks, "=", anything up to the opening quote, the value up to the
// closing quote. A name that is not followed by "=" (a tag name) is passed over.
std::optional<Attribute> FindAttribute(std::string_view text, std::string_view name, std::size_t from = 0) {
  bool quoted = false;
  std::size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == kQuote) {
      quoted = !quoted;
      ++i;
      continue;
    }
    if (quoted || !IsNameChar(c)) {
      ++i;
      continue;
    }
    const std::size_t token_begin = i;
    while (i < text.size() && IsNameChar(text[i]))
      ++i;
    if (text.substr(token_begin, i - token_begin) != name)
      continue;
    std::size_t j = i;
    while (j < text.size() && IsBlank(text[j]))
      ++j;
    if (j >= text.size() || text[j] != '=')
      continue;
    Attribute attribute;
    const std::size_t open = text.find(kQuote, j + 1);
    if (open == std::string_view::npos)
      return attribute;
    attribute.value_begin = attribute.value_end = open + 1;
    const std::size_t close = text.find(kQuote, open + 1);
    if (close == std::string_view::npos)
      return attribute;
    attribute.value_end = close;
    attribute.closed = true;
    return attribute;
  }
  return std::nullopt;
}

std::string AttributeValue(std::string_view element, std::string_view name) {
  std::optional<Attribute> attribute = FindAttribute(element, name);
  if (!attribute || !attribute->closed)
    return "";
  std::string value(element.substr(attribute->value_begin, attribute->value_end - attribute->value_begin));
  std::replace(value.begin(), value.end(), kStoredQuote, kQuote);
  return value;
}

// Texts cross to and from the server in its code page; ASCII is the same in
// both, and the common case of an ASCII text goes without a conversion.
void WriteWireText(TvxNetPacket& packet, const std::string& text) {
  if (sys::IsAscii(text))
    packet.WriteString(text);
  else
    packet.WriteString(sys::ToGbk(text));
}

// The bytes between from and the packet's position are all ASCII. (Counts of texts
// shorter than 128 bytes are ASCII bytes too; a longer one only costs the quick answer.)
bool ReadBytesAreAscii(TvxNetPacket& packet, std::int64_t from) {
  const std::int64_t to = packet.GetPosition();
  return to <= from || sys::IsAscii(std::string_view(packet.Memory() + from, static_cast<std::size_t>(to - from)));
}

void EmptyStream(sys::TMemoryStream& stream) {
  stream.SetSize(0);
  stream.SetPosition(0);
}

// An element that begins exactly at pos with start and ends with the first
// "/>\r\n" outside quoted values; its length, or 0.
std::size_t ElementLength(std::string_view data, std::size_t pos, std::string_view start) {
  if (data.substr(pos, start.size()) != start)
    return 0;
  const std::size_t end = FindOutsideQuotes(data, pos + start.size(), kElementEnd);
  return end == std::string_view::npos ? 0 : end + kElementEnd.size() - pos;
}

// A data section that begins exactly at pos: copies its content into target
// and returns the section's length, or 0 when there is none. The writer puts
// CR LF in front of the end marker; that CR LF is not part of the data.
std::size_t ReadDataSection(std::string_view data, std::size_t pos, std::string_view start, std::string_view end,
                            sys::TMemoryStream& target) {
  if (data.substr(pos, start.size()) != start)
    return 0;
  const std::size_t content = pos + start.size();
  std::size_t content_end;
  std::size_t section_end;
  const std::string closing = std::string(kLineEnd) + std::string(end);
  if (std::size_t found = data.find(closing, content); found != std::string_view::npos) {
    content_end = found;
    section_end = found + closing.size();
  } else if (found = data.find(end, content); found != std::string_view::npos) {
    content_end = found;
    section_end = found + end.size();
  } else {
    return 0;
  }
  EmptyStream(target);
  target.WriteBuffer(data.data() + content, static_cast<std::int64_t>(content_end - content));
  target.SetPosition(0);
  return section_end - pos;
}

// The four-state marker scan of ReadBetweenMarkers: offsets (relative to
// data) of the start marker and of the end of the end marker.
struct Span {
  std::size_t start;
  std::size_t content;
  std::size_t content_end;
  std::size_t end;
};

std::optional<Span> ScanMarkers(std::string_view data, std::string_view start_marker, std::string_view end_marker) {
  if (data.size() < 2 || start_marker.empty() || end_marker.empty())
    return std::nullopt;
  int state = 0;
  std::size_t matched = 0;
  Span span{};
  for (std::size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    switch (state) {
    case 0:
      if (c == start_marker[0]) {
        span.start = i;
        matched = 1;
        state = 1;
      }
      break;
    case 1:
      state = c == start_marker[matched] ? 1 : 0;
      if (state == 1)
        ++matched;
      break;
    case 2:
      if (c == end_marker[0]) {
        span.content_end = i;
        matched = 1;
        state = 3;
      }
      break;
    case 3:
      state = c == end_marker[matched] ? 3 : 2;
      if (state == 3)
        ++matched;
      break;
    }
    if (state == 1 && matched == start_marker.size()) {
      span.content = i + 1;
      state = 2;
    } else if (state == 3 && matched == end_marker.size()) {
      span.end = i + 1;
      return span;
    }
  }
  return std::nullopt;
}

std::string_view Unread(sys::TMemoryStream& stream) {
  const std::string_view all = stream.View();
  const std::int64_t position = stream.Position();
  return position >= static_cast<std::int64_t>(all.size()) ? std::string_view() : all.substr(position);
}

} // namespace

// ---- section extraction ----

std::string ReadBetweenMarkers(sys::TMemoryStream& stream, std::string_view start_marker,
                               std::string_view end_marker, bool strip) {
  const std::string_view data = Unread(stream);
  std::optional<Span> span = ScanMarkers(data, start_marker, end_marker);
  if (!span)
    return "";
  stream.Seek(static_cast<std::int64_t>(span->end), sys::soCurrent);
  return strip ? std::string(data.substr(span->content, span->content_end - span->content))
               : std::string(data.substr(span->start, span->end - span->start));
}

bool CopyBetweenMarkers(sys::TMemoryStream& stream, sys::TMemoryStream& target, std::string_view start_marker,
                        std::string_view end_marker, bool strip) {
  const std::string_view data = Unread(stream);
  std::optional<Span> span = ScanMarkers(data, start_marker, end_marker);
  if (!span)
    return false;
  const std::size_t from = strip ? span->content : span->start;
  const std::size_t to = strip ? span->content_end : span->end;
  EmptyStream(target);
  target.WriteBuffer(data.data() + from, static_cast<std::int64_t>(to - from));
  target.SetPosition(0);
  stream.Seek(static_cast<std::int64_t>(span->end), sys::soCurrent);
  return true;
}

// ---- TXmlStream ----

TXmlStream::TXmlStream() : ValueElement(kEmptyValueElement), ItemElement(kEmptyItemElement) {}

TXmlStream::TXmlStream(sys::TMemoryStream& source) : TXmlStream() { LoadFromStream(source); }

void TXmlStream::Clear(bool clear_client_id, bool clear_streams) {
  Operate.clear();
  ClassId.clear();
  ServerId.clear();
  if (clear_client_id)
    ClientId.clear();
  ValueElement = kEmptyValueElement;
  ItemElement = kEmptyItemElement;
  if (clear_streams) {
    EmptyStream(MasterStream);
    EmptyStream(DetailStream);
  }
}

// The text form, piece by piece, to append (a string_view each); its length
// is known up front, so the target is sized once.
template <typename Append> void TXmlStream::WriteText(Append append) const {
  append("<vxerp_msg length='1' operate='");
  append(Operate);
  append("' classid='");
  append(ClassId);
  append("' clientid='");
  append(ClientId);
  append("' serverid='");
  append(ServerId);
  append("'>\r\n");
  append(ValueElement);
  append(ItemElement);
  const auto section = [&append](std::string_view start, const TvxEnhanceStream& stream, std::string_view end) {
    const std::string_view bytes = stream.View();
    if (bytes.empty())
      return;
    append(start);
    append(bytes);
    append(kLineEnd);
    append(end);
  };
  section(kMasterStart, MasterStream, kMasterEnd);
  section(kDetailStart, DetailStream, kDetailEnd);
  append(kPacketTail);
}

std::int64_t TXmlStream::TextSize() const {
  std::int64_t size = 0;
  WriteText([&size](std::string_view piece) { size += static_cast<std::int64_t>(piece.size()); });
  return size;
}

std::string TXmlStream::SaveToText() const {
  std::string text;
  text.reserve(static_cast<std::size_t>(TextSize()));
  WriteText([&text](std::string_view piece) { text += piece; });
  return text;
}

// Written straight into the target: a large stream is copied once, into
// memory the target keeps from one message to the next.
void TXmlStream::SaveToStream(sys::TMemoryStream& target) const {
  EmptyStream(target);
  target.Reserve(TextSize());
  WriteText([&target](std::string_view piece) {
    target.WriteBuffer(piece.data(), static_cast<std::int64_t>(piece.size()));
  });
  target.SetPosition(0);
}

bool TXmlStream::LoadFromStream(sys::TMemoryStream& source) {
  const std::string_view data = source.View();
  std::size_t pos = static_cast<std::size_t>(std::min<std::int64_t>(source.Position(), data.size()));
  const auto advance = [&](std::size_t length) {
    pos += length;
    source.SetPosition(static_cast<std::int64_t>(pos));
  };

  // 1. The header line, its end found outside quoted values.
  if (data.substr(pos, kHeaderStart.size()) != kHeaderStart)
    return false;
  const std::size_t header_end = FindOutsideQuotes(data, pos + kHeaderStart.size(), kHeaderEnd);
  if (header_end == std::string_view::npos)
    return false;
  const std::string_view header = data.substr(pos, header_end + kHeaderEnd.size() - pos);
  advance(header.size());

  // 2. The four attributes, each looked for behind the one before.
  const std::pair<std::string_view, std::string*> attributes[] = {
      {"operate", &Operate}, {"classid", &ClassId}, {"clientid", &ClientId}, {"serverid", &ServerId}};
  std::size_t from = 0;
  for (const auto& [name, member] : attributes) {
    std::optional<Attribute> attribute = FindAttribute(header, name, from);
    if (!attribute)
      return false;
    member->clear();
    if (attribute->closed) {
      member->assign(header.substr(attribute->value_begin, attribute->value_end - attribute->value_begin));
      from = attribute->value_end + 1;
    }
  }

  // 3. and 4. The value and item elements, kept whole.
  std::size_t length = ElementLength(data, pos, kValueStart);
  if (length == 0)
    return false;
  ValueElement.assign(data.substr(pos, length));
  advance(length);
  length = ElementLength(data, pos, kItemStart);
  if (length == 0)
    return false;
  ItemElement.assign(data.substr(pos, length));
  advance(length);

  // 5. and 6. The data sections, each only when it stands right here.
  if (std::size_t section = ReadDataSection(data, pos, kMasterStart, kMasterEnd, MasterStream))
    advance(section);
  if (std::size_t section = ReadDataSection(data, pos, kDetailStart, kDetailEnd, DetailStream))
    advance(section);
  return true;
}

void TXmlStream::SaveToPacket(TvxNetPacket& packet) const {
  EmptyStream(packet.Body());
  packet.Write(kPacketHead.data(), static_cast<std::int64_t>(kPacketHead.size()));
  for (const std::string* text : {&Operate, &ClassId, &ClientId, &ServerId, &ValueElement, &ItemElement})
    WriteWireText(packet, *text);
  packet.WriteStream(MasterStream);
  packet.WriteStream(DetailStream);
  packet.Write(kPacketTail.data(), static_cast<std::int64_t>(kPacketTail.size()));
  packet.SetPosition(0);
}

void TXmlStream::LoadFromPacket(TvxNetPacket& packet) {
  // The head is passed over unread; the packet's framing has checked it.
  packet.Seek(static_cast<std::int64_t>(kPacketHead.size()), sys::soCurrent);
  const std::int64_t textsBegin = packet.GetPosition();
  const auto texts = {&Operate, &ClassId, &ClientId, &ServerId, &ValueElement, &ItemElement};
  for (std::string* text : texts)
    packet.ReadString(*text);
  // The texts come in the server's code page. Mostly they are ASCII, the same in
  // both, and one look at the bytes of all six settles that; otherwise each is
  // converted unless it is ASCII itself.
  if (!ReadBytesAreAscii(packet, textsBegin))
    for (std::string* text : texts)
      if (!sys::IsAscii(*text))
        *text = sys::FromGbk(*text);
  packet.ReadStream(MasterStream);
  packet.ReadStream(DetailStream);
}

std::string TXmlStream::GetValue(std::string_view name) const { return AttributeValue(ValueElement, name); }

std::string TXmlStream::GetItem(std::string_view name) const { return AttributeValue(ItemElement, name); }

void TXmlStream::SetValue(std::string_view name, std::string_view value) {
  std::string stored(value);
  std::replace(stored.begin(), stored.end(), kQuote, kStoredQuote);
  std::optional<Attribute> attribute = FindAttribute(ValueElement, name);
  if (attribute && attribute->closed) {
    ValueElement.replace(attribute->value_begin, attribute->value_end - attribute->value_begin, stored);
    return;
  }
  std::string inserted;
  inserted.reserve(name.size() + stored.size() + 4);
  inserted += ' ';
  inserted += name;
  inserted += "='";
  inserted += stored;
  inserted += kQuote;
  ValueElement.insert(std::min(kValueStart.size(), ValueElement.size()), inserted);
}
