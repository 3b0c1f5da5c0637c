/*
 * Checks that the streaming check of an open file and the in-memory check give the same answer
 * across a table of signatures. Signer makes a fresh key pair and signs the domain text, name and
 * bytes exactly as the checks rebuild them. Each case parses its own keys text, calls Verify on
 * the bytes, writes the same bytes to a memfd and calls VerifyDescriptor on it. Both results must
 * equal the expected validity.
 */
#include "core/client/module_keys.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

// Writes two lowercase hex digits per byte, which is the form of a key line that Parse accepts.
std::string Hex(const unsigned char* bytes, size_t size) {
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
    hex += digits;
  }
  return hex;
}

struct Signer {
  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string Sign(const std::string& name, const std::string& bytes) const {
    // The name goes in unchanged, so the expected-valid cases sign the lowercase name; this is
    // what Verify rebuilds from a listed name in any case.
    const std::string message = "VessaBS module file signature 1\n" + name + "\n" + bytes;
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    return std::string(reinterpret_cast<char*>(sig), sizeof sig);
  }
  // A key line ends in '\n', so two Line() results joined together make a two-key file.
  std::string Line() const { return Hex(pk, sizeof pk) + "\n"; }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
};

// S + L: the same point, a scalar out of range.
std::string WithUnreducedS(std::string sig) {
  static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // Adds L to S byte by byte with carry, little-endian. [S+L]B equals [S]B, so the signature fails
  // only because S is out of range.
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(sig[32 + i]) + order[i] + carry;
    sig[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  return sig;
}

// The streaming check of an open file agrees with the check of the bytes in
// memory, for good and bad signatures alike.
TEST(TModuleKeysTest, DescriptorCheckAgreesWithTheCheckInMemory) {
  const Signer signer, other;
  const std::string name = "csupdate\\plan.dll";
  // The file is 3 MiB, so VerifyDescriptor reads it in three pieces; the byte flipped at 2 MiB
  // lies at the start of the third piece.
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 31 % 253);
  const std::string small = "\x7f" "ELF module bytes";
  std::string tampered = big;
  tampered[2 << 20] ^= 1;
  std::string badR = signer.Sign(name, small);
  // Byte 3 lies inside R, the first 32 bytes of the signature; byte 40 in badS lies inside S.
  badR[3] ^= 1;
  std::string badS = signer.Sign(name, small);
  badS[40] ^= 1;
  const struct {
    const char* what;
    std::string keys, listed, bytes, signature;
    bool valid;
  } cases[] = {
      {"small file", signer.Line(), name, small, signer.Sign(name, small), true},
      {"several pieces", signer.Line(), name, big, signer.Sign(name, big), true},
      {"empty file", signer.Line(), name, "", signer.Sign(name, ""), true},
      {"listed name in another case", signer.Line(), "csUpdate\\Plan.dll", small, signer.Sign(name, small), true},
      {"second key signs", other.Line() + signer.Line(), name, small, signer.Sign(name, small), true},
      {"one byte changed", signer.Line(), name, tampered, signer.Sign(name, big), false},
      {"another name", signer.Line(), "csupdate\\other.dll", small, signer.Sign(name, small), false},
      {"another key", other.Line(), name, small, signer.Sign(name, small), false},
      {"R changed", signer.Line(), name, small, badR, false},
      {"S changed", signer.Line(), name, small, badS, false},
      {"S not reduced", signer.Line(), name, small, WithUnreducedS(signer.Sign(name, small)), false},
      {"short signature", signer.Line(), name, small, signer.Sign(name, small).substr(0, 63), false},
      {"no key", "", name, small, signer.Sign(name, small), false},
      {"a key that is no point", std::string(64, 'f') + "\n", name, small, signer.Sign(name, small), false},
  };
  for (const auto& c : cases) {
    const TModuleKeys keys = TModuleKeys::Parse(c.keys);
    EXPECT_EQ(keys.Verify(c.listed, c.bytes, c.signature), c.valid) << c.what;
    // memfd_create gives a real descriptor without a file on disk.
    const int fd = ::memfd_create("module", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The write leaves the offset at the end, which is harmless because VerifyDescriptor reads
    // with pread from offset 0.
    ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    EXPECT_EQ(keys.VerifyDescriptor(fd, c.listed, c.signature), c.valid) << c.what;
    ::close(fd);
  }
}

}  // namespace
