/*
 * Scans a module folder into a map keyed by lower-cased listed name. Each file is held as a
 * compressed payload cut into fixed-size blocks, and ListText gives each file's name, age,
 * priority and block count. Rescan must run before ListText, Find or Block sees any file. The file
 * also makes a signing key pair and writes a detached signature beside each file, over the domain,
 * the lower-cased listed name and the bytes.
 */
#include "devserver/module_files.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/runtime/compress.h"
#include "devserver/passwords.h"
#include "devserver/sqlite_db.h"
#include "platform/base/file_date.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace devserver {

namespace fs = std::filesystem;

namespace {

// Lowers bytes one at a time through tolower, so names compare without regard to case.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Reads the priority file line by line and keeps each accepted relative name as its lower-cased
// listed name; a missing file gives an empty set.
std::set<std::string> ReadPriorityNames(const fs::path& folder) {
  std::set<std::string> names;
  const auto text = sys::TryReadFileBytes(folder / kPriorityFile);
  if (!text) return names;
  size_t start = 0;
  // The <= lets a last line without a newline be read. When the text ends in '\n', the final pass
  // reads an empty line and skips it.
  while (start <= text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    line.erase(0, line.find_first_not_of(" \t"));
    if (!line.empty()) {
      if (auto relative = sys::CheckRelativeName(line)) names.insert(Lower(ListedName(*relative)));
    }
    start = end + 1;
  }
  return names;
}

// Regular files under folder, relative, in a stable order; links are not followed.
std::vector<fs::path> RegularFiles(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  // symlink_status below reports a link as a link, so a linked file is skipped;
  // directory_options::none does not enter linked folders.
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) throw DevError("cannot read the module folder " + folder.string() + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) throw DevError("cannot read the module folder " + folder.string() + ": " + ec.message());
    const fs::file_status status = it->symlink_status();
    if (!fs::is_regular_file(status)) continue;
    fs::path relative = fs::relative(it->path(), folder);
    // Names that CheckRelativeName refuses are skipped without an error.
    if (!sys::CheckRelativeName(relative.generic_string())) continue;
    found.push_back(std::move(relative));
  }
  // Sorting makes the result independent of the order of directory iteration.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// Prefixes csUpdate and joins each path part with a backslash, so a/b.dll becomes
// csUpdate\a\b.dll.
std::string ListedName(const fs::path& relative) {
  std::string name = "csUpdate";
  for (const auto& part : relative) name += "\\" + part.string();
  return name;
}

ModuleFiles::ModuleFiles(fs::path folder, std::size_t block_size)
    : folder_(std::move(folder)), block_size_(std::max<std::size_t>(block_size, 1)) {}

// Files from kFastCompressionFrom bytes up get the fast level 1, and smaller ones get level 6.
int CompressionLevel(std::size_t size) { return size >= kFastCompressionFrom ? 1 : 6; }

void ModuleFiles::Rescan() {
  // The new map is built apart and moved in at the end, so a throw during the scan leaves the old
  // files in place.
  std::map<std::string, ModuleFile> files;
  if (!folder_.empty()) {
    const std::set<std::string> priority = ReadPriorityNames(folder_);
    for (const fs::path& relative : RegularFiles(folder_)) {
      // The priority file itself is not served.
      if (relative == fs::path(kPriorityFile)) continue;
      ModuleFile file;
      file.ListedName = ListedName(relative);
      file.Age = sys::FileAge(folder_ / relative);
      file.Priority = priority.count(Lower(file.ListedName)) ? 1 : 0;
      const std::string bytes = sys::ReadFileBytes(folder_ / relative);
      file.Payload = MakeCompressedPayload(bytes, CompressionLevel(bytes.size()));
      // The key is lower-cased, so emplace keeps the first of two names that differ only in case.
      files.emplace(Lower(file.ListedName), std::move(file));
    }
  }
  files_ = std::move(files);
}

std::int64_t ModuleFiles::BlockCount(const ModuleFile& file) const {
  // Rounds up: a 10-byte payload with block size 4 gives 3 blocks, and an empty payload gives 0.
  return static_cast<std::int64_t>((file.Payload.size() + block_size_ - 1) / block_size_);
}

std::string ModuleFiles::ListText() const {
  std::string text;
  for (const auto& [key, file] : files_) {
    text += file.ListedName + "\r\n" + std::to_string(file.Age) + "\r\n" + std::to_string(file.Priority) + "\r\n" +
            std::to_string(BlockCount(file)) + "\r\n";
  }
  return text;
}

const ModuleFile* ModuleFiles::Find(std::string_view listed_name) const {
  const auto it = files_.find(Lower(listed_name));
  return it == files_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> ModuleFiles::Block(const ModuleFile& file, std::int64_t index) const {
  // An index out of range gives nullopt. The last block may be short: block 2 of the 10 bytes
  // above holds bytes 8 and 9.
  if (index < 0 || index >= BlockCount(file)) return std::nullopt;
  const std::size_t from = static_cast<std::size_t>(index) * block_size_;
  return std::string_view(file.Payload).substr(from, block_size_);
}

std::string SignedMessage(std::string_view listed_name, std::string_view bytes) {
  std::string message(kSignatureDomain);
  message += '\n';
  // The name is lowered, so the signed message matches the lookup, which ignores case.
  message += Lower(listed_name);
  message += '\n';
  message.append(bytes);
  return message;
}

void GenerateSigningKey(const fs::path& secret) {
  InitSodium();
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  // umask 077 makes both files owner-only from creation, and the old mask comes back on success
  // and on failure alike.
  const mode_t old = umask(077);
  try {
    sys::WriteFileAtomic(secret, std::string_view(reinterpret_cast<char*>(sk), sizeof sk));
    // Sets the secret key file's permissions explicitly to owner read and write.
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    sys::WriteFileAtomic(secret.string() + ".pub", std::string_view(reinterpret_cast<char*>(pk), sizeof pk));
  } catch (...) {
    umask(old);
    // The secret key is wiped from the stack on both the failure and the success path.
    sodium_memzero(sk, sizeof sk);
    throw;
  }
  umask(old);
  sodium_memzero(sk, sizeof sk);
}

int SignFolder(const fs::path& secret, const fs::path& folder) {
  InitSodium();
  std::string key = sys::ReadFileBytes(secret);
  // A key file of any other size is refused before signing begins.
  if (key.size() != crypto_sign_SECRETKEYBYTES) throw DevError("not a signing key: " + secret.string());
  int signed_files = 0;
  for (const fs::path& relative : RegularFiles(folder)) {
    // Existing .sig files and the priority file are skipped, so a rerun replaces each signature
    // without signing the signature itself.
    if (relative.extension() == ".sig" || relative == fs::path(kPriorityFile)) continue;
    const std::string message = SignedMessage(ListedName(relative), sys::ReadFileBytes(folder / relative));
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(key.data()));
    sys::WriteFileAtomic(folder / (relative.string() + ".sig"),
                         std::string_view(reinterpret_cast<char*>(sig), sizeof sig));
    ++signed_files;
  }
  // Wipes the in-memory copy of the secret key once the loop has signed every file.
  sodium_memzero(key.data(), key.size());
  return signed_files;
}

}  // namespace devserver
