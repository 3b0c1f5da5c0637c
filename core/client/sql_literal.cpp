/*
 * Wraps text in single quotes, doubling each quote and dropping NUL and byte 8.
 */
#include "core/client/sql_literal.h"

std::string SqlLiteral(std::string_view text) {
  std::string literal;
  literal.reserve(text.size() + 2);
  literal += '\'';
  for (const char c : text) {
    if (c == '\0' || c == '\x08')
      continue;
    if (c == '\'')
      literal += '\'';
    literal += c;
  }
  literal += '\'';
  return literal;
}
