// The keys that module files must be signed with before the core maps them.
//
// The file `module-keys` beside the core's executable, or the file that
// KWBS_MODULE_KEYS names, holds one Ed25519 public key a line as 64 hex
// digits; blank lines and lines starting with '#' are skipped. The line
// "allow-unsigned" is an administrator's opt-out for servers that cannot sign:
// files then count as verified without a signature (and loads log a warning).
// There is no built-in key: with no file, nothing verifies.
//
// A file's signature lies beside it as "<file>.sig": the 64-byte detached
// signature of "VessaBS module file signature 1", "\n", the file's listed name
// in lower case ("csupdate\plan.dll"), "\n" and the file's bytes.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class TModuleKeys {
public:
  using Key = std::array<unsigned char, 32>;

  // Reads the text of a keys file; lines that are no key, no comment and not
  // "allow-unsigned" are skipped and counted in Rejected.
  static TModuleKeys Parse(std::string_view text);
  // The keys of KWBS_MODULE_KEYS, else of `module-keys` beside the
  // executable; none when the file cannot be read.
  static TModuleKeys Load();

  const std::vector<Key>& Keys() const { return keys_; }
  bool AllowUnsigned() const { return allowUnsigned_; }
  int Rejected() const { return rejected_; }

  // True when signature (the .sig file's bytes) verifies the listed name
  // (any case) and bytes under one of the keys.
  bool Verify(std::string_view listedName, std::string_view bytes, std::string_view signature) const;
  // Verify of the file and its ".sig" beside it; false when either cannot be
  // read. With AllowUnsigned every file passes.
  bool VerifyFile(const std::filesystem::path& file, std::string_view listedName) const;
  // Verify of the bytes of an open file, read from its start in pieces, so a
  // large file is never held whole (one pass for all the keys).
  bool VerifyDescriptor(int fd, std::string_view listedName, std::string_view signature) const;

private:
  std::vector<Key> keys_;
  bool allowUnsigned_ = false;
  int rejected_ = 0;
};
