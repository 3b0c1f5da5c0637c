// Passwords of the dev server's users, kept as Argon2id hashes (libsodium's
// encoded form, which carries its own salt and cost). Neither the password
// nor the hash is ever logged or recorded.
#pragma once

#include <string>
#include <string_view>

namespace devserver {

// The cost of hashing: libsodium's "interactive" level by default; "min" (the
// library's minimum) for tests and benchmarks; "moderate" for a shared host.
struct PasswordCost {
  unsigned long long Ops;
  size_t Memory;
  static PasswordCost Named(std::string_view name);  // raises DevError for another name
};

// Raises DevError when libsodium cannot be started or runs out of memory.
void InitSodium();
std::string HashPassword(std::string_view password, const PasswordCost& cost);
bool VerifyPassword(const std::string& hash, std::string_view password);

}  // namespace devserver
