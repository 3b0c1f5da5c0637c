/*
 * Maps cost names to libsodium's Argon2id limits, hashes a password into libsodium's
 * self-describing string, and verifies a password against such a string. Every entry point starts
 * libsodium itself, so callers need no set-up call first.
 */
#include "devserver/passwords.h"

#include <sodium.h>

#include "devserver/sqlite_db.h"

namespace devserver {

PasswordCost PasswordCost::Named(std::string_view name) {
  if (name == "min") return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
  // An empty name gives the default, interactive cost.
  if (name == "interactive" || name.empty())
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
  if (name == "moderate") return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
  throw DevError("unknown password cost '" + std::string(name) + "' (min, interactive or moderate)");
}

void InitSodium() {
  if (sodium_init() < 0) throw DevError("libsodium cannot be started");
}

std::string HashPassword(std::string_view password, const PasswordCost& cost) {
  // sodium_init returns 1 when libsodium is already running, which is not below 0, so calling this
  // on every hash is harmless.
  InitSodium();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.Ops, cost.Memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw DevError("out of memory while hashing a password");
  // out holds a NUL-terminated string, copied into the returned std::string.
  return out;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
  InitSodium();
  // A wrong password and a malformed hash both give false.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace devserver
