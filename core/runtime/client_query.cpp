#include "core/runtime/client_query.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <thread>

#include "core/runtime/module_side.h"
#include "platform/base/exception.h"
#include "platform/base/numbers.h"
#include "platform/win/window.h"

namespace {

constexpr std::size_t kPollBufferSize = 1024;
// How long one round of the wait may sleep when nothing arrives; a reply or
// any other event ends it at once.
constexpr int kWaitSliceMs = 10;

bool IsSwallowedInput(win::UINT message) {
  switch (message) {
  case win::WM_KEYDOWN:
  case win::WM_KEYUP:
  case win::WM_SYSKEYDOWN:
  case win::WM_SYSKEYUP:
  case win::WM_LBUTTONDOWN:
  case win::WM_LBUTTONUP:
  case win::WM_LBUTTONDBLCLK:
  case win::WM_RBUTTONDOWN:
  case win::WM_RBUTTONUP:
  case win::WM_RBUTTONDBLCLK:
  case win::WM_MOUSEWHEEL:
    return true;
  default:
    return false;
  }
}

// Delivers what is pending for the calling thread, sleeping at most one
// slice when nothing is: Qt's events (paint, timers, messages sent from other
// threads) where the thread runs Qt's loop, the window layer's queue otherwise.
void ProcessThreadMessages() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && app->thread() == QThread::currentThread()) {
    QTimer slice;
    slice.setSingleShot(true);
    slice.start(kWaitSliceMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  } else {
    win::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  win::PumpMessages();
}

} // namespace

TvxQueryUi& QueryUi() {
  static TvxQueryUi ui{
      [](bool) {},
      [](unsigned) {},
      [] { return QCoreApplication::closingDown(); },
  };
  return ui;
}

// ---------------------------------------------------------------------------
// TvxBaseQuery

TvxBaseQuery::TvxBaseQuery(win::HWND comm_window)
    : query_(std::make_unique<data::RecordSet>()), ds_handler_(std::make_unique<TvxDSHandler>()),
      buffer_(std::make_unique<TvxEnhanceStream>()) {
  comm_window_ = comm_window != 0 ? comm_window : GetClientCommHandle();
  reply_window_ = win::AllocateHWnd([this](win::TMessage& message) { WndProc(message); });
}

TvxBaseQuery::~TvxBaseQuery() { win::DeallocateHWnd(reply_window_); }

void TvxBaseQuery::Close() { query_->Close(); }

void TvxBaseQuery::Next() {
  if (query_->Active())
    query_->Next();
}

data::Field* TvxBaseQuery::FieldByName(std::string_view name) {
  return query_->Active() ? &query_->FieldByName(name) : nullptr;
}

bool TvxBaseQuery::Eof() const { return query_->Eof(); }

int TvxBaseQuery::RecordCount() const { return query_->Active() ? query_->RecordCount() : 0; }

std::string TvxBaseQuery::SqlText() const {
  std::string text;
  for (int i = 0; i < sql_.Count(); ++i) {
    text += sql_[i];
    text += "\r\n";
  }
  return text;
}

bool TvxBaseQuery::Execute(TXmlStream& request, int timeout_seconds) {
  // One request at a time: a second one started from a timer or a handler
  // while this query waits would share its request number and its result.
  if (executing_)
    throw sys::Exception(std::string(kBusyText));
  // Without the core's window nothing would ever answer.
  if (comm_window_ == 0 || !win::IsWindow(comm_window_))
    throw sys::Exception(std::string(kNotInitialisedText));

  TvxQueryUi& ui = QueryUi();
  executing_ = true;
  ui.SetBusyCursor(true);
  win::TMessageEvent saved_hook =
      win::SetMessageHook([this](win::MSG& msg, bool& handled) { InputFilter(msg, handled); });
  const std::int32_t n = request_number_;
  wait_state_ = 0;
  // Every way out puts the thread back as it was and moves the request
  // number past this request, so that its late reply is dropped.
  struct Restore {
    TvxBaseQuery& q;
    std::int32_t n;
    win::TMessageEvent hook;
    ~Restore() {
      q.wait_state_ = 0;
      if (q.request_number_ == n)
        ++q.request_number_;
      win::SetMessageHook(std::move(hook));
      QueryUi().SetBusyCursor(false);
      q.executing_ = false;
    }
  } restore{*this, n, std::move(saved_hook)};

  const win::DWORD start = win::GetTickCount();
  double elapsed = 0;
  request.ClientId = std::to_string(reply_window_) + "," + std::to_string(n);
  request.SaveToStream(*buffer_);
  const std::string block(buffer_->View());
  win::COPYDATASTRUCT data;
  data.cbData = static_cast<win::DWORD>(block.size());
  data.lpData = block.data();
  win::SendMessage(comm_window_, win::WM_COPYDATA, reply_window_,
                   reinterpret_cast<win::LPARAM>(&data));

  for (;;) {
    if (wait_state_ != 0)
      break;
    if (PollCore())
      break;
    if (elapsed > timeout_seconds)
      break;
    if (ui.Terminated())
      return false;
    elapsed = static_cast<win::DWORD>(win::GetTickCount() - start) * 0.001;
    ProcessThreadMessages();
  }
  if (wait_state_ == 1)
    return true;
  if (wait_state_ == 2)
    throw sys::Exception(error_text_);
  throw sys::Exception(std::string(kTimeoutText));
}

bool TvxBaseQuery::PollCore() {
  char text[kPollBufferSize] = {};
  win::SendMessage(comm_window_, win::WM_CLIENTCOMM_GETLASTERROR, 0,
                   reinterpret_cast<win::LPARAM>(text));
  const std::size_t length = strnlen(text, sizeof text);
  if (length == 0)
    return false;
  Fail(std::string(text, length));
  return true;
}

void TvxBaseQuery::InputFilter(win::MSG& msg, bool& handled) {
  if (!IsSwallowedInput(msg.message))
    return;
  handled = true;
  QueryUi().MessageBeep(0);
  QueryUi().MessageBeep(0xFFFFFFFF);
}

void TvxBaseQuery::FilterReply(TXmlStream& message) {
  const std::string expected =
      std::to_string(reply_window_) + "," + std::to_string(request_number_);
  if (message.ClientId != expected)
    return;
  ++request_number_;
  OnReply(message, sys::StrToIntDef(message.Operate, 0));
}

void TvxBaseQuery::OnReply(TXmlStream&, int) {}

void TvxBaseQuery::WndProc(win::TMessage& message) {
  if (message.Msg != win::WM_COPYDATA) {
    message.Result = win::DefWindowProc(reply_window_, message.Msg, message.WParam, message.LParam);
    return;
  }
  // Only the core's communication window answers, and only a waiting query
  // has a request to answer.
  const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(message.LParam);
  if (static_cast<win::HWND>(message.WParam) != comm_window_ || !executing_ || !data)
    return;
  try {
    buffer_->Clear();
    if (data->cbData > 0)
      buffer_->WriteBuffer(data->lpData, data->cbData);
    buffer_->SetPosition(0);
    TXmlStream reply(*buffer_);
    FilterReply(reply);
    message.Result = 1;
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("未知错误");
  }
}

// ---------------------------------------------------------------------------
// TvxClientQuery

void TvxClientQuery::Send(std::string_view operate, bool studio, int timeout_seconds) {
  // The previous result goes first, so that a failed request never leaves it
  // to be read as this one's.
  Close();
  TXmlStream request;
  request.Operate = std::string(operate);
  request.SetValue("sqlstr", SqlText());
  request.SetValue("studio", studio ? "1" : "0");
  if (!Execute(request, timeout_seconds))
    throw sys::Exception(std::string(kNotCompletedText));
}

void TvxClientQuery::Open(bool studio, int timeout_seconds) { Send("103101", studio, timeout_seconds); }

void TvxClientQuery::ExecSQL(bool studio, int timeout_seconds) {
  Send("103401", studio, timeout_seconds);
}

void TvxClientQuery::OnReply(TXmlStream& message, int operate) {
  if (operate == 103102)
    OnOpenReply(message);
  else if (operate == 103402)
    OnExecReply(message);
}

void TvxClientQuery::OnOpenReply(TXmlStream& message) {
  try {
    if (message.GetValue("status") == "s") {
      DSHandler().LoadDataSet(Query(), message);
      Succeed();
    } else {
      Fail(message.GetItem("errormessage"));
    }
  } catch (const sys::Exception& e) {
    Fail(std::string(kOpenFailedText) + e.what());
  }
}

void TvxClientQuery::OnExecReply(TXmlStream& message) {
  try {
    if (message.GetValue("status") == "s")
      Succeed();
    else
      Fail(message.GetItem("errormessage"));
  } catch (const sys::Exception& e) {
    Fail(std::string(kExecFailedText) + e.what());
  }
}
