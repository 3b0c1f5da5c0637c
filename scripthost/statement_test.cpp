/*
 * Checks the line parser and the formatter only through their outputs. A table pairs each input
 * line with its canonical text or with its error's column and message. Round trips check that a
 * formatted statement parses back equal, the length limit is probed on both sides of its boundary,
 * and ParseValue is checked alone. Parsed turns every ParsedLine into one comparable string, so
 * each expectation is plain text.
 */
#include "scripthost/statement.h"

#include <gtest/gtest.h>

namespace scripthost {
namespace {

// Each line: its canonical form when it parses, or "col C: what".
std::string Parsed(std::string_view line) {
  // An error is checked first; a line that yields neither a statement nor an error (blank or a
  // comment) shows as "(nothing)".
  const ParsedLine parsed = ParseLine(line);
  if (parsed.error) return "col " + std::to_string(parsed.error->column) + ": " + parsed.error->what;
  return parsed.statement ? Format(*parsed.statement) : "(nothing)";
}

// Columns count characters, not bytes: in "print \"中\" x" the x is character 11 (byte 13), hence
// "col 11". 2147483648 is one past the 32-bit maximum, so it becomes a real and is written
// "2147483648.0" to stay a real when parsed again, while -2147483648 still fits as an integer.
TEST(ScriptParser, Table) {
  struct Case {
    std::string_view line;
    std::string_view expected;
  } cases[] = {
      {"var m = new KwBSClient.Main", "var m = new KwBSClient.Main"},
      {"  var m=new   {3e148eda-2b7c-407c-a081-6e5a8bb9f0ef}  ", "var m = new {3e148eda-2b7c-407c-a081-6e5a8bb9f0ef}"},
      {"var r = m.Add(1, -2)", "var r = m.Add(1, -2)"},
      {"var n = m.Name", "var n = m.Name"},
      {"m.Login(\"a\",\"b\" , x)", "m.Login(\"a\", \"b\", x)"},
      {"m.Unload()", "m.Unload()"},
      {"m.Name", "m.Name"},
      {"m.Name = \"中文\"", "m.Name = \"中文\""},
      {"m.Ratio = 2.50", "m.Ratio = 2.5"},
      {"m.Ratio = 3", "m.Ratio = 3"},
      {"m.Ratio = 3.0", "m.Ratio = 3.0"},
      {"m.Ratio = 1e3", "m.Ratio = 1000.0"},
      {"m.Big = 2147483648", "m.Big = 2147483648.0"},  // beyond 32 bits: a real
      {"m.Small = -2147483648", "m.Small = -2147483648"},
      {"m.Flag = TRUE", "m.Flag = TRUE"},  // a variable: keywords are lower-case
      {"m.Flag = true", "m.Flag = true"},
      {"m.Value = null", "m.Value = null"},
      {"print m.Add(1, 2)", "print m.Add(1, 2)"},
      {"print m.Name", "print m.Name"},
      {"print \"a\\\"b\\\\c\\n\\r\\t\\u00e9\"", "print \"a\\\"b\\\\c\\n\\r\\té\""},
      {"print \"\\uD83D\\uDE00\"", "print \"😀\""},   // a pair, written as UTF-8
      {"print \"\\uD800x\"", "print \"\\uD800x\""},  // a lone surrogate stays escaped
      {"print \"\\u0001\"", "print \"\\u0001\""},
      {"print x", "print x"},
      {"print -0.5", "print -0.5"},
      {"wait 250", "wait 250"},
      {"release m", "release m"},
      {"// a comment", "(nothing)"},
      {"   ", "(nothing)"},
      {"m.Unload() // why", "m.Unload()"},
      {"m.Unload()\r", "m.Unload()"},
      // errors, with the column where they are seen
      {"var = new X", "col 5: expected a name"},
      {"var m new X", "col 7: expected '='"},
      {"var new = new X", "col 5: 'new' is a keyword"},
      {"var m = new", "col 9: 'new' is a keyword"},
      {"var m = new {3E148EDA}", "col 13: expected a {CLSID}"},
      {"var m = new A..B", "col 13: malformed ProgID"},
      {"m.Add(1,", "col 9: expected a value"},
      {"m.Add(1 2)", "col 9: expected ',' or ')'"},
      {"m.Add(1) = 2", "col 10: a call cannot be assigned to"},
      {"m.Name = ", "col 10: expected a value"},
      {"m.Name = \"abc", "col 10: unterminated text"},
      {"m.Name = \"a\\qb\"", "col 12: unknown escape"},
      {"m.Name = \"\\u12\"", "col 11: \\u needs four hex digits"},
      {"m.Name = \"a\tb\"", "col 12: control character in text"},
      {"m.Name = \"\xFF\"", "col 11: text is not UTF-8"},
      {"m.Name = 1e999", "col 10: number out of range"},
      {"m.Name = 12ab", "col 12: expected a number"},
      {"m.Name = 1.", "col 12: expected a digit"},
      {"中.Name = 1", "col 1: expected a statement"},
      {"m.名 = 1", "col 3: expected a member name"},
      {"m", "col 2: expected '.' and a member"},
      {"print", "col 6: expected a space"},
      {"print \"中\" x", "col 11: unexpected text after the statement"},
      {"wait", "col 5: expected a space"},
      {"wait -1", "col 6: expected milliseconds"},
      {"wait 1.5", "col 6: expected milliseconds"},
      {"wait 99999999999", "col 6: wait too long"},
      {"release 1", "col 9: expected a name"},
      {"new X", "col 1: unknown statement 'new'"},
  };
  // The input line is streamed into the failure message, because a failing table row is otherwise
  // named only by its expected text.
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.line), c.expected) << c.line;
}

TEST(ScriptParser, CanonicalFormParsesToTheSameStatement) {
  for (std::string_view line : {"var m = new KwComTest.Probe", "m.Kinds(-1, 2.5, \"\\u0000\", true, false, null, v)",
                                "print \"\\uDC00\\uD800\"", "m.Ratio = -0.0", "m.Ratio = 1e-7"}) {
    const ParsedLine first = ParseLine(line);
    ASSERT_TRUE(first.statement) << line;
    // The second parse reads Format's output, not the input, so a canonical form that fails to
    // parse, or parses to something else, is caught here.
    const ParsedLine second = ParseLine(Format(*first.statement));
    ASSERT_TRUE(second.statement) << Format(*first.statement);
    EXPECT_EQ(*first.statement, *second.statement) << line;
  }
}

// The first line is kMaxLineLength + 8 bytes and is refused at column 1. It is then cut to
// kMaxLineLength - 1 bytes, and the closing quote brings it to exactly kMaxLineLength bytes, which
// must parse. Only the first 7 characters are compared, because the canonical text is about a
// mebibyte long.
TEST(ScriptParser, LinesOverOneMebibyteAreRefused) {
  std::string line = "print \"" + std::string(kMaxLineLength, 'a') + "\"";
  EXPECT_EQ(Parsed(line), "col 1: line longer than 1 MiB");
  line.resize(kMaxLineLength - 1);
  line += "\"";
  EXPECT_EQ(Parsed(line).substr(0, 7), "print \"");
}

TEST(ScriptParser, ValuesAlone) {
  SyntaxError error;
  // The optional is dereferenced without a check, so a refused value ends the test here instead of
  // failing an expectation.
  EXPECT_EQ(ParseValue("42")->integer, 42);
  // Spaces around a lone value are skipped before and after it.
  EXPECT_EQ(ParseValue(" \"x\" ")->text, u"x");
  EXPECT_FALSE(ParseValue("42 43", &error));
  // In "42 43" the leftover text starts at character 4, where the error is reported.
  EXPECT_EQ(error.column, 4);
}

}  // namespace
}  // namespace scripthost
