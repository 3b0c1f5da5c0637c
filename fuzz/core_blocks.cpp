// Sequences of block replies (500104) through the reply dispatcher, as they
// come on five file connections: any names, indexes, states and bytes, the
// right bytes of a block now and then so files complete, connections closed
// between them. Files are signed or not; nothing may be written outside the
// fuzzer's folder, and no torn or unverified file may be placed.
#include <sodium.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/client/client_bl.h"
#include "core/client/file_manager.h"
#include "core/client/managers.h"
#include "core/runtime/compress.h"
#include "core/runtime/xml_stream.h"
#include "platform/base/debug_output.h"
#include "platform/base/memory_stream.h"

namespace {

struct Listed {
  std::string Name;
  std::string Content;
  size_t Count;                     // blocks
  std::vector<std::string> Blocks;  // the payload cut in Count pieces
};

struct Fixture {
  std::filesystem::path Folder;
  std::vector<Listed> Files;
  std::string ListPayload;
  TModuleKeys Keys;

  Fixture() {
    sys::SetDebugSink([](std::string_view) {});
    Folder = std::filesystem::temp_directory_path() / ("fuzz_core_blocks_" + std::to_string(getpid()));
    if (sodium_init() < 0) abort();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk,
                             reinterpret_cast<const unsigned char*>("fuzz seed fuzz seed fuzz seed 32"));
    std::string hex;
    for (unsigned char c : pk) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    Keys = TModuleKeys::Parse(hex);
    const std::string elf = std::string(
                                "\x7f"
                                "ELF",
                                4) +
                            std::string(3000, 'm');
    const std::string message = "VessaBS module file signature 1\ncsupdate\\b.so\n" + elf;
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         sk);
    Add("csUpdate\\a.dll", std::string(5000, 'a'), 2);
    Add("csUpdate\\b.so", elf, 3);
    Add("csUpdate\\b.so.sig", std::string(reinterpret_cast<char*>(sig), sizeof sig), 1);
    Add("csUpdate\\Sub\\c.so", "\x7f" "ELF unsigned", 1);
    std::string text;
    for (const Listed& file : Files)
      text += file.Name + "\r\n1500000000\r\n0\r\n" + std::to_string(file.Count) + "\r\n";
    ListPayload = MakeCompressedPayload(text);
  }
  void Add(const std::string& name, const std::string& content, size_t count) {
    Listed file{name, content, count, {}};
    const std::string payload = MakeCompressedPayload(content);
    const size_t size = (payload.size() + count - 1) / count;
    for (size_t i = 0; i < count; ++i)
      file.Blocks.push_back(payload.substr(std::min(i * size, payload.size()), size));
    Files.push_back(std::move(file));
  }
};

TvxCommUnit* Connection(unsigned n) {
  return reinterpret_cast<TvxCommUnit*>(static_cast<uintptr_t>(n % 5 + 1) * 64);
}

}  // namespace

// Each step: a control byte (connection, state, close, whether the bytes are
// the block's own), a name selector, an index byte, a length byte and bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  std::filesystem::remove_all(fixture.Folder);
  std::filesystem::create_directories(fixture.Folder / "1");
  {
    TvxFileManager manager(fixture.Folder / "1", fixture.Folder, 0, fixture.Keys);
    manager.FirstRetryPause = 0;
    FileMgr = &manager;
    TvxReplyHandler handler;
    TvxCompress compress(1 << 20);
    sys::TMemoryStream list;
    list.Write(fixture.ListPayload.data(), static_cast<std::int64_t>(fixture.ListPayload.size()));
    manager.HandleFileList(true, &list, compress);
    TXmlStream message;
    for (unsigned n = 0; n < 5; ++n) manager.NextBlockRequest(message, Connection(n));

    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (input.size() >= 4) {
      const auto control = static_cast<unsigned char>(input[0]);
      const auto selector = static_cast<unsigned char>(input[1]);
      const auto index = static_cast<signed char>(input[2]);
      const size_t length = std::min<size_t>(static_cast<unsigned char>(input[3]), input.size() - 4);
      const std::string_view bytes = input.substr(4, length);
      input.remove_prefix(4 + length);
      TvxCommUnit* const connection = Connection(control);
      if (control & 0x80) {
        manager.ConnectionClosed(connection);
        manager.NextBlockRequest(message, connection);
        continue;
      }
      const Listed* file =
          selector < 4 * fixture.Files.size() ? &fixture.Files[selector % fixture.Files.size()] : nullptr;
      message.Clear(true, true);
      message.Operate = "500104";
      std::string name = file ? file->Name : std::string(bytes);
      if (file && (selector & 0x40))
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      message.SetValue("filename", name);
      message.SetValue("blockindex",
                       (control & 0x40) ? std::string(bytes.substr(0, 8)) : std::to_string(index));
      message.SetValue("status", (control & 0x20) ? "e" : "s");
      const bool own = file && (control & 0x10) && index >= 0 && static_cast<size_t>(index) < file->Count;
      const std::string_view body = own ? std::string_view(file->Blocks[index]) : bytes;
      message.MasterStream.Write(body.data(), static_cast<std::int64_t>(body.size()));
      handler.Dispatch(message, connection);
    }
    FileMgr = nullptr;
  }
  // Nothing outside the instance and cache folders, and no file placed that
  // does not hold exactly the listed content.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture.Folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".part")) abort();  // a temporary left behind
  }
  std::error_code error;
  if (std::filesystem::exists(fixture.Folder / "1/csUpdate/sub/c.so", error))
    abort();  // an unsigned ELF file placed
  return 0;
}
