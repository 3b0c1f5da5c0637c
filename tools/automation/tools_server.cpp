/*
 * Exposes three implementation objects to scripts as dispatch-based components served by one
 * library. Each class forwards its interface members to the implementation it holds, converting
 * BSTR arguments to UTF-8 with Text and converting results back. Guard turns any escaping
 * exception into error information tagged with the class's ProgID and interface id, so no C++
 * exception crosses the interface. The Describe functions give each interface its table of names
 * and dispatch ids, and ToolsServer joins them into a type library description together with the
 * class records used for registration and creation.
 */
#include "tools/automation/tools_server.h"

#include "platform/base/exception.h"
#include "tools/automation/cs_loader.h"
#include "tools/automation/frx_report.h"
#include "tools/automation/kw_ftp.h"

namespace bstools {
namespace {

// The ProgIDs serve both as registry names and as the error source scripts see in the exception
// information.
constexpr const char* kLoaderProgId = "BSTools.KwCSLoader";
constexpr const char* kReportProgId = "BSTools.KwFrxReport";
constexpr const char* kFtpProgId = "BSTools.KwFtp";

std::string Text(BSTR text) { return BstrToUtf8(text); }

// Runs a member that handles its own failures; anything that still escapes
// becomes error information instead of crossing the interface.
template <class F>
HRESULT Guard(const char* source, REFIID iid, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    // The caller gets ReportException's HRESULT, so the failure code comes from there rather than
    // from f.
    return ReportException(source, iid);
  }
}

// Clears *value before the call, so on failure the caller holds a null string rather than a stale
// pointer. A null out pointer is refused with E_POINTER before anything runs.
template <class F>
HRESULT GetText(BSTR* value, const char* source, REFIID iid, F&& f) noexcept {
  if (!value) return E_POINTER;
  *value = nullptr;
  return Guard(source, iid, [&] {
    *value = BstrFromUtf8(f());
    return S_OK;
  });
}

class KwCSLoader final : public DispatchObject<IKwCSLoader, ObjectSafety> {
 public:
  // Catches failures itself instead of using Guard: after reporting the failure it returns E_FAIL,
  // whatever ReportException returns.
  HRESULT ShowModule(BSTR AccId, BSTR UserCode, BSTR Password, int ModuleId) override {
    try {
      impl_.ShowModule(Text(AccId), Text(UserCode), Text(Password), ModuleId);
      return S_OK;
    } catch (...) {
      ReportException(kLoaderProgId, IID_IKwCSLoader);
      return E_FAIL;
    }
  }

 private:
  TKwCSLoaderImpl impl_;
};

class KwFrxReport final : public DispatchObject<IKwFrxReport, ObjectSafety> {
 public:
  HRESULT ShowReport() override { return Run([this] { impl_.ShowReport(); }); }
  HRESULT DesignReport() override { return Run([this] { impl_.DesignReport(); }); }
  HRESULT get_ReportFileString(BSTR* Value) override {
    return GetText(Value, kReportProgId, IID_IKwFrxReport, [this] { return impl_.GetReportFileString(); });
  }
  HRESULT put_ReportFileString(BSTR Value) override {
    return Run([&] { impl_.SetReportFileString(Text(Value)); });
  }
  HRESULT AddMasterField(BSTR FieldName, BSTR FieldType, int FieldLen, BSTR Caption) override {
    return Run([&] { impl_.AddMasterField(Text(FieldName), Text(FieldType), FieldLen, Text(Caption)); });
  }
  HRESULT AddDetailField(BSTR FieldName, BSTR FieldType, int FieldLen, BSTR Caption) override {
    return Run([&] { impl_.AddDetailField(Text(FieldName), Text(FieldType), FieldLen, Text(Caption)); });
  }
  HRESULT SetMasterValue(BSTR Value) override { return Run([&] { impl_.SetMasterValue(Text(Value)); }); }
  HRESULT SetDetailValue(BSTR Value) override { return Run([&] { impl_.SetDetailValue(Text(Value)); }); }
  HRESULT SetRptData(BSTR Name, BSTR Value) override {
    return Run([&] { impl_.SetRptData(Text(Name), Text(Value)); });
  }
  HRESULT get_Caption(BSTR* Value) override {
    return GetText(Value, kReportProgId, IID_IKwFrxReport, [this] { return impl_.GetCaption(); });
  }
  HRESULT put_Caption(BSTR Value) override { return Run([&] { impl_.SetCaption(Text(Value)); }); }
  // Right is a plain integer that passes straight to and from the implementation without Guard;
  // only a null out pointer is refused.
  HRESULT get_Right(int* Value) override {
    if (!Value) return E_POINTER;
    *Value = impl_.GetRight();
    return S_OK;
  }
  HRESULT put_Right(int Value) override {
    impl_.SetRight(Value);
    return S_OK;
  }

 private:
  // Turns a void member into S_OK on normal return, and routes any exception through Guard with
  // this class's ProgID and interface id.
  template <class F>
  HRESULT Run(F&& f) noexcept {
    return Guard(kReportProgId, IID_IKwFrxReport, [&] {
      f();
      return S_OK;
    });
  }
  TKwFrxReportImpl impl_;
};

class KwFtp final : public DispatchObject<IKwFtp, ObjectSafety> {
 public:
  HRESULT Initialize(BSTR HostName, int Port, VARIANT_BOOL Passive, BSTR UserName, BSTR Password,
                     BSTR DirName) override {
    return Guard(kFtpProgId, IID_IKwFtp, [&] {
      impl_.Initialize(Text(HostName), Port, Passive != VARIANT_FALSE, Text(UserName), Text(Password),
                       Text(DirName));
      return S_OK;
    });
  }
  // 1 (S_FALSE) after a completed transfer, 0 (S_OK) otherwise: both success.
  HRESULT Download(BSTR AttachId, BSTR FileName) override {
    return Result([&] { return impl_.Download(Text(AttachId), Text(FileName)); });
  }
  HRESULT Upload() override {
    return Result([&] { return impl_.Upload(); });
  }
  HRESULT get_AttachId(BSTR* Value) override {
    return GetText(Value, kFtpProgId, IID_IKwFtp, [this] { return impl_.AttachId(); });
  }
  HRESULT get_AttachName(BSTR* Value) override {
    return GetText(Value, kFtpProgId, IID_IKwFtp, [this] { return impl_.AttachName(); });
  }
  HRESULT get_FileName(BSTR* Value) override {
    return GetText(Value, kFtpProgId, IID_IKwFtp, [this] { return impl_.FileName(); });
  }
  HRESULT Open(BSTR AttachId, BSTR FileName) override {
    return Result([&] { return impl_.Open(Text(AttachId), Text(FileName)); });
  }
  HRESULT Delete(BSTR AttachId, BSTR FileName) override {
    return Result([&] { return impl_.Delete(Text(AttachId), Text(FileName)); });
  }
  HRESULT Close() override {
    return Guard(kFtpProgId, IID_IKwFtp, [&] {
      impl_.Close();
      return S_OK;
    });
  }

 private:
  // Maps the implementation's integer result: 1 becomes S_FALSE and every other value S_OK. A
  // script therefore receives 1 or 0, and a failed transfer that the implementation handles itself
  // is not an error to the script.
  template <class F>
  HRESULT Result(F&& f) noexcept {
    return Guard(kFtpProgId, IID_IKwFtp, [&] { return f() == 1 ? S_FALSE : S_OK; });
  }
  TKwFtpImpl impl_;
};

// Every class is registered under the same two component categories, SafeForScripting and
// SafeForInitializing, in addition to its CLSID, ProgID, description and factory.
ClassRecord Record(const CLSID& clsid, const char* prog_id, const char* description, CreateFunction create) {
  ClassRecord r;
  r.clsid = clsid;
  r.prog_id = prog_id;
  r.description = description;
  r.categories = {CATID_SafeForScripting, CATID_SafeForInitializing};
  r.create = create;
  return r;
}

}  // namespace

const InterfaceDescription& Describe(const IKwCSLoader*) {
  static const InterfaceDescription d("IKwCSLoader", IID_IKwCSLoader, kLoaderProgId,
                                      {Method("ShowModule", 1, &IKwCSLoader::ShowModule)});
  return d;
}

// A property's get and put share one dispatch id (ReportFileString 3, Caption 9, Right 11). Id 10
// is assigned to nothing, so invoking it finds no member, and a put on a method id finds none
// either.
const InterfaceDescription& Describe(const IKwFrxReport*) {
  static const InterfaceDescription d(
      "IKwFrxReport", IID_IKwFrxReport, kReportProgId,
      {Method("ShowReport", 1, &IKwFrxReport::ShowReport), Method("DesignReport", 2, &IKwFrxReport::DesignReport),
       PropertyGet("ReportFileString", 3, &IKwFrxReport::get_ReportFileString),
       PropertyPut("ReportFileString", 3, &IKwFrxReport::put_ReportFileString),
       Method("AddMasterField", 4, &IKwFrxReport::AddMasterField),
       Method("AddDetailField", 5, &IKwFrxReport::AddDetailField),
       Method("SetMasterValue", 6, &IKwFrxReport::SetMasterValue),
       Method("SetDetailValue", 7, &IKwFrxReport::SetDetailValue),
       Method("SetRptData", 8, &IKwFrxReport::SetRptData), PropertyGet("Caption", 9, &IKwFrxReport::get_Caption),
       PropertyPut("Caption", 9, &IKwFrxReport::put_Caption), PropertyGet("Right", 11, &IKwFrxReport::get_Right),
       PropertyPut("Right", 11, &IKwFrxReport::put_Right)});
  return d;
}

// Only getters are listed for AttachId, AttachName and FileName, so scripts can read these
// properties but not write them.
const InterfaceDescription& Describe(const IKwFtp*) {
  static const InterfaceDescription d(
      "IKwFtp", IID_IKwFtp, kFtpProgId,
      {Method("Initialize", 1, &IKwFtp::Initialize), Method("Download", 2, &IKwFtp::Download),
       Method("Upload", 3, &IKwFtp::Upload), PropertyGet("AttachId", 4, &IKwFtp::get_AttachId),
       PropertyGet("AttachName", 5, &IKwFtp::get_AttachName), PropertyGet("FileName", 6, &IKwFtp::get_FileName),
       Method("Open", 7, &IKwFtp::Open), Method("Delete", 8, &IKwFtp::Delete), Method("Close", 9, &IKwFtp::Close)});
  return d;
}

// Built once, on the first call, as a function-local static. The type library is named BSTools,
// version 1.0, locale 0x409, and lists the three interface descriptions; the three class records
// follow in the same order.
ServerModule& ToolsServer() {
  static ServerModule module(
      TypeLibraryDescription{"BSTools", "BSTools Library", LIBID_BSTools, 1, 0, 0x409,
                             {&Describe(static_cast<const IKwCSLoader*>(nullptr)),
                              &Describe(static_cast<const IKwFrxReport*>(nullptr)),
                              &Describe(static_cast<const IKwFtp*>(nullptr))}},
      {Record(CLSID_KwCSLoader, kLoaderProgId, "KwCSLoader Object", &CreateObject<KwCSLoader>),
       Record(CLSID_KwFrxReport, kReportProgId, "KwFrxReport Object", &CreateObject<KwFrxReport>),
       Record(CLSID_KwFtp, kFtpProgId, "KwFtp Object", &CreateObject<KwFtp>)});
  return module;
}

}  // namespace bstools

KW_COM_SERVER(bstools::ToolsServer)
