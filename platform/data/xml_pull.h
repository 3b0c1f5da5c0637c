// A pull reader of XML in UTF-8, made for the persisted record-set format:
// one pass over the bytes in place, names and attribute values handed out as
// views into the document, entity and character references decoded only where
// they occur. It checks what makes a document well formed (nesting, names,
// quoting, references, duplicate attributes, declared namespace prefixes,
// UTF-8, nothing after the root element but comments and processing
// instructions) and refuses a document type declaration, so no entity is
// ever expanded. Documents declared in another encoding are converted to
// UTF-8 first.
#pragma once

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace data::xml {

// A document that is not well formed: what is wrong and the line it is on.
class ParseError : public std::runtime_error {
public:
  ParseError(const std::string& what, int line) : std::runtime_error(what), line_(line) {}
  int Line() const { return line_; }

private:
  int line_;
};

struct Attribute {
  std::string_view prefix, local, ns;  // ns: the namespace URI, empty for none
  std::string_view raw;                // the value as written, between the quotes
  bool plain = false;                  // raw needs no decoding (no reference, no tab or line end)

  // The value with references decoded and blanks normalised, appended to out.
  void AppendValue(std::string& out) const;
  std::string Value() const {
    std::string value;
    AppendValue(value);
    return value;
  }
};

class PullReader {
public:
  // The document must outlive the reader (and the views it hands out).
  explicit PullReader(std::string_view document);

  // Moves to the next child element of the current one: true at its start
  // tag (name, namespace and attributes are then those of the element),
  // false at the end tag of the current element (or, at the top, at the end
  // of the document). Text, comments and processing instructions between
  // are checked and passed over.
  bool NextStartElement();
  // Passes over the rest of the element whose start tag was the last one read.
  void SkipCurrentElement();

  std::string_view Local() const { return local_; }
  std::string_view Namespace() const { return ns_; }
  bool Is(std::string_view ns, std::string_view local) const { return local_ == local && ns_ == ns; }
  const std::vector<Attribute>& Attributes() const { return attributes_; }
  // The decoded value of the attribute with this namespace and local name;
  // empty when it is missing.
  std::string AttributeValue(std::string_view ns, std::string_view local) const;
  const Attribute* FindAttribute(std::string_view ns, std::string_view local) const;

  [[noreturn]] void Fail(const std::string& why) const;

  // How far the reading has come, and where it ends, in bytes of the
  // document as read (in UTF-8).
  std::size_t Offset() const { return pos_; }
  std::size_t Size() const { return doc_.size(); }
  std::string_view Document() const { return doc_; }

  // A reader of the same document that goes on at pos as this one would if
  // a child of the current element ended there: the elements open and the
  // namespaces in force are this one's. Made on this reader's thread, it may
  // then read on another one while this reader goes on; it must not outlive
  // this reader. Whether a child really ends at pos only this reader can
  // tell, by coming to it.
  PullReader Fork(std::size_t pos) const;
  // Goes on at pos, where a fork of this reader stopped right after a child
  // of the element that is current here too.
  void Resume(std::size_t pos) { pos_ = pos; }

private:
  struct Binding {
    std::string_view prefix, ns;
    std::size_t depth;
  };

  void ReadProlog();
  void ReadStartTag();
  void ReadEndTag();
  void ReadAttributeValue(Attribute& a);
  void ReadText();
  void ReadComment();
  void ReadProcessingInstruction();
  void ReadCData();
  void ReadReference();
  void ReadAfterRoot();
  std::string_view ReadName();
  void SkipBlanks();
  std::string_view Resolve(std::string_view prefix, bool element) const;
  void CheckUtf8(std::size_t from, std::size_t to) const;
  int LineOf(std::size_t pos) const;

  PullReader() = default;

  std::string converted_;  // the document in UTF-8 when it was declared otherwise
  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;  // qualified names of the open elements
  std::vector<Binding> bindings_;
  std::deque<std::string> decodedNamespaces_;  // namespaces written with references
  std::vector<Attribute> attributes_;
  std::string_view local_, ns_;
  bool emptyElement_ = false;  // the last start tag was <x/>
  bool pendingEnd_ = false;    // its end is still to be reported
  bool started_ = false;
  bool done_ = false;
};

}  // namespace data::xml
