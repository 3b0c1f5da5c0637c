// The reply dispatcher: the logic pool's workers learn of the connects and
// closes of the core's connections (kind 1 the main connection, 2 a file
// connection) and act on each received message by its operation code.
//
// TvxReplyHandler holds one worker's handling of a message, usable without a
// pool (tests and the fuzz target feed it directly). Replies to module
// requests go only to a client id that the communication window recorded and
// that awaits its reply, in a window of this process. Server notices and
// errors are shown on the GUI thread; the worker goes on at once.
#pragma once

#include <memory>
#include <string>

#include "core/runtime/comm_unit.h"
#include "core/runtime/compress.h"
#include "core/runtime/enhance_stream.h"
#include "core/runtime/logic_thread_pool.h"
#include "core/runtime/xml_stream.h"

class TvxReplyHandler {
public:
  // Handles message, received on the connection, by its operation code; true
  // when the handler turned it into the next request for the same
  // connection. Exceptions are logged.
  bool Dispatch(TXmlStream& message, TvxCommUnit* connection = nullptr);

  static bool Succeeded(const TXmlStream& message) { return message.GetValue("status") == "s"; }

private:
  void HandleLoginReply(TXmlStream& message);
  void HandleSync(TXmlStream& message, int32_t op, const char* item);
  void HandleAccBooks(TXmlStream& message, int32_t op);
  void HandleServerError(TXmlStream& message);
  void HandleServerNotice(TXmlStream& message);
  void HandleFileListReply(TXmlStream& message);
  bool HandleBlockReply(TXmlStream& message, TvxCommUnit* connection);
  // True when the reply went to its module window.
  bool ForwardToModule(TXmlStream& message);

  TvxEnhanceStream textStream_;
  TvxCompress compress_;
};

class TvxClientBL : public TvxLogicWorkerThread {
public:
  using TvxLogicWorkerThread::TvxLogicWorkerThread;

  // The file-list request, written on the unit directly.
  static void SendInitRequest(TvxCommUnit* unit);

protected:
  void OnConnected(TvxCommUnit* unit) override;
  void OnClosed(TvxCommUnit* unit) override;
  void OnReceived(TvxCommUnit* unit, TvxNetPacket* packet) override;
  // A peer that shut its sending side will send nothing more: the connection
  // is closed, so the close handling connects anew.
  void OnReadShutdown(TvxCommUnit* unit) override;

private:
  // The file-list request or a re-login on the main connection, the next block
  // request on a file connection.
  void WriteFirstRequest(TvxCommUnit* unit);
  void IssueReads(TvxCommUnit* unit);

  TXmlStream message_;
  TvxReplyHandler handler_;
};

class TvxClientThreadPool : public TvxLogicThreadPool {
public:
  TvxClientThreadPool() : TvxLogicThreadPool(6, 2, 10, 5, 500, 100, 500) {}

protected:
  TvxPoolWorkerThread* CreateWorkerThread(TvxIOCP* workerPort, TvxEvent* pickupEvent) override {
    return new TvxClientBL(workerPort, pickupEvent, this);
  }
};
