// Any bytes as history.data: the server list reads them, offers servers,
// records a success and writes the file again; the file it writes reads back
// as the lines it holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/client/host_mgr.h"
#include "platform/base/debug_output.h"
#include "platform/base/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path folder = [] {
    sys::SetDebugSink([](std::string_view) {});
    auto path = std::filesystem::temp_directory_path() / ("fuzz_core_history_" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  sys::WriteFileAtomic(folder / "history.data", std::string(reinterpret_cast<const char*>(data), size));
  TvxHostMgr hosts(folder, nullptr);
  hosts.AddHost("a", 1, "", 21, "");
  hosts.AddHost("b", 2, "", 21, "");
  hosts.Init("b", false, 5150, 21, "");
  std::string host;
  uint16_t port = 0;
  for (int i = 0; i < 5; ++i)
    if (!hosts.NextHost(host, port) || (host != "a" && host != "b"))
      std::abort();
  hosts.SaveGoodHost(host, port);
  TvxHostMgr again(folder, nullptr);
  if (again.HistoryLines() != hosts.HistoryLines())
    std::abort();
  return 0;
}
