// Remote queries: module libraries and the core's own windows run SQL on the
// application server through the core's communication window and wait for
// the answer on the GUI thread.
//
// A query sends its request as the text form of a message with WM_COPYDATA
// (wParam = its own reply window) to the communication window, then waits:
// it processes the thread's messages (the reply comes back to its reply
// window as WM_COPYDATA, with the communication window in wParam), swallows
// keyboard and mouse input with two beeps, polls the communication window
// with WM_CLIENTCOMM_GETLASTERROR for a lost connection or a cancel, and gives
// up after the time-out.
//
// The client id of a request is the decimal reply window, a comma and the
// request's number; a reply is taken only when it carries exactly the current
// one and comes from the communication window, so late or foreign replies are
// dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/runtime/compress.h"
#include "core/runtime/enhance_stream.h"
#include "core/runtime/xml_stream.h"
#include "platform/base/string_list.h"
#include "platform/data/record_set.h"
#include "platform/win/types.h"

// What a waiting query asks of the application around it. The core's GUI
// sets these once at start-up (the class library's busy cursor, beep and
// terminate flag); the defaults change no cursor, make no sound and take the
// application as terminating only while Qt's application object goes down.
struct TvxQueryUi {
  std::function<void(bool busy)> SetBusyCursor;
  // The system's beeps: MessageBeep(0), then the simple beep MessageBeep(0xFFFFFFFF).
  std::function<void(unsigned type)> MessageBeep;
  std::function<bool()> Terminated;
};
TvxQueryUi& QueryUi();

class TvxBaseQuery {
public:
  // comm_window 0: the window named by the environment variable
  // ClientCommHandle (GetClientCommHandle).
  explicit TvxBaseQuery(win::HWND comm_window = 0);
  virtual ~TvxBaseQuery();
  TvxBaseQuery(const TvxBaseQuery&) = delete;
  TvxBaseQuery& operator=(const TvxBaseQuery&) = delete;

  // The synchronous exchange. True when answered; raises sys::Exception with
  // the server's or the core's text on failure, "系统操作超时." on time-out,
  // "系统尚未初始化" at once when there is no communication window, and a
  // refusal when called again while this query waits. False (no exception)
  // when the application terminates meanwhile.
  bool Execute(TXmlStream& request, int timeout_seconds);

  sys::TStringList& SQL() { return sql_; }
  void Close();
  void Next();
  // The field of the open result, else none.
  data::Field* FieldByName(std::string_view name);
  bool Eof() const;
  int RecordCount() const;
  data::RecordSet& Query() { return *query_; }

  win::HWND ReplyWindow() const { return reply_window_; }
  win::HWND CommWindow() const { return comm_window_; }
  int WaitState() const { return wait_state_; }
  std::int32_t RequestNumber() const { return request_number_; }
  const std::string& ErrorText() const { return error_text_; }

  // The texts of the query's refusals.
  static constexpr std::string_view kTimeoutText = "系统操作超时.";
  static constexpr std::string_view kNotInitialisedText = "系统尚未初始化";
  static constexpr std::string_view kBusyText = "上一个请求尚未完成,不能再发送请求.";
  static constexpr std::string_view kNotCompletedText = "系统正在退出,请求未完成.";

protected:
  // Takes a reply only when its client id is the current request's; the
  // request number then moves on and OnReply handles it.
  virtual void FilterReply(TXmlStream& message);
  virtual void OnReply(TXmlStream& message, int operate);
  virtual void WndProc(win::TMessage& message);

  // The SQL lines, each followed by CR LF.
  std::string SqlText() const;
  // For OnReply: the outcome of the request.
  void Succeed() { wait_state_ = 1; }
  void Fail(std::string text) {
    error_text_ = std::move(text);
    wait_state_ = 2;
  }
  TvxDSHandler& DSHandler() { return *ds_handler_; }

private:
  bool PollCore();
  void InputFilter(win::MSG& msg, bool& handled);

  win::HWND reply_window_ = 0;
  win::HWND comm_window_ = 0;
  std::unique_ptr<data::RecordSet> query_;
  int wait_state_ = 0;
  std::int32_t request_number_ = 0;
  std::string error_text_;
  std::unique_ptr<TvxDSHandler> ds_handler_;
  std::unique_ptr<TvxEnhanceStream> buffer_;
  sys::TStringList sql_;
  bool executing_ = false;
};

class TvxClientQuery : public TvxBaseQuery {
public:
  explicit TvxClientQuery(win::HWND comm_window = 0) : TvxBaseQuery(comm_window) {}

  // Closes the query, sends the SQL as request 103101 and opens the query on
  // the result. Raises on every failure.
  void Open(bool studio, int timeout_seconds);
  // The same with request 103401, for statements without a result.
  void ExecSQL(bool studio, int timeout_seconds);

  static constexpr std::string_view kOpenFailedText = "打开数据集失败,错误:";
  static constexpr std::string_view kExecFailedText = "执行命令失败,错误:";

protected:
  void OnReply(TXmlStream& message, int operate) override;

private:
  void Send(std::string_view operate, bool studio, int timeout_seconds);
  void OnOpenReply(TXmlStream& message);
  void OnExecReply(TXmlStream& message);
};
