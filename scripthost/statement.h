// The script host's language: one statement per line, read without state, so
// that a line can be parsed, printed back and fuzzed on its own.
//
//   var NAME = new ProgID | new {CLSID}           create
//   var NAME = OBJ.Member(ARGS) | OBJ.Prop        keep a result (objects too)
//   OBJ.Member(ARGS) | OBJ.Prop = VALUE           call | put
//   print OBJ.Member(ARGS) | OBJ.Prop | VALUE
//   wait MS | release NAME | // comment
//
// VALUE: "text" (escapes \" \\ \n \r \t \uXXXX), an integer of 32 bits, any
// other number (a real), true, false, null, or a variable's NAME.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scripthost {

// The longest line read, in bytes.
constexpr std::size_t kMaxLineLength = 1 << 20;

struct Value {
  enum class Kind { Text, Integer, Real, Bool, Null, Variable };
  Kind kind = Kind::Null;
  std::u16string text;  // Text (UTF-16, as it becomes a BSTR)
  std::int32_t integer = 0;
  double real = 0;
  bool boolean = false;
  std::string name;  // Variable
  int column = 0;    // where it starts (1-based, in characters)

  bool operator==(const Value& other) const;
};

// OBJ.Member(ARGS) (a call) or OBJ.Prop.
struct Target {
  std::string object;
  std::string member;
  bool call = false;
  std::vector<Value> args;
  int column = 0;

  bool operator==(const Target& other) const;
};

struct Statement {
  enum class Kind { Create, Keep, Call, Get, Put, Print, Wait, Release };
  Kind kind = Kind::Call;
  std::string name;        // Create, Keep: the variable; Release: the variable
  std::string class_name;  // Create: a ProgID or "{CLSID}"
  Target target;           // Keep, Call, Get, Put, and Print of a target
  std::optional<Value> value;  // Put: the value; Print: a value instead of a target
  std::int64_t milliseconds = 0;  // Wait

  bool operator==(const Statement& other) const;
};

struct SyntaxError {
  int column = 0;
  std::string what;
};

// A statement, nothing (an empty line or a comment), or a syntax error.
struct ParsedLine {
  std::optional<Statement> statement;
  std::optional<SyntaxError> error;
};

ParsedLine ParseLine(std::string_view line);
// A VALUE alone (as --set gives it); nullopt and the error otherwise.
std::optional<Value> ParseValue(std::string_view text, SyntaxError* error = nullptr);
// The statement written back in its canonical form; it parses to an equal statement.
std::string Format(const Statement& statement);
std::string FormatValue(const Value& value);
// "text" with the language's escapes (lone surrogates as \uXXXX).
std::string QuoteText(std::u16string_view text);

}  // namespace scripthost
