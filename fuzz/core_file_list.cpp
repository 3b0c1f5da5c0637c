// Any bytes as the server's file list (inflated form), then as a run of block
// replies: each takes a listed name by number, an index, a state and bytes.
// Nothing may be written outside the fuzzer's folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/client/file_manager.h"
#include "core/runtime/compress.h"
#include "platform/base/debug_output.h"
#include "platform/base/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path folder = [] {
    sys::SetDebugSink([](std::string_view) {});
    return std::filesystem::temp_directory_path() / ("fuzz_core_file_list_" + std::to_string(getpid()));
  }();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "1");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x01');
  const std::string_view list = input.substr(0, split);
  std::string_view replies = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  TvxFileManager manager(folder / "1", folder, 0);
  TvxCompress compress(1 << 20);
  sys::TMemoryStream stream;
  const std::string payload = MakeCompressedPayload(list);
  stream.Write(payload.data(), static_cast<std::int64_t>(payload.size()));
  manager.HandleFileList(true, &stream, compress);
  std::string name;
  std::int32_t index = 0;
  while (replies.size() >= 3) {
    if (manager.GetNextBlock(name, index) && (replies[0] & 1)) {
      const std::size_t length = static_cast<unsigned char>(replies[1]) % (replies.size() - 2 + 1);
      sys::TMemoryStream bytes;
      bytes.Write(replies.data() + 2, static_cast<std::int64_t>(length));
      manager.HandleBlock(name, (replies[0] & 2) ? index : index + replies[2], compress, bytes,
                         replies[0] & 4, nullptr);
      // Blocks are written by the manager's own threads: each run settles
      // before the next reply, so a run replays alike.
      manager.WaitForWriters();
      replies.remove_prefix(2 + length);
    } else {
      manager.ResetRequested();
      replies.remove_prefix(3);
    }
  }
  return 0;
}
