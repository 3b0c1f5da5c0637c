// The tools library as a component server: library BSTools with the classes
// KwCSLoader, KwFrxReport and KwFtp, each with its dual interface.
#pragma once

#include "platform/com/com.h"

namespace bstools {

using namespace com;

// The library, class and interface ids. Registration writes them under the CLSID, ProgID and
// TypeLib keys, so changing one here changes what existing registrations and callers find.
inline constexpr GUID LIBID_BSTools = MakeGuid("{38863F7D-E5BE-4BEA-8F68-935C5D0D9B93}");
inline constexpr CLSID CLSID_KwCSLoader = MakeGuid("{862C5CEF-FDC4-45F7-A817-29602D26837A}");
inline constexpr IID IID_IKwCSLoader = MakeGuid("{DBA798DA-05A9-4A2A-984D-D18C92154CB7}");
inline constexpr CLSID CLSID_KwFrxReport = MakeGuid("{8C3F48C8-736F-42DC-A59F-B50CFB22669B}");
inline constexpr IID IID_IKwFrxReport = MakeGuid("{0C22552C-7131-45B7-8104-956E120349C3}");
inline constexpr CLSID CLSID_KwFtp = MakeGuid("{9BC82C6D-4743-4713-B0D1-A0ACC0FDB420}");
inline constexpr IID IID_IKwFtp = MakeGuid("{00FD5957-5160-46E1-921F-2E763AB7C0FC}");

struct IKwCSLoader : IDispatch {
  // kIid ties the interface type to its id, for code that asks for an interface by type.
  static constexpr const IID& kIid = IID_IKwCSLoader;
  virtual HRESULT ShowModule(BSTR AccId, BSTR UserCode, BSTR Password, int ModuleId) = 0;

 protected:
  // Protected and non-virtual, so an object is never deleted through an interface pointer; its
  // lifetime goes through the IUnknown reference count.
  ~IKwCSLoader() = default;
};

// After IDispatch's own members, the order of the virtual members below is the vtable layout that
// compiled callers use, so adding or reordering members changes it for every such caller.
struct IKwFrxReport : IDispatch {
  static constexpr const IID& kIid = IID_IKwFrxReport;
  virtual HRESULT ShowReport() = 0;
  virtual HRESULT DesignReport() = 0;
  virtual HRESULT get_ReportFileString(BSTR* Value) = 0;
  virtual HRESULT put_ReportFileString(BSTR Value) = 0;
  virtual HRESULT AddMasterField(BSTR FieldName, BSTR FieldType, int FieldLen, BSTR Caption) = 0;
  virtual HRESULT AddDetailField(BSTR FieldName, BSTR FieldType, int FieldLen, BSTR Caption) = 0;
  virtual HRESULT SetMasterValue(BSTR Value) = 0;
  virtual HRESULT SetDetailValue(BSTR Value) = 0;
  virtual HRESULT SetRptData(BSTR Name, BSTR Value) = 0;
  virtual HRESULT get_Caption(BSTR* Value) = 0;
  virtual HRESULT put_Caption(BSTR Value) = 0;
  virtual HRESULT get_Right(int* Value) = 0;
  virtual HRESULT put_Right(int Value) = 0;

 protected:
  ~IKwFrxReport() = default;
};

struct IKwFtp : IDispatch {
  static constexpr const IID& kIid = IID_IKwFtp;
  virtual HRESULT Initialize(BSTR HostName, int Port, VARIANT_BOOL Passive, BSTR UserName, BSTR Password,
                             BSTR DirName) = 0;
  virtual HRESULT Download(BSTR AttachId, BSTR FileName) = 0;
  virtual HRESULT Upload() = 0;
  virtual HRESULT get_AttachId(BSTR* Value) = 0;
  virtual HRESULT get_AttachName(BSTR* Value) = 0;
  virtual HRESULT get_FileName(BSTR* Value) = 0;
  virtual HRESULT Open(BSTR AttachId, BSTR FileName) = 0;
  virtual HRESULT Delete(BSTR AttachId, BSTR FileName) = 0;
  virtual HRESULT Close() = 0;

 protected:
  ~IKwFtp() = default;
};

// Each overload is selected by a null pointer of the interface type and returns that interface's
// shared table of names and dispatch ids.
const InterfaceDescription& Describe(const IKwCSLoader*);
const InterfaceDescription& Describe(const IKwFrxReport*);
const InterfaceDescription& Describe(const IKwFtp*);

// The library's server: the three classes in this order, then the type library.
ServerModule& ToolsServer();

}  // namespace bstools
