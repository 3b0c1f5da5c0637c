// A new random UUID as text.
#pragma once

#include <string>

// 36 characters, lower-case hexadecimal in groups of 8-4-4-4-12 joined by "-",
// no braces (a version-4, variant-1 UUID from the system's random source).
// "" when the system gives no random bytes.
std::string NewGuidText();
