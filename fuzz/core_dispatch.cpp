// Any bytes as a message from the server, read from the packet form and
// handed to the reply dispatcher with the login record and the client
// manager in place (message boxes recorded, not shown).
#include <cstddef>
#include <cstdint>

#include "core/client/client_bl.h"
#include "core/client/client_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/vcl/forms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TvxNetPacketAllocator packets(2, 1 << 16);
  static TLogInfoStore info;
  static TvxClientThreadPool pool;
  static TvxClientMgr* mgr = [] {
    sys::SetDebugSink([](std::string_view) {});
    vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest&) { return vcl::IDOK; });
    LogInfo = &info;
    auto* m = new TvxClientMgr(&pool, &packets, 0);
    ClientMgr = m;
    return m;
  }();
  (void)mgr;
  static TvxReplyHandler handler;
  TvxNetPacket* packet = packets.Allocate();
  packet->Write(data, static_cast<std::int64_t>(size));
  packet->SetPosition(0);
  TXmlStream message;
  message.LoadFromPacket(*packet);
  packet->Release();
  handler.Dispatch(message);
  return 0;
}
