#include "core/client/module_keys.h"

#include <sodium.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "platform/base/debug_output.h"
#include "platform/base/paths.h"

namespace {

constexpr std::string_view kDomain = "VessaBS module file signature 1";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

}  // namespace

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

bool TModuleKeys::Verify(std::string_view listedName, std::string_view bytes, std::string_view signature) const {
  if (signature.size() != crypto_sign_BYTES || keys_.empty() || sodium_init() < 0)
    return false;
  std::string message;
  message.reserve(kDomain.size() + listedName.size() + bytes.size() + 2);
  message.append(kDomain).append(1, '\n');
  for (char c : listedName)
    message += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  message.append(1, '\n').append(bytes);
  const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  for (const Key& key : keys_)
    if (crypto_sign_verify_detached(sig, data, message.size(), key.data()) == 0)
      return true;
  return false;
}

bool TModuleKeys::VerifyFile(const std::filesystem::path& file, std::string_view listedName) const {
  if (allowUnsigned_)
    return true;
  const auto bytes = sys::TryReadFileBytes(file);
  const auto signature = sys::TryReadFileBytes(file.string() + ".sig");
  return bytes && signature && Verify(listedName, *bytes, *signature);
}
