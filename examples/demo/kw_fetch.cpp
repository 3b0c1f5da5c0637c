// kw-fetch: the module-file update shown. The core's file manager fetches
// the dev server's module files over its five file connections and places
// each one in an instance folder; an ELF file only when its signature
// verifies with the given public key. A module changed after it was signed
// is fetched twice, then refused, and nothing of it is placed.
//
//   kw-fetch <out folder> <host> <port> <password file> <public key file>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/client/client_test_support.h"
#include "core/client/file_manager.h"
#include "core/client/file_socket.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/base/paths.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 6) {
    std::fprintf(stderr, "usage: kw-fetch <out folder> <host> <port> <password file> <public key file>\n");
    return 2;
  }
  const fs::path root = fs::absolute(argv[1]);
  fs::remove_all(root);
  fs::create_directories(root);
  std::string password;
  std::ifstream(argv[4]) >> password;
  std::string hex;
  for (unsigned char c : sys::ReadFileBytes(argv[5])) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  std::vector<std::string> refused;
  sys::SetDebugSink([&](std::string_view line) {
    if (line.find("TvxFileMgr") != std::string_view::npos) {
      std::printf("  core: %.*s\n", static_cast<int>(line.size()), line.data());
      std::fflush(stdout);
    }
  });
  int result = 1;
  {
    clienttest::HostedClient client(root, 0, false);
    client.Info().Update([&](TLogInfo& info) {
      info.LogonCode = "demo";
      info.Password = password;
      info.AccBookID = "01";
    });
    TvxNetPacketAllocator packets(10, 4 << 20);
    TvxClientThreadPool pool;
    pool.Start();
    auto manager = std::make_unique<TvxFileManager>(root / "instance", root, 0, TModuleKeys::Parse(hex));
    manager->SetConnections(std::make_unique<TvxFileSockets>(
        &pool, &packets, [&manager](TXmlStream& m, TvxCommUnit* c) { return manager->ResumeRequest(m, c); }));
    FileMgr = manager.get();
    client.Connect(argv[2], static_cast<uint16_t>(std::atoi(argv[3])));
    QTimer::singleShot(60000, &app, [&] { app.quit(); });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (manager->ListState() == TvxFileManager::lsCurrent) app.quit();
    });
    watch.start(20);
    app.exec();
    if (manager->ListState() == TvxFileManager::lsCurrent) {
      result = 0;
      std::printf("kw-fetch: every listed file settled; placed in %s:\n",
                  (root / "instance/csUpdate").c_str());
      for (const auto& entry : fs::directory_iterator(root / "instance/csUpdate"))
        std::printf("  %s\n", entry.path().filename().c_str());
    } else {
      std::printf("kw-fetch: the update did not settle within 60 s\n");
    }
    manager->StopAll();
    client.Mgr().Disconnect();
    pool.Stop();
    FileMgr = nullptr;
    manager.reset();
  }
  sys::SetDebugSink(nullptr);
  return result;
}
