// The module folder that the server lists (500101) and serves block by block
// (500103). Every regular file under the folder is listed as "csUpdate\"
// followed by its path with "\" between the parts, with its packed DOS
// modification time, its priority flag (1 for the names in priority.txt, one
// a line) and the number of blocks of its compressed payload. Files are
// compressed when the folder is scanned (at start and on rescan), so a block
// request costs a copy only. Names that sys::CheckRelativeName refuses and
// anything that is not a regular file (links, sockets) are left out.
//
// Signatures are a release step, done before the server starts: "keygen"
// makes an Ed25519 key pair (secret key file 0600, public key file
// "<key>.pub", raw bytes), "sign" writes "<file>.sig" beside each file: the
// 64-byte detached signature of kSignatureDomain, "\n", the lower-case listed
// name, "\n" and the file's bytes. The server lists the .sig files like any
// other and holds no key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

inline constexpr std::string_view kSignatureDomain = "VessaBS module file signature 1";
inline constexpr std::string_view kPriorityFile = "priority.txt";

struct ModuleFile {
  std::string ListedName;  // "csUpdate\kwsample.dll"
  std::int32_t Age = 0;
  int Priority = 0;
  std::string Payload;  // the compressed file
};

class ModuleFiles {
 public:
  static constexpr std::size_t kDefaultBlockSize = 256 << 10;

  // An empty folder path lists nothing.
  ModuleFiles(std::filesystem::path folder, std::size_t block_size = kDefaultBlockSize);

  // Reads the folder again; raises DevError when it cannot be read.
  void Rescan();
  std::size_t BlockSize() const { return block_size_; }
  std::size_t Count() const { return files_.size(); }
  std::int64_t BlockCount(const ModuleFile& file) const;

  // The list's text (four lines a file, CR LF after each).
  std::string ListText() const;
  // The file by its listed name (case-insensitive); null when not listed.
  const ModuleFile* Find(std::string_view listed_name) const;
  // Slice index of the file's payload; nothing for an index out of range.
  std::optional<std::string_view> Block(const ModuleFile& file, std::int64_t index) const;

 private:
  std::filesystem::path folder_;
  std::size_t block_size_;
  std::map<std::string, ModuleFile> files_;  // by lower-case listed name, so the list is sorted
};

// Files from this size on are compressed with zlib's fastest level, so a
// folder of large files is served soon after the start.
inline constexpr std::size_t kFastCompressionFrom = std::size_t{4} << 20;
int CompressionLevel(std::size_t size);

// The listed name of a path relative to the module folder.
std::string ListedName(const std::filesystem::path& relative);
// Writes secret (0600) and secret + ".pub".
void GenerateSigningKey(const std::filesystem::path& secret);
// Signs every regular file under folder (not .sig files, not priority.txt);
// the number of files signed.
int SignFolder(const std::filesystem::path& secret, const std::filesystem::path& folder);
// The signed message of a file: domain, name and bytes.
std::string SignedMessage(std::string_view listed_name, std::string_view bytes);

}  // namespace devserver
