/*
 * Parses one line of the script language into a Statement, or into a SyntaxError with a 1-based
 * character column, and formats statements and values back into text in the same grammar. Parser
 * walks a string_view with a byte position, using recursive descent. Every error is thrown as a
 * Failure holding a byte offset. Only Parse and ParseValueOnly catch it, and they convert the
 * offset to a column. ParseLine and ParseValue reject oversized input before a Parser exists.
 * QuoteText, RealText and FormatValue write literals that Text and Number read back as the same
 * value and kind.
 */
#include "scripthost/statement.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>

#include "platform/base/text.h"
#include "platform/com/types.h"

namespace scripthost {
namespace {

// Only ASCII counts: bytes of non-ASCII characters are never letters, so names are ASCII, with '_'
// allowed first.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Reserved words can be used neither as variable names nor as bare values; true, false and null
// are values, the rest begin statements.
bool IsKeyword(std::string_view word) {
  for (std::string_view keyword : {"var", "new", "print", "wait", "release", "true", "false", "null"})
    if (word == keyword) return true;
  return false;
}

// offset is a byte offset into the line; it becomes a column only where the failure is caught.
struct Failure {
  std::size_t offset;
  std::string what;
};

class Parser {
 public:
  explicit Parser(std::string_view line) : line_(line) {}

  // The whole text must be one value, with spaces allowed around it; error may be null when only
  // success matters.
  std::optional<Value> ParseValueOnly(SyntaxError* error) {
    try {
      SkipSpaces();
      Value v = ParseValue();
      SkipSpaces();
      if (!AtEnd()) Fail("unexpected text after the value");
      return v;
    } catch (const Failure& failure) {
      if (error) *error = SyntaxError{ColumnOf(failure.offset), failure.what};
      return std::nullopt;
    }
  }

  // A blank line or a line that is only a // comment yields neither statement nor error; a //
  // comment may also follow a statement. On failure the statement is reset so that callers see
  // only the error.
  ParsedLine Parse() {
    ParsedLine result;
    try {
      SkipSpaces();
      if (AtEnd() || line_.substr(pos_, 2) == "//") return result;
      result.statement = ParseStatement();
      SkipSpaces();
      if (!AtEnd() && line_.substr(pos_, 2) != "//") Fail("unexpected text after the statement");
    } catch (const Failure& failure) {
      result.statement.reset();
      result.error = SyntaxError{ColumnOf(failure.offset), failure.what};
    }
    return result;
  }

 private:
  // Reads the first word and dispatches on it; any other word starts an object access, e.g.
  // "x.Name = 3" becomes Put and "x.Go()" becomes Call.
  Statement ParseStatement() {
    const std::size_t start = pos_;
    const std::string word = Identifier();
    Statement s;
    if (word == "var") {
      Spaces();
      s.name = VariableName();
      Expect('=');
      SkipSpaces();
      const std::size_t here = pos_;
      // "new" counts only when a space or tab follows. In "var a = newer.X", Identifier reads
      // "newer", so the position is rewound and the line becomes Keep.
      if (Identifier() == "new" && !AtEnd() && (line_[pos_] == ' ' || line_[pos_] == '\t')) {
        SkipSpaces();
        s.kind = Statement::Kind::Create;
        s.class_name = ClassName();
      } else {
        pos_ = here;
        s.kind = Statement::Kind::Keep;
        s.target = ParseTarget();
      }
    } else if (word == "print") {
      Spaces();
      const std::size_t here = pos_;
      // Identifier advances the position, so both branches rewind. "print x.Name" prints a member,
      // while "print x", "print 5" and "print true" print values.
      if (IsLetter(Peek()) && !IsKeyword(Identifier()) && Peek() == '.') {
        pos_ = here;
        s.target = ParseTarget();
      } else {
        pos_ = here;
        s.value = ParseValue();
      }
      s.kind = Statement::Kind::Print;
    } else if (word == "wait") {
      Spaces();
      s.kind = Statement::Kind::Wait;
      s.milliseconds = Milliseconds();
    } else if (word == "release") {
      Spaces();
      s.kind = Statement::Kind::Release;
      s.name = VariableName();
    } else {
      // An empty word means the line starts with a non-letter, e.g. "5 = x" fails at column 1. A
      // keyword such as "new" or "true" at the start is reported at that word.
      if (word.empty()) Fail("expected a statement");
      if (IsKeyword(word)) Fail("unknown statement '" + word + "'", start);
      pos_ = start;
      s.target = ParseTarget();
      SkipSpaces();
      if (Peek() == '=') {
        // Rejects "x.Go() = 1", since only a property can be assigned.
        if (s.target.call) Fail("a call cannot be assigned to");
        ++pos_;
        SkipSpaces();
        s.kind = Statement::Kind::Put;
        s.value = ParseValue();
      } else {
        s.kind = s.target.call ? Statement::Kind::Call : Statement::Kind::Get;
      }
    }
    return s;
  }

  // No spaces are allowed around the dot. Spaces are allowed before '(' and around arguments. The
  // column records where the object name starts.
  Target ParseTarget() {
    Target t;
    t.column = ColumnOf(pos_);
    t.object = VariableName();
    if (Peek() != '.') Fail("expected '.' and a member");
    ++pos_;
    t.member = Identifier();
    if (t.member.empty()) Fail("expected a member name");
    SkipSpaces();
    // Without parentheses the target is a property get; "x.Go()" is a call with zero arguments,
    // which differs from "x.Go".
    if (Peek() != '(') return t;
    ++pos_;
    t.call = true;
    SkipSpaces();
    if (Peek() == ')') {
      ++pos_;
      return t;
    }
    // A trailing comma, as in "x.F(1,)", fails in ParseValue at ')' with "expected a value".
    for (;;) {
      SkipSpaces();
      t.args.push_back(ParseValue());
      SkipSpaces();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      if (Peek() == ')') {
        ++pos_;
        return t;
      }
      Fail("expected ',' or ')'");
    }
  }

  // The first character chooses the form: a quote starts text, '-' or a digit starts a number, and
  // a letter starts a word.
  Value ParseValue() {
    Value v;
    v.column = ColumnOf(pos_);
    const char c = Peek();
    if (c == '"') {
      v.kind = Value::Kind::Text;
      v.text = Text();
    } else if (c == '-' || IsDigit(c)) {
      Number(v);
    } else if (IsLetter(c)) {
      const std::size_t start = pos_;
      const std::string word = Identifier();
      if (word == "true" || word == "false") {
        v.kind = Value::Kind::Bool;
        v.boolean = word == "true";
      } else if (word == "null") {
        v.kind = Value::Kind::Null;
      } else if (IsKeyword(word)) {
        Fail("expected a value", start);
      } else {
        v.kind = Value::Kind::Variable;
        v.name = word;
      }
    } else {
      Fail("expected a value");
    }
    return v;
  }

  // Raw bytes below 0x20, tab included, must be written as escapes. An unterminated text is
  // reported at its opening quote, and a bad escape at its backslash.
  std::u16string Text() {
    const std::size_t opening = pos_++;
    std::u16string out;
    for (;;) {
      if (AtEnd()) Fail("unterminated text", opening);
      const char c = line_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in text");
      if (c != '\\') {
        // A run of plain bytes, which must be UTF-8.
        std::size_t end = pos_;
        // The run stops at a quote, a backslash or a control byte, so each run is checked for
        // UTF-8 and converted whole.
        while (end < line_.size() && line_[end] != '"' && line_[end] != '\\' &&
               static_cast<unsigned char>(line_[end]) >= 0x20)
          ++end;
        const std::string_view run = line_.substr(pos_, end - pos_);
        if (!sys::IsValidUtf8(run)) Fail("text is not UTF-8");
        out += sys::Utf8ToUtf16(run);
        pos_ = end;
        continue;
      }
      const std::size_t escape = pos_++;
      if (AtEnd()) Fail("unterminated text", opening);
      switch (line_[pos_++]) {
        case '"': out += u'"'; break;
        case '\\': out += u'\\'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
          unsigned unit = 0;
          for (int k = 0; k < 4; ++k) {
            const int digit = AtEnd() ? -1 : com::detail::HexDigit(line_[pos_]);
            if (digit < 0) Fail("\\u needs four hex digits", escape);
            unit = unit << 4 | static_cast<unsigned>(digit);
            ++pos_;
          }
          out += static_cast<char16_t>(unit);
          break;
        }
        default: Fail("unknown escape", escape);
      }
    }
  }

  // Accepts -?digits(.digits)?([eE][+-]?digits)?, so "+1", ".5" and "1." fail, and a letter right
  // after, as in "12px", fails too.
  void Number(Value& v) {
    const std::size_t start = pos_;
    if (Peek() == '-') ++pos_;
    if (!IsDigit(Peek())) Fail("expected a digit");
    while (IsDigit(Peek())) ++pos_;
    bool real = false;
    if (Peek() == '.') {
      real = true;
      ++pos_;
      if (!IsDigit(Peek())) Fail("expected a digit");
      while (IsDigit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      real = true;
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!IsDigit(Peek())) Fail("expected a digit");
      while (IsDigit(Peek())) ++pos_;
    }
    if (IsLetter(Peek())) Fail("expected a number");
    const char* first = line_.data() + start;
    const char* last = line_.data() + pos_;
    // An integer that overflows int64 falls back to a real: "9223372036854775808" becomes Real.
    // "1e400" is not finite and fails as "number out of range" at the number's start.
    if (!real) {
      auto [end, ec] = std::from_chars(first, last, v.integer);
      if (ec == std::errc() && end == last) {
        v.kind = Value::Kind::Integer;
        return;
      }
    }
    auto [end, ec] = std::from_chars(first, last, v.real);
    if (ec != std::errc() || end != last || !std::isfinite(v.real)) Fail("number out of range", start);
    v.kind = Value::Kind::Real;
  }

  // Takes unsigned digits only, at most the int32 maximum; "wait 10.5" and "wait 10ms" fail as
  // "expected milliseconds", and "wait 99999999999" fails as "wait too long".
  std::int64_t Milliseconds() {
    const std::size_t start = pos_;
    std::int64_t value = 0;
    while (IsDigit(Peek())) ++pos_;
    auto [end, ec] = std::from_chars(line_.data() + start, line_.data() + pos_, value);
    // The empty and suffix checks come before the range check, so missing digits are never
    // reported as a range error.
    if (pos_ == start || IsLetter(Peek()) || Peek() == '.') Fail("expected milliseconds", start);
    if (ec != std::errc() || value > std::numeric_limits<std::int32_t>::max()) Fail("wait too long", start);
    (void)end;
    return value;
  }

  // A braced name runs to the first '}' and must be accepted by GuidFromString. A ProgID starts
  // with a letter and may contain letters, digits and dots, but "A." and "A..B" fail.
  std::string ClassName() {
    const std::size_t start = pos_;
    if (Peek() == '{') {
      const std::size_t close = line_.find('}', pos_);
      const std::string_view braced = line_.substr(pos_, close == std::string_view::npos ? 0 : close - pos_ + 1);
      if (!com::GuidFromString(braced)) Fail("expected a {CLSID}", start);
      pos_ = close + 1;
      return std::string(braced);
    }
    if (!IsLetter(Peek())) Fail("expected a ProgID or {CLSID}");
    while (IsLetter(Peek()) || IsDigit(Peek()) || Peek() == '.') ++pos_;
    std::string name(line_.substr(start, pos_ - start));
    if (name.back() == '.' || name.find("..") != std::string::npos) Fail("malformed ProgID", start);
    return name;
  }

  std::string VariableName() {
    const std::size_t start = pos_;
    const std::string name = Identifier();
    if (name.empty()) Fail("expected a name");
    if (IsKeyword(name)) Fail("'" + name + "' is a keyword", start);
    return name;
  }

  // Returns empty without moving when no letter is here; callers use the empty result to detect a
  // missing name.
  std::string Identifier() {
    const std::size_t start = pos_;
    if (!IsLetter(Peek())) return {};
    while (IsLetter(Peek()) || IsDigit(Peek())) ++pos_;
    return std::string(line_.substr(start, pos_ - start));
  }

  void Expect(char c) {
    SkipSpaces();
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }
  // At least one space.
  void Spaces() {
    if (Peek() != ' ' && Peek() != '\t') Fail("expected a space");
    SkipSpaces();
  }
  // '\r' is skipped as well, so a CRLF line's trailing carriage return is not taken as text;
  // Spaces still requires a real space or tab.
  void SkipSpaces() {
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r') ++pos_;
  }
  // At the end Peek returns '\0', which matches no test, so callers need no separate end check.
  char Peek() const { return AtEnd() ? '\0' : line_[pos_]; }
  bool AtEnd() const { return pos_ >= line_.size(); }
  [[noreturn]] void Fail(std::string what) const { throw Failure{pos_, std::move(what)}; }
  [[noreturn]] void Fail(std::string what, std::size_t offset) const { throw Failure{offset, std::move(what)}; }
  // Columns count characters: every byte but UTF-8's continuation bytes.
  int ColumnOf(std::size_t offset) const {
    int column = 1;
    for (std::size_t i = 0; i < offset && i < line_.size(); ++i)
      if ((static_cast<unsigned char>(line_[i]) & 0xC0) != 0x80) ++column;
    return column;
  }

  std::string_view line_;
  std::size_t pos_ = 0;
};

// to_chars gives the shortest text that reads back to the same double. ".0" is added when it lacks
// '.' and 'e', so 3.0 is written "3.0" and parses back as Real rather than Integer.
std::string RealText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";  // stays a real when read back
  return text;
}

std::string FormatTarget(const Target& t) {
  std::string out = t.object + "." + t.member;
  if (!t.call) return out;
  out += "(";
  for (std::size_t i = 0; i < t.args.size(); ++i) out += (i ? ", " : "") + FormatValue(t.args[i]);
  return out + ")";
}

}  // namespace

// Reals must match in sign too, so 0.0 and -0.0 differ; Null compares equal by kind alone.
bool Value::operator==(const Value& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Text: return text == o.text;
    case Kind::Integer: return integer == o.integer;
    case Kind::Real: return real == o.real && std::signbit(real) == std::signbit(o.real);
    case Kind::Bool: return boolean == o.boolean;
    case Kind::Variable: return name == o.name;
    default: return true;
  }
}

// The column is not compared, so the same target parsed at different positions is equal.
bool Target::operator==(const Target& o) const {
  return object == o.object && member == o.member && call == o.call && args == o.args;
}

bool Statement::operator==(const Statement& o) const {
  return kind == o.kind && name == o.name && class_name == o.class_name && target == o.target &&
         value == o.value && milliseconds == o.milliseconds;
}

// The length limit is checked before any parsing and is reported at column 1.
ParsedLine ParseLine(std::string_view line) {
  if (line.size() > kMaxLineLength) return {std::nullopt, SyntaxError{1, "line longer than 1 MiB"}};
  return Parser(line).Parse();
}

std::optional<Value> ParseValue(std::string_view text, SyntaxError* error) {
  if (text.size() > kMaxLineLength) {
    if (error) *error = SyntaxError{1, "value longer than 1 MiB"};
    return std::nullopt;
  }
  return Parser(text).ParseValueOnly(error);
}

std::string QuoteText(std::u16string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF && !pair)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    } else if (pair) {
      out += sys::Utf16ToUtf8(text.substr(i, 2));
      ++i;
    } else {
      out += sys::Utf16ToUtf8(text.substr(i, 1));
    }
  }
  return out + "\"";
}

std::string FormatValue(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Text: return QuoteText(v.text);
    case Value::Kind::Integer: return std::to_string(v.integer);
    case Value::Kind::Real: return RealText(v.real);
    case Value::Kind::Bool: return v.boolean ? "true" : "false";
    case Value::Kind::Null: return "null";
    // The remaining kind, Variable, is written as its bare name.
    default: return v.name;
  }
}

std::string Format(const Statement& s) {
  switch (s.kind) {
    case Statement::Kind::Create: return "var " + s.name + " = new " + s.class_name;
    case Statement::Kind::Keep: return "var " + s.name + " = " + FormatTarget(s.target);
    case Statement::Kind::Call:
    case Statement::Kind::Get: return FormatTarget(s.target);
    // A Put statement from Parse always has a value, so the dereference relies on that.
    case Statement::Kind::Put: return FormatTarget(s.target) + " = " + FormatValue(*s.value);
    case Statement::Kind::Print: return "print " + (s.value ? FormatValue(*s.value) : FormatTarget(s.target));
    case Statement::Kind::Wait: return "wait " + std::to_string(s.milliseconds);
    case Statement::Kind::Release: return "release " + s.name;
  }
  return {};
}

}  // namespace scripthost
