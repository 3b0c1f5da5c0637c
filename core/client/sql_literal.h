// SQL text literals for the statements the core writes itself. Every text
// placed in such a statement (ids included) goes through SqlLiteral, so no
// user's or peer's text can change what the statement does.
#pragma once

#include <string>
#include <string_view>

// The text between single quotes, each quote doubled. NUL bytes, which end a
// text on the server, and byte 8, which the message envelope turns into a
// quote on the way, are left out.
std::string SqlLiteral(std::string_view text);
