/*
 * Reads a list of Ed25519 public keys from text and checks detached signatures of module files
 * under them. Parse turns the text into keys, an allow-unsigned flag and a count of unusable
 * lines, and Load picks the file from KWBS_MODULE_KEYS or beside the executable and logs what it
 * could not use. Verify and VerifyFile check a whole message held in memory with libsodium.
 * VerifyDescriptor works out the same equation step by step so that an open file can be hashed in
 * pieces. All of them sign the same prefix: the domain text, a newline, the lowercased listed name
 * and a newline, followed by the file bytes.
 */
#include "core/client/module_keys.h"

#include <sodium.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "platform/base/debug_output.h"
#include "platform/base/paths.h"

namespace {

// Every signed message opens with this text, so changing it makes every existing signature fail.
constexpr std::string_view kDomain = "VessaBS module file signature 1";

// Strips whitespace at both ends; a trailing "\r" counts as whitespace, so keys files with CRLF
// endings still parse.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Gives the value of a hex digit in either case, or -1 otherwise; for example, 'B' gives 11 and
// 'g' gives -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// With the error_code overload, a failed read gives an empty path, so Load then looks for
// "module-keys" relative to the working directory.
std::filesystem::path ExecutableFolder() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

// The group order L, little-endian: a signature's S must lie below it.
constexpr unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Compares from the most significant byte (index 31) down, and the first differing byte decides; a
// scalar equal to the order returns false, so S = L is rejected.
bool BelowOrder(const unsigned char* scalar) {
  for (int i = 31; i >= 0; --i)
    if (scalar[i] != kOrder[i])
      return scalar[i] < kOrder[i];
  return false;
}

// Lowercases byte by byte, so "CSUpdate\Plan.dll" and "csupdate\plan.dll" give the same prefix.
std::string MessagePrefix(std::string_view listedName) {
  std::string prefix(kDomain);
  prefix += '\n';
  for (char c : listedName)
    prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  prefix += '\n';
  return prefix;
}

}  // namespace

// A final line without '\n' is still read, because find returns npos and substr(0, npos) takes the
// rest of the text.
TModuleKeys TModuleKeys::Parse(std::string_view text) {
  TModuleKeys result;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#')
      continue;
    if (line == "allow-unsigned") {
      result.allowUnsigned_ = true;
      continue;
    }
    Key key{};
    // A key line must be exactly 64 hex digits; the first bad digit clears ok, which ends the
    // loop, and the half-filled key is then dropped and counted as rejected.
    bool ok = line.size() == 2 * key.size();
    for (size_t i = 0; ok && i < key.size(); ++i) {
      const int high = HexDigit(line[2 * i]), low = HexDigit(line[2 * i + 1]);
      ok = high >= 0 && low >= 0;
      key[i] = static_cast<unsigned char>(high << 4 | low);
    }
    if (ok)
      result.keys_.push_back(key);
    else
      ++result.rejected_;
  }
  return result;
}

// An empty KWBS_MODULE_KEYS counts as unset. An unreadable file gives the default object, with no
// keys and allowUnsigned false, so every check then fails.
TModuleKeys TModuleKeys::Load() {
  const char* named = std::getenv("KWBS_MODULE_KEYS");
  const std::filesystem::path file =
      named && *named ? std::filesystem::path(named) : ExecutableFolder() / "module-keys";
  const auto text = sys::TryReadFileBytes(file);
  if (!text) {
    sys::OutputDebugString("TModuleKeys::Load() - no module keys in " + file.string() + ": nothing verifies");
    return {};
  }
  TModuleKeys keys = Parse(*text);
  if (keys.rejected_)
    sys::OutputDebugString("TModuleKeys::Load() - " + std::to_string(keys.rejected_) + " lines of " + file.string() +
                           " are no key");
  return keys;
}

// Fails at once on a wrong signature length, an empty key list or a failed sodium_init. It then
// builds the whole message in memory and returns true at the first key that verifies it.
bool TModuleKeys::Verify(std::string_view listedName, std::string_view bytes, std::string_view signature) const {
  if (signature.size() != crypto_sign_BYTES || keys_.empty() || sodium_init() < 0)
    return false;
  std::string message = MessagePrefix(listedName);
  message.reserve(message.size() + bytes.size());
  message.append(bytes);
  const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  for (const Key& key : keys_)
    if (crypto_sign_verify_detached(sig, data, message.size(), key.data()) == 0)
      return true;
  return false;
}

// The allow-unsigned opt-out returns before either file is read.
bool TModuleKeys::VerifyFile(const std::filesystem::path& file, std::string_view listedName) const {
  if (allowUnsigned_)
    return true;
  const auto bytes = sys::TryReadFileBytes(file);
  const auto signature = sys::TryReadFileBytes(file.string() + ".sig");
  return bytes && signature && Verify(listedName, *bytes, *signature);
}

// The check of crypto_sign_verify_detached, with the message hashed as it is
// read: R = [S]B - [k]A, k = SHA-512(R || A || message) mod L, S below L,
// R and A valid points of the main subgroup.
bool TModuleKeys::VerifyDescriptor(int fd, std::string_view listedName, std::string_view signature) const {
  // Uses the same early exits as Verify.
  if (signature.size() != crypto_sign_BYTES || keys_.empty() || sodium_init() < 0)
    return false;
  const auto* r = reinterpret_cast<const unsigned char*>(signature.data());
  const unsigned char* s = r + 32;
  // Both checks need only the signature, so a bad S or R fails before any byte of the file is
  // read.
  if (!BelowOrder(s) || !crypto_core_ed25519_is_valid_point(r))
    return false;
  // Keys that are not valid points can never verify, so they are skipped; if none is left, the
  // result is false.
  std::vector<const Key*> candidates;
  for (const Key& key : keys_)
    if (crypto_core_ed25519_is_valid_point(key.data()))
      candidates.push_back(&key);
  if (candidates.empty())
    return false;
  // The hash input contains the key A, so each candidate key needs its own SHA-512 state; all the
  // states are fed the same pieces, so the file is still read only once.
  std::vector<crypto_hash_sha512_state> hashes(candidates.size());
  const std::string prefix = MessagePrefix(listedName);
  for (size_t i = 0; i < hashes.size(); ++i) {
    crypto_hash_sha512_init(&hashes[i]);
    crypto_hash_sha512_update(&hashes[i], r, 32);
    crypto_hash_sha512_update(&hashes[i], candidates[i]->data(), 32);
    crypto_hash_sha512_update(&hashes[i], reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
  }
  // Uses pieces of 1 MiB; a 3 MiB file takes three reads, then a fourth read returns 0 and ends
  // the loop.
  constexpr size_t kPiece = 1 << 20;
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
  for (off_t at = 0;;) {
    // pread reads at an explicit offset from 0 and does not rely on the descriptor's current
    // position.
    const ssize_t got = ::pread(fd, buffer.get(), kPiece, at);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return false;
    if (got == 0)
      break;
    for (crypto_hash_sha512_state& hash : hashes)
      crypto_hash_sha512_update(&hash, buffer.get(), static_cast<unsigned long long>(got));
    at += got;
  }
  // [S]B does not depend on the key, so it is computed once for all candidates.
  unsigned char sB[32];
  if (crypto_scalarmult_ed25519_base_noclamp(sB, s) != 0)
    return false;
  for (size_t i = 0; i < hashes.size(); ++i) {
    unsigned char digest[64], k[32], kA[32], check[32];
    crypto_hash_sha512_final(&hashes[i], digest);
    // Reduces the 64-byte digest modulo L to give the scalar k.
    crypto_core_ed25519_scalar_reduce(k, digest);
    // Accepts when [S]B - [k]A equals R; the final comparison uses sodium_memcmp.
    if (crypto_scalarmult_ed25519_noclamp(kA, k, candidates[i]->data()) == 0 &&
        crypto_core_ed25519_sub(check, sB, kA) == 0 && sodium_memcmp(check, r, 32) == 0)
      return true;
  }
  return false;
}
