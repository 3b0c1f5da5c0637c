// kwsample.dll: the sample module library of the tests and the demo. Its
// parameter text picks what it does (see the README); each call and each
// result is written as one JSON line to the file named by KWSAMPLE_LOG.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/client_query.h"
#include "core/runtime/module_side.h"
#include "platform/base/exception.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

// The explicit length means the view needs no terminating NUL, and any byte in it is kept.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Each record becomes one compact JSON line. The file is opened in append mode and closed per
// line, so lines from every call, including calls from other library loads, add up in order. With
// KWSAMPLE_LOG unset or empty, or the file not openable, the line is dropped.
void Log(QJsonObject line) {
  const char* path = std::getenv("KWSAMPLE_LOG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "ae")) {
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fclose(f);
  }
}

// The "event" and "behaviour" keys are inserted last, so they overwrite any keys of the same name
// in details.
void Result(const std::string& behaviour, QJsonObject details) {
  details.insert("event", "result");
  details.insert("behaviour", Q(behaviour));
  Log(std::move(details));
}

// Copies of the entry's arguments as the entry builds it, with each null text already replaced by
// an empty string.
struct Call {
  win::HWND App;
  std::int32_t WindowCode;
  win::HWND Comm;
  std::string Module;
  std::string Param;
  std::string SysParams;
};

// The text after the first n colons' parts: "a:b:c", 1 -> "b:c".
std::string Field(const std::string& text, int index, bool rest = false) {
  // Field skips index colons and returns the part up to the next colon, or everything after the
  // skipped colons when rest is set. With fewer colons than index it returns "". For example,
  // Field("fail:12:a: b", 2, true) gives "a: b", and Field("fail", 0) gives "fail".
  size_t from = 0;
  for (int i = 0; i < index; ++i) {
    from = text.find(':', from);
    if (from == std::string::npos) return "";
    ++from;
  }
  if (rest) return text.substr(from);
  const size_t end = text.find(':', from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Only leading digits count: "12x" gives 12, and non-numeric or empty text gives 0.
int ToInt(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// A form that tells the core when it closes (unless told not to).
vcl::TForm* MakeForm(const Call& call, bool report_close) {
  auto* form = new vcl::TForm(nullptr);
  form->SetCaption("kwsample " + call.Module + " " + call.Param);
  form->SetBounds(100, 100, 360, 200);
  // The handle and module name are copied because these handlers run after the entry call, when
  // call no longer exists.
  const win::HWND comm = call.Comm;
  const std::string module = call.Module;
  // The window as the core drives it: its handle, and whether it is modal.
  form->OnShow = [form, module](vcl::TObject*) {
    Log({{"event", "show"},
         {"module", Q(module)},
         {"handle", QString::number(form->Handle())},
         {"modal", form->Widget() && form->Widget()->isModal()}});
  };
  form->OnActivate = [form, module](vcl::TObject*) {
    Log({{"event", "activate"}, {"module", Q(module)}, {"handle", QString::number(form->Handle())}});
  };
  form->OnClose = [form, comm, module, report_close](vcl::TObject*, vcl::TCloseAction& action) {
    // caFree makes the form free itself once closed. When report_close is set, the core is told
    // through comm, with the form pointer as the first argument.
    action = vcl::caFree;
    Log({{"event", "close"}, {"module", Q(module)}, {"reported", report_close}});
    if (report_close)
      win::SendMessage(comm, win::WM_CLIENTCOMM_FORMCLOSED, reinterpret_cast<win::WPARAM>(form), 0);
  };
  return form;
}

// A request that the core forwards as it stands (the echoed operations).
class EchoQuery : public TvxBaseQuery {
 public:
  using TvxBaseQuery::TvxBaseQuery;
  QJsonObject Reply;

 protected:
  // The reply's operation and its three text elements are stored in Reply, which Open logs after
  // Execute returns.
  void OnReply(TXmlStream& message, int operate) override {
    Reply = {{"op", operate}, {"values", Q(message.ValueElement)}, {"items", Q(message.ItemElement)},
             {"clientid", Q(message.ClientId)}};
    Succeed();
  }
};

QJsonObject RunQuery(const Call& call, const std::string& sql, bool open) {
  TvxClientQuery query(call.Comm);
  query.SQL().SetText(sql);
  try {
    if (!open) {
      query.ExecSQL(false, 30);
      return {{"ok", true}};
    }
    query.Open(false, 30);
    QJsonArray rows;
    data::RecordSet& rs = query.Query();
    // Every field is turned into text with AsString, so each row is an object of name-to-string
    // pairs. Any exception from the query becomes ok:false with its message.
    for (rs.First(); !rs.Eof(); rs.Next()) {
      QJsonObject row;
      for (int i = 0; i < rs.FieldCount(); ++i) row.insert(Q(rs.Fields[i].FieldName()), Q(rs.Fields[i].AsString()));
      rows.append(row);
    }
    return {{"ok", true}, {"rows", rows}};
  } catch (const std::exception& e) {
    return {{"ok", false}, {"error", Q(e.what())}};
  }
}

QJsonObject Rights(const Call& call) {
  QJsonObject out;
  const std::int32_t code = ToInt(call.Module);
  const std::pair<const char*, win::UINT> texts[] = {{"moduleRight", win::WM_CLIENTCOMM_GETMODULERIGHT},
                                                    {"defRight", win::WM_CLIENTCOMM_GETDEFRIGHT},
                                                    {"defFunc", win::WM_CLIENTCOMM_GETDEFFUNC}};
  // Each message starts with the module code in in_out and a zeroed 1024-byte buffer. The text the
  // core writes is logged under the message's name, and whatever it leaves in in_out is logged as
  // <name>Found.
  for (const auto& [name, message] : texts) {
    std::int32_t in_out = code;
    char buffer[1024] = {};
    win::SendMessage(call.Comm, message, reinterpret_cast<win::WPARAM>(&in_out), reinterpret_cast<win::LPARAM>(buffer));
    out.insert(name, Q(buffer));
    out.insert(QString(name) + "Found", in_out);
  }
  // The window and class code requests each start from the module code and log what the core
  // leaves in the variable.
  std::int32_t window = code, klass = code;
  win::SendMessage(call.Comm, win::WM_CLIENTCOMM_GETWINDOWCODE, reinterpret_cast<win::WPARAM>(&window), 0);
  win::SendMessage(call.Comm, win::WM_CLIENTCOMM_GETCLASSCODE, reinterpret_cast<win::WPARAM>(&klass), 0);
  out.insert("windowCode", window);
  out.insert("classCode", klass);
  return out;
}

QJsonObject AccBooks(const Call& call, int size) {
  std::int32_t in_out = size;
  // The buffer holds size bytes plus 16 guard bytes, all set to 0xEE; a negative size gives only
  // the guard. The hex covers the whole buffer, so for size 4 it is 40 hex digits, of which the
  // last 32 should still read ee.
  std::vector<unsigned char> buffer(static_cast<size_t>(std::max(size, 0)) + 16, 0xEE);
  win::SendMessage(call.Comm, win::WM_CLIENTCOMM_GETACCBOOKS, reinterpret_cast<win::WPARAM>(&in_out),
                   reinterpret_cast<win::LPARAM>(buffer.data()));
  const QByteArray bytes(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size()));
  // The bytes past the count must be untouched (0xEE).
  return {{"written", in_out}, {"hex", QString::fromLatin1(bytes.toHex())}};
}

// One field of the login record's text form: a line of names, then a line of
// values, tab-separated.
std::string LogField(const std::string& text, const std::string& name) {
  // For example, with "UserName\tLogonCode\r\nu1\t7\r\n", LogField(text, "LogonCode") gives "7".
  // Text with no line break, or a name that is not there, gives "".
  const size_t names_end = text.find("\r\n");
  if (names_end == std::string::npos) return "";
  auto split = [](const std::string& line) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      parts.push_back(line.substr(from, tab - from));
    parts.push_back(line.substr(from));
    return parts;
  };
  const std::vector<std::string> names = split(text.substr(0, names_end));
  // Without a second line break values_end is npos, and the wrapped length makes substr take the
  // values to the end of the text.
  const size_t values_end = text.find("\r\n", names_end + 2);
  const std::vector<std::string> values = split(text.substr(names_end + 2, values_end - names_end - 2));
  for (size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i] == name) return values[i];
  return "";
}

// "demo": who is logged in, on which account book, how many messages wait,
// and a box to send oneself a message.
vcl::TForm* DemoForm(const Call& call) {
  vcl::TForm* form = MakeForm(call, true);
  form->SetCaption("示例模块");
  form->SetBounds(120, 120, 420, 220);
  auto* info = new vcl::TLabel(form);
  info->SetParent(form);
  info->SetBounds(12, 12, 390, 60);
  const std::string login = GetLogInfoText();
  // If the query fails it has no rows, and the unread count is shown as "?". Each value is text,
  // because RunQuery turns fields into strings.
  const QJsonObject unread = RunQuery(call, "select count(*) as n from vxpo007 where po00708 = 0", true);
  const QJsonArray rows = unread.value("rows").toArray();
  info->SetCaption("用户: " + LogField(login, "UserName") + " (" + LogField(login, "LogonCode") + ")\n帐套: " +
                   LogField(login, "AccBookID") + "\n未读消息: " +
                   (rows.isEmpty() ? std::string("?") : rows[0].toObject().value("n").toString().toStdString()));
  auto* text = new vcl::TEdit(form);
  text->SetParent(form);
  text->SetBounds(12, 90, 300, 24);
  auto* send = new vcl::TButton(form);
  send->SetParent(form);
  send->SetBounds(320, 90, 80, 24);
  send->SetCaption("发送");
  const win::HWND comm = call.Comm;
  // The button reads the edit box when clicked, which is safe because the form owns both controls.
  // It sends the text to the core and logs a demo-send result.
  send->OnClick = [comm, text](vcl::TObject*) {
    const std::string message = text->Text();
    win::SendMessage(comm, win::WM_CLIENTCOMM_SENDIM, 12, reinterpret_cast<win::LPARAM>(message.c_str()));
    Result("demo-send", {{"text", Q(message)}});
  };
  return form;
}

vcl::TCustomForm* Open(const Call& call) {
  const std::string& p = call.Param;
  // The behaviour is the text before the first colon. A form-returning branch returns early; every
  // other branch falls through to the ordinary closing-report form at the end, as does any unknown
  // text such as "ok".
  const std::string behaviour = Field(p, 0);
  if (behaviour == "fail") {
    // The message is taken with rest, so colons inside it are kept.
    SetModuleError(ToInt(Field(p, 1)), Field(p, 2, true));
    Result(behaviour, {});
    return nullptr;
  }
  if (behaviour == "fail-noerr") {
    Result(behaviour, {});
    // This returns a non-null, non-form value while leaving the error pair unset.
    return reinterpret_cast<vcl::TCustomForm*>(-1);
  }
  // This form does not tell the core when it closes.
  if (behaviour == "no-2929") return MakeForm(call, false);
  if (behaviour == "demo") return DemoForm(call);
  if (behaviour == "query" || behaviour == "exec") Result(behaviour, RunQuery(call, Field(p, 1, true), behaviour == "query"));
  if (behaviour == "loginfo") Result(behaviour, {{"text", Q(GetLogInfoText())}});
  if (behaviour == "rights") Result(behaviour, Rights(call));
  if (behaviour == "accbooks") Result(behaviour, AccBooks(call, ToInt(Field(p, 1))));
  if (behaviour == "open" || behaviour == "openmodal" || behaviour == "openwin" || behaviour == "modal-nest") {
    const win::UINT message = behaviour == "open"      ? win::WM_CLIENTCOMM_OPENMODULE
                              : behaviour == "openwin" ? win::WM_CLIENTCOMM_OPENWINDOW
                                                       : win::WM_CLIENTCOMM_OPENMODULEMODAL;
    // modal-nest opens its own module modally once more, with "ok".
    const int code = behaviour == "modal-nest" ? ToInt(call.Module) : ToInt(Field(p, 1));
    const std::string param = behaviour == "modal-nest" ? "ok" : Field(p, 2, true);
    // The form is created and the result logged before the request is sent, so in the log the
    // request's own lines come after this one.
    vcl::TForm* form = MakeForm(call, true);
    Result(behaviour, {{"code", code}, {"param", Q(param)}});
    win::SendMessage(call.Comm, message, static_cast<win::WPARAM>(code), reinterpret_cast<win::LPARAM>(param.c_str()));
    return form;
  }
  if (behaviour == "sendim") {
    const std::string text = Field(p, 2, true);
    win::SendMessage(call.Comm, win::WM_CLIENTCOMM_SENDIM, static_cast<win::WPARAM>(ToInt(Field(p, 1))),
                     reinterpret_cast<win::LPARAM>(text.c_str()));
    Result(behaviour, {});
  }
  if (behaviour == "waitfile") {
    const std::string name = Field(p, 1, true);
    // The core's answer arrives in present, which stays 0 if the core does not write it.
    std::int32_t present = 0;
    win::SendMessage(call.Comm, win::WM_CLIENTCOMM_WAITFILE, reinterpret_cast<win::WPARAM>(&present),
                     reinterpret_cast<win::LPARAM>(name.c_str()));
    Result(behaviour, {{"present", present}});
  }
  if (behaviour == "echo") {
    EchoQuery query(call.Comm);
    TXmlStream request;
    request.Operate = Field(p, 1);
    request.SetValue("sample", "kwsample");
    try {
      query.Execute(request, 30);
      Result(behaviour, query.Reply);
    } catch (const std::exception& e) {
      Result(behaviour, {{"error", Q(e.what())}});
    }
  }
  return MakeForm(call, true);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vcl::TCustomForm* _NewClientForm(
    win::HWND application, std::int32_t window_code, win::HWND comm_window, const char* module_code,
    const char* param, const char* sys_params) {
  // The entry's type must equal TNewClientForm, so the pointer the core gets through
  // GetProcAddress is called with the right signature.
  static_assert(std::is_same_v<decltype(&_NewClientForm), TNewClientForm>);
  const Call call{application, window_code, comm_window, module_code ? module_code : "", param ? param : "",
                  sys_params ? sys_params : ""};
  // The call is logged before Open runs, so it is the first line each entry call adds.
  Log({{"event", "call"},
       {"app", QString::number(application)},
       {"windowCode", window_code},
       {"comm", QString::number(comm_window)},
       {"module", Q(call.Module)},
       {"param", Q(call.Param)},
       {"sysparams", Q(call.SysParams)}});
  try {
    return Open(call);
  } catch (const std::exception& e) {
    // Any exception escaping Open becomes error code 1 with its message, plus a null form.
    SetModuleError(1, e.what());
    Result("exception", {{"error", Q(e.what())}});
    return nullptr;
  }
}
