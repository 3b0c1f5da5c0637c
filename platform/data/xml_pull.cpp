/*
 * Reads an XML document forward in one pass, checking that it is well formed while handing out
 * element names, namespaces and attributes as views into the document bytes. The constructor
 * converts a document declared in another encoding to UTF-8 and keeps that copy in converted_.
 * NextStartElement drives the rest: its first call reads the prolog and the root start tag, and
 * later calls pass over text, comments, CDATA and processing instructions until the next start or
 * end tag. ReadStartTag fills attributes_ and pushes namespace bindings tagged with the element's
 * depth, and NextStartElement pops them when that element ends. Every error throws ParseError
 * through Fail, carrying the line of pos_.
 */
#include "platform/data/xml_pull.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace data::xml {

namespace {

// The namespace the prefix "xml" resolves to without any declaration; kXmlnsNs is given to the
// namespace declaration attributes themselves.
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// Bytes an attribute value or text scan must look at; everything else is
// copied as it stands.
enum : std::uint8_t { kPlainByte = 0, kStop = 1, kBlank = 2, kHigh = 3, kBad = 4 };

// Classifies each byte for the scanning loops: control bytes below 0x20 are kBad, except tab, line
// feed and carriage return, which are kBlank; bytes from 0x80 up are kHigh and need a UTF-8 check;
// the given stop characters are set last, so they override the others.
struct ByteTable {
  std::uint8_t value[256];
  constexpr explicit ByteTable(std::string_view stops) : value{} {
    for (int c = 0; c < 0x20; ++c) value[c] = kBad;
    for (unsigned char c : {'\t', '\n', '\r'}) value[c] = kBlank;
    for (int c = 0x80; c < 0x100; ++c) value[c] = kHigh;
    for (char c : stops) value[static_cast<unsigned char>(c)] = kStop;
  }
};

constexpr ByteTable kInDoubleQuotes("\"<&");
constexpr ByteTable kInSingleQuotes("'<&");
// '>' is a stop in text only so that ReadText can refuse "]]>".
constexpr ByteTable kInText("<&>");

// Any byte from 0x80 up is accepted here, so non-ASCII names are validated afterwards as UTF-8 by
// ReadName.
bool NameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool NameChar(unsigned char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool XmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of the UTF-8 sequence at p (at most n bytes), 0 when it is not one
// (overlong, a surrogate, beyond U+10FFFF, cut short).
std::size_t Utf8Length(const unsigned char* p, std::size_t n, std::uint32_t& code) {
  // Example: E2 82 AC gives len 3 and code 2, then 0x82, then 0x20AC, which passes the 0x800
  // minimum; E0 80 80 decodes to 0 and is refused as overlong. Lead bytes C0, C1 and F5 to FF are
  // refused outright because they can only start overlong or out-of-range sequences.
  const unsigned char c = p[0];
  std::size_t len;
  std::uint32_t min;
  if (c < 0x80) {
    code = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, code = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, code = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, code = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return 0;
  return len;
}

// Expects c to be at most 0x10FFFF. Example: 0xE9 gives 0xC3 (0xC0 | 3) and then 0xA9 (0x80 |
// 0x29).
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A reference without its "&" and ";": the character it stands for, or -1.
long ReferencedChar(std::string_view name) {
  // The five predefined entities are the only named references; since a document type declaration
  // is refused, no other name can be defined.
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  if (name.size() < 2 || name[0] != '#') return -1;
  // Only a lowercase 'x' marks hex, so "#X41" is refused when the 'X' is read as a digit.
  const bool hex = name[1] == 'x';
  name.remove_prefix(hex ? 2 : 1);
  // At most eight digits, so the value fits in 32 bits: "FFFFFFFF" or "99999999" cannot overflow,
  // and XmlChar then refuses anything beyond U+10FFFF.
  if (name.empty() || name.size() > 8) return -1;
  std::uint32_t code = 0;
  for (char c : name) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return -1;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  return XmlChar(code) ? static_cast<long>(code) : -1;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The encoding the declaration at the start names, "" when none.
std::string DeclaredEncoding(std::string_view doc) {
  // A loose scan that only picks the encoding. With no "?>", the whole document is searched.
  // Example: <?xml version="1.0" encoding='ISO-8859-1'?> yields ISO-8859-1, the quote character
  // used to close being the one that opened.
  if (doc.substr(0, 5) != "<?xml") return {};
  const std::size_t end = doc.find("?>");
  const std::string_view decl = doc.substr(0, end);
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  std::size_t i = at + 8;
  while (i < decl.size() && (Blank(decl[i]) || decl[i] == '=')) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const std::size_t close = decl.find(decl[i], i + 1);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(i + 1, close - i - 1));
}

}  // namespace

// ---- Attribute ---------------------------------------------------------------

void Attribute::AppendValue(std::string& out) const {
  // Plain values are copied as written; other values are decoded character by character.
  if (plain) {
    out.append(raw);
    return;
  }
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '&') {
      const std::size_t semi = raw.find(';', i);
      // Expects each '&' in raw to start a reference already checked by ReadAttributeValue, so the
      // ';' is there and the character is valid. Example: "a&#x41;b" gives i at '&' and semi at 6,
      // appends "A", and the loop's ++i then steps past the ';'.
      AppendUtf8(out, static_cast<std::uint32_t>(ReferencedChar(raw.substr(i + 1, semi - i - 1))));
      i = semi;
    } else if (c == '\r') {
      out.push_back(' ');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;  // a line end is one blank
    } else if (c == '\t' || c == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
}

// ---- PullReader ----------------------------------------------------------------

PullReader::PullReader(std::string_view document) : doc_(document) {
  // A two-byte mark in either byte order means UTF-16, and it overrides whatever the declaration
  // says.
  const bool utf16 = doc_.size() >= 2 && ((static_cast<unsigned char>(doc_[0]) == 0xFF &&
                                           static_cast<unsigned char>(doc_[1]) == 0xFE) ||
                                          (static_cast<unsigned char>(doc_[0]) == 0xFE &&
                                           static_cast<unsigned char>(doc_[1]) == 0xFF));
  // Lowercased so that "UTF-8" and "utf-8" both keep the document in place, without conversion.
  const std::string encoding = utf16 ? std::string("UTF-16") : Lower(DeclaredEncoding(doc_));
  if (!encoding.empty() && encoding != "utf-8" && encoding != "utf8") {
    // Another encoding: the reader works on the document turned into UTF-8.
    QStringDecoder decoder(encoding.c_str());
    if (!decoder.isValid()) Fail("the encoding " + encoding + " is not supported");
    const QString text = decoder.decode(QByteArray::fromRawData(doc_.data(), static_cast<qsizetype>(doc_.size())));
    if (decoder.hasError()) Fail("the document is not in its declared encoding " + encoding);
    const QByteArray utf8 = text.toUtf8();
    converted_.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // From here on every offset, every line number and every view refers to the converted UTF-8
    // text, not to the caller's bytes.
    doc_ = converted_;
  }
}

int PullReader::LineOf(std::size_t pos) const {
  pos = std::min(pos, doc_.size());
  return 1 + static_cast<int>(std::count(doc_.begin(), doc_.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

void PullReader::Fail(const std::string& why) const { throw ParseError(why, LineOf(pos_)); }

void PullReader::SkipBlanks() {
  while (pos_ < doc_.size() && Blank(doc_[pos_])) ++pos_;
}

// Bytes below 0x80 are skipped; only multi-byte sequences are decoded and tested as XML
// characters.
void PullReader::CheckUtf8(std::size_t from, std::size_t to) const {
  const auto* p = reinterpret_cast<const unsigned char*>(doc_.data());
  for (std::size_t i = from; i < to;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t code;
    const std::size_t len = Utf8Length(p + i, to - i, code);
    if (len == 0 || !XmlChar(code)) {
      // Moves pos_ to the bad sequence so that the reported line is the line of that sequence.
      const_cast<PullReader*>(this)->pos_ = i;
      Fail("a byte sequence that is not a UTF-8 character");
    }
    i += len;
  }
}

std::string_view PullReader::ReadName() {
  const std::size_t start = pos_;
  if (pos_ >= doc_.size() || !NameStart(static_cast<unsigned char>(doc_[pos_]))) Fail("a name was expected");
  ++pos_;
  bool high = false;
  while (pos_ < doc_.size() && NameChar(static_cast<unsigned char>(doc_[pos_]))) {
    high |= static_cast<unsigned char>(doc_[pos_]) >= 0x80;
    ++pos_;
  }
  // The first byte is tested separately because high only records the bytes after it.
  if (high || static_cast<unsigned char>(doc_[start]) >= 0x80) CheckUtf8(start, pos_);
  return doc_.substr(start, pos_ - start);
}

namespace {
// Splits a qualified name; false when it is not one (an empty part, two colons).
bool SplitName(std::string_view name, std::string_view& prefix, std::string_view& local) {
  // Examples: "a:b" gives prefix a and local b; "b" gives an empty prefix; ":b", "a:" and "a:b:c"
  // return false.
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    prefix = {};
    local = name;
    return true;
  }
  prefix = name.substr(0, colon);
  local = name.substr(colon + 1);
  return !prefix.empty() && !local.empty() && local.find(':') == std::string_view::npos;
}
}  // namespace

std::string_view PullReader::Resolve(std::string_view prefix, bool element) const {
  // Unprefixed attributes never take the default namespace; an unprefixed element does.
  if (prefix.empty() && !element) return {};
  if (prefix == "xml") return kXmlNs;
  // Searched from the newest binding, so the innermost declaration of a prefix wins; a default
  // namespace bound to "" yields no namespace.
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
    if (it->prefix == prefix) return it->ns;
  if (prefix.empty()) return {};
  Fail("the namespace prefix " + std::string(prefix) + " is not declared");
}

void PullReader::ReadProlog() {
  // A three-byte mark at the very start is skipped, so the declaration can follow it.
  if (doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  // The declaration must come first and be followed by a blank; "<?xml-stylesheet" falls through
  // to the processing instruction path below.
  if (doc_.substr(pos_, 5) == "<?xml" && pos_ + 5 < doc_.size() && Blank(doc_[pos_ + 5])) {
    const std::size_t end = doc_.find("?>", pos_);
    if (end == std::string_view::npos) Fail("the XML declaration is not closed");
    const std::string_view decl = doc_.substr(pos_ + 5, end - pos_ - 5);
    // Only the presence of "version" is checked; the declared encoding was already handled by the
    // constructor.
    if (decl.find("version") == std::string_view::npos) Fail("the XML declaration has no version");
    CheckUtf8(pos_, end);
    pos_ = end + 2;
  }
  // Blanks, comments and processing instructions may come before the root. The root start tag ends
  // the prolog, so after the first NextStartElement the root is the current element.
  for (;;) {
    SkipBlanks();
    if (pos_ >= doc_.size()) Fail("no root element");
    if (doc_.compare(pos_, 4, "<!--") == 0) {
      ReadComment();
    } else if (doc_.compare(pos_, 2, "<?") == 0) {
      ReadProcessingInstruction();
    } else if (doc_.compare(pos_, 9, "<!DOCTYPE") == 0) {
      Fail("a document type declaration is not allowed");
    } else if (doc_[pos_] == '<' && pos_ + 1 < doc_.size() && NameStart(static_cast<unsigned char>(doc_[pos_ + 1]))) {
      ReadStartTag();
      return;
    } else {
      Fail("no root element");
    }
  }
}

void PullReader::ReadComment() {
  const std::size_t body = pos_ + 4;
  // The first "--" after "<!--" must be the closing "-->", so "<!-- a -- b -->" fails.
  const std::size_t dashes = doc_.find("--", body);
  if (dashes == std::string_view::npos) {
    pos_ = doc_.size();
    Fail("a comment is not closed");
  }
  // pos_ is moved to the fault before Fail so that the error carries its line.
  if (dashes + 2 >= doc_.size() || doc_[dashes + 2] != '>') {
    pos_ = dashes;
    Fail("\"--\" inside a comment");
  }
  CheckUtf8(body, dashes);
  pos_ = dashes + 3;
}

void PullReader::ReadProcessingInstruction() {
  pos_ += 2;
  const std::string_view target = ReadName();
  if (Lower(target) == "xml") Fail("an XML declaration that is not at the start");
  const std::size_t end = doc_.find("?>", pos_);
  if (end == std::string_view::npos) {
    pos_ = doc_.size();
    Fail("a processing instruction is not closed");
  }
  // Data after the target needs a leading blank: "<?pi?>" and "<?pi data?>" pass, "<?pi-x" cannot
  // be told apart from the name, and "<?pi!x?>" fails.
  if (end > pos_ && !Blank(doc_[pos_])) Fail("a processing instruction without a blank after its target");
  CheckUtf8(pos_, end);
  pos_ = end + 2;
}

void PullReader::ReadCData() {
  // Nine is the length of "<![CDATA["; the content ends at the first "]]>" and is only checked as
  // UTF-8.
  const std::size_t body = pos_ + 9;
  const std::size_t end = doc_.find("]]>", body);
  if (end == std::string_view::npos) {
    pos_ = doc_.size();
    Fail("a CDATA section is not closed");
  }
  CheckUtf8(body, end);
  pos_ = end + 3;
}

void PullReader::ReadReference() {
  // pos_ is at the '&'. The longest accepted reference, "&#x" followed by eight digits, puts the
  // ';' 11 bytes on, so the search is cut off at 12.
  const std::size_t semi = doc_.find(';', pos_ + 1);
  if (semi == std::string_view::npos || semi - pos_ > 12 || ReferencedChar(doc_.substr(pos_ + 1, semi - pos_ - 1)) < 0)
    Fail("an undefined entity or a bad character reference");
  pos_ = semi + 1;
}

void PullReader::ReadText() {
  const auto* p = reinterpret_cast<const unsigned char*>(doc_.data());
  const std::size_t n = doc_.size();
  // Text is only checked, never returned; the loop stops with pos_ on a '<', or at the end of the
  // document, which the caller reports.
  while (pos_ < n) {
    const unsigned char c = p[pos_];
    switch (kInText.value[c]) {
      case kPlainByte:
      case kBlank: ++pos_; break;
      case kHigh: {
        std::uint32_t code;
        const std::size_t len = Utf8Length(p + pos_, n - pos_, code);
        if (len == 0 || !XmlChar(code)) Fail("a byte sequence that is not a UTF-8 character");
        pos_ += len;
        break;
      }
      // Fail never returns, so this case does not fall through into the default case.
      case kBad: Fail("a control character in the text");
      default:
        if (c == '<') return;
        if (c == '&') {
          ReadReference();
        } else {  // '>'
          // A '>' is allowed in text except right after "]]".
          if (pos_ >= 2 && p[pos_ - 1] == ']' && p[pos_ - 2] == ']') Fail("\"]]>\" in the text");
          ++pos_;
        }
    }
  }
}

// pos_ is at the opening quote. The other quote character is a plain byte inside the value.
void PullReader::ReadAttributeValue(Attribute& a) {
  const char quote = doc_[pos_];
  const ByteTable& table = quote == '"' ? kInDoubleQuotes : kInSingleQuotes;
  const auto* p = reinterpret_cast<const unsigned char*>(doc_.data());
  const std::size_t n = doc_.size();
  const std::size_t start = ++pos_;
  // Stays true while the value has no reference and no tab or line end; a plain space needs no
  // normalising, so it keeps the value plain.
  bool plain = true;
  for (;;) {
    if (pos_ >= n) Fail("an attribute value is not closed");
    const unsigned char c = p[pos_];
    const std::uint8_t kind = table.value[c];
    if (kind == kPlainByte) {
      ++pos_;
      continue;
    }
    if (kind == kHigh) {
      std::uint32_t code;
      const std::size_t len = Utf8Length(p + pos_, n - pos_, code);
      if (len == 0 || !XmlChar(code)) Fail("a byte sequence that is not a UTF-8 character");
      pos_ += len;
    } else if (kind == kBlank) {
      plain = false;
      ++pos_;
    } else if (kind == kBad) {
      Fail("a control character in an attribute value");
    } else if (c == static_cast<unsigned char>(quote)) {
      break;
    } else if (c == '&') {
      plain = false;
      ReadReference();
    } else {
      Fail("\"<\" in an attribute value");
    }
  }
  // Example: a="x&amp;y" gives raw x&amp;y without the quotes and plain false, so Value() yields
  // x&y.
  a.raw = doc_.substr(start, pos_ - start);
  a.plain = plain;
  ++pos_;  // the closing quote
}

void PullReader::ReadStartTag() {
  ++pos_;  // '<'
  const std::string_view qname = ReadName();
  std::string_view prefix, local;
  if (!SplitName(qname, prefix, local)) Fail("the element name " + std::string(qname) + " is not a qualified name");
  // Clearing attributes_ ends the life of the views and pointers handed out for the previous
  // element.
  attributes_.clear();
  // The nesting level the new element will have: the root is 1. Bindings are tagged with it so
  // they can be dropped when the element ends.
  const std::size_t depth = open_.size() + 1;
  for (;;) {
    const std::size_t before = pos_;
    SkipBlanks();
    if (pos_ >= doc_.size()) Fail("a start tag is not closed");
    const char c = doc_[pos_];
    if (c == '>' || c == '/') {
      if (c == '/') {
        if (pos_ + 1 >= doc_.size() || doc_[pos_ + 1] != '>') Fail("\"/\" in a start tag");
        ++pos_;
      }
      ++pos_;
      emptyElement_ = c == '/';
      break;
    }
    // No blank was skipped since the name or the last value, as in <a b="1"c="2">.
    if (pos_ == before) Fail("attributes must be separated by blanks");
    Attribute a;
    const std::string_view name = ReadName();
    if (!SplitName(name, a.prefix, a.local)) Fail("the attribute name " + std::string(name) + " is not a qualified name");
    SkipBlanks();
    if (pos_ >= doc_.size() || doc_[pos_] != '=') Fail("\"=\" was expected after an attribute name");
    ++pos_;
    SkipBlanks();
    if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) Fail("an attribute value must be quoted");
    ReadAttributeValue(a);
    // This first duplicate test compares the names as written, before any namespace is resolved.
    for (const Attribute& other : attributes_)
      if (other.prefix == a.prefix && other.local == a.local) Fail("the attribute " + std::string(name) + " is given twice");
    // A default namespace may be bound to "" to undeclare it; a prefix may not. The bound value is
    // raw until decoded below.
    if (a.prefix.empty() && a.local == "xmlns") {
      bindings_.push_back({{}, a.raw, depth});
      a.ns = kXmlnsNs;
    } else if (a.prefix == "xmlns") {
      if (a.raw.empty()) Fail("the namespace prefix " + std::string(a.local) + " is bound to nothing");
      bindings_.push_back({a.local, a.raw, depth});
      a.ns = kXmlnsNs;
    }
    attributes_.push_back(a);
  }
  open_.push_back(qname);
  // Namespace declarations of this element hold for its own name and attributes.
  for (auto& b : bindings_)
    if (b.depth == depth && b.ns.find('&') != std::string_view::npos) {
      // A namespace written with references: decoded once, kept with the document.
      Attribute decoded;
      // The deque keeps earlier strings in place as more are added, so the views already stored in
      // bindings remain valid.
      decoded.raw = b.ns;
      decodedNamespaces_.push_back(decoded.Value());
      b.ns = decodedNamespaces_.back();
    }
  local_ = local;
  ns_ = Resolve(prefix, true);
  for (Attribute& a : attributes_) {
    // Declarations are skipped, since resolving the prefix "xmlns" would fail.
    if (a.ns == kXmlnsNs) continue;
    a.ns = Resolve(a.prefix, false);
  }
  // This second test catches two prefixes bound to one namespace: with xmlns:a="u" and
  // xmlns:b="u", a:x followed by b:x fails.
  for (std::size_t i = 0; i < attributes_.size(); ++i)
    if (!attributes_[i].prefix.empty())
      for (std::size_t j = 0; j < i; ++j)
        if (!attributes_[j].prefix.empty() && attributes_[j].ns == attributes_[i].ns &&
            attributes_[j].local == attributes_[i].local)
          Fail("the attribute " + std::string(attributes_[i].local) + " is given twice in one namespace");
  // For <x/>, the next NextStartElement reports the end at once, without reading anything.
  pendingEnd_ = emptyElement_;
}

void PullReader::ReadEndTag() {
  pos_ += 2;  // "</"
  const std::string_view qname = ReadName();
  SkipBlanks();
  if (pos_ >= doc_.size() || doc_[pos_] != '>') Fail("an end tag is not closed");
  ++pos_;
  // Only compares the name with the innermost open element; NextStartElement pops it.
  if (open_.empty() || open_.back() != qname) Fail("the end tag " + std::string(qname) + " does not match its start tag");
}

// A false return closes the innermost open element, so a child must be read to its end, by its own
// loop or by SkipCurrentElement, before the next sibling is asked for.
bool PullReader::NextStartElement() {
  if (done_) return false;
  if (!started_) {
    started_ = true;
    ReadProlog();
    return true;
  }
  if (!pendingEnd_) {
    for (;;) {
      if (open_.empty()) return false;
      ReadText();
      if (pos_ >= doc_.size()) Fail("the document ends inside the element " + std::string(open_.back()));
          // Any other '<' left by ReadText starts a child element.
          if (doc_.compare(pos_, 2, "</") == 0) {
        ReadEndTag();
        break;
      }
      if (doc_.compare(pos_, 4, "<!--") == 0) {
        ReadComment();
      } else if (doc_.compare(pos_, 9, "<![CDATA[") == 0) {
        ReadCData();
      } else if (doc_.compare(pos_, 2, "<?") == 0) {
        ReadProcessingInstruction();
      } else if (doc_.compare(pos_, 2, "<!") == 0) {
        Fail("markup that is not allowed here");
      } else {
        ReadStartTag();
        return true;
      }
    }
  }
  // The end of the current element: its namespace declarations go with it.
  pendingEnd_ = false;
  // Bindings at this depth or deeper are those of the ending element: when an element at depth 2
  // ends, the depth-2 bindings go and the depth-1 bindings stay.
  const std::size_t depth = open_.size();
  while (!bindings_.empty() && bindings_.back().depth >= depth) bindings_.pop_back();
  open_.pop_back();
  // The end of the root leads to the trailing content check, which sets done_, so every later call
  // returns false.
  if (open_.empty()) ReadAfterRoot();
  return false;
}

PullReader PullReader::Fork(std::size_t pos) const {
  // The namespaces decoded so far stay this reader's: the fork's bindings
  // look at them where they are.
  PullReader fork;
  // Attributes, names and the pending end state are not copied; doc_ and the decoded bindings
  // still point into this reader's storage, converted_ included.
  fork.doc_ = doc_;
  fork.pos_ = std::min(pos, doc_.size());
  fork.open_ = open_;
  fork.bindings_ = bindings_;
  fork.started_ = started_;
  fork.done_ = done_;
  return fork;
}

void PullReader::SkipCurrentElement() {
  // Calls NextStartElement until the open count falls below this element's depth, which happens
  // once its end tag, or its pending end for <x/>, has been handled.
  const std::size_t depth = open_.size();
  while (open_.size() >= depth && !done_) NextStartElement();
}

// After the root, only blanks, comments and processing instructions may follow.
void PullReader::ReadAfterRoot() {
  for (;;) {
    SkipBlanks();
    if (pos_ >= doc_.size()) break;
    if (doc_.compare(pos_, 4, "<!--") == 0)
      ReadComment();
    else if (doc_.compare(pos_, 2, "<?") == 0)
      ReadProcessingInstruction();
    else
      Fail("content after the root element");
  }
  done_ = true;
}

// Returns the first match. The pointer stays valid until the next start tag is read.
const Attribute* PullReader::FindAttribute(std::string_view ns, std::string_view local) const {
  for (const Attribute& a : attributes_)
    if (a.local == local && a.ns == ns) return &a;
  return nullptr;
}

// A missing attribute and an empty value both give "".
std::string PullReader::AttributeValue(std::string_view ns, std::string_view local) const {
  const Attribute* a = FindAttribute(ns, local);
  return a ? a->Value() : std::string();
}

}  // namespace data::xml
