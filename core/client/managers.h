// The process-wide managers of the core, each reached through one global
// pointer that the main window sets when it makes the object and sets back
// to null before it goes. Every user tests the pointer first and does nothing
// when it is null.
//
// The catalogue, module-window, file and pop-up managers are used here through
// the operations the rest of the core needs of them; until they exist their
// pointers stay null.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/module_side.h"
#include "platform/win/types.h"

class TLogInfoStore;
class TvxHostMgr;
class TvxClientMgr;
class TvxClientSocket;
class TvxCommUnit;
class TXmlStream;
class TvxCompress;
class TfrmMain;
class TfrmMsgHint;  // core/client/msg_hint.h
namespace sys {
class TMemoryStream;
}

// One module of the catalogue, as the core's own code reads it.
struct TvxModuleInfo {
  int32_t ModuleCode = 0;
  int32_t WindowCode = 0;
  int32_t BsModule = 0;
  std::string ModuleCaption;
  std::string LibFile;  // the library's file name below "csUpdate\"
  std::string ModuleRight;
  std::string DefRight;
  std::string DefFunc;
  std::string ClassCode;
};

class TvxModuleMgr {
public:
  virtual ~TvxModuleMgr() = default;
  // Replaces the catalogue by the module record set of a login reply and
  // gives the library files it names; raises when the stream cannot be read.
  virtual std::vector<std::string> LoadCatalogue(sys::TMemoryStream& master) = 0;
  virtual std::shared_ptr<const TvxModuleInfo> GetModule(int32_t moduleCode) = 0;
  virtual std::shared_ptr<const TvxModuleInfo> GetModuleByWindow(int32_t) { return nullptr; }
  // Makes sure the library file below "csUpdate/" is present, verified and
  // loaded and gives its entry; false after telling the user why (a failed
  // download too), or silently when the wait for the file was cancelled.
  virtual bool LoadModuleLib(const std::string&, TNewClientForm& entry) {
    entry = nullptr;
    return false;
  }
};

class TvxClientFormMgr {
public:
  virtual ~TvxClientFormMgr() = default;
  virtual void SetSysParams(const std::string& params) = 0;
  virtual void CloseAll() = 0;
  virtual void OpenModule(const TvxModuleInfo& module, const std::string& param, bool modal, bool edit) = 0;
  virtual void OpenModuleByCode(int32_t moduleCode, const std::string& param, bool modal, bool edit) = 0;
  virtual void OpenModuleByWindow(int32_t windowCode, const std::string& param) = 0;
  virtual void UnregisterForm(win::WPARAM form) = 0;
};

// How a wait for a module file ended: the file is current (or not listed, so
// what lies on disk counts); the user or the program's end cancelled the
// wait; the file could not be fetched; or it came but did not verify.
enum class TFileWait { Present, Cancelled, Failed, Unverified };

class TvxFileMgr {
public:
  virtual ~TvxFileMgr() = default;
  virtual void MarkNeeded(const std::vector<std::string>& files) = 0;
  virtual void HandleFileList(bool ok, sys::TMemoryStream* list, TvxCompress& compress) = 0;
  // A reply (500104) that came on the file connection. A block the manager
  // keeps is taken out of bytes, which may be left empty.
  virtual void HandleBlock(const std::string& file, int32_t index, TvxCompress& compress,
                           sys::TMemoryStream& bytes, bool ok, TvxCommUnit* connection) = 0;
  // Turns message into the next block request of the file connection; false
  // when there is none.
  virtual bool NextBlockRequest(TXmlStream& message, TvxCommUnit* connection) = 0;
  // A file connection has closed: what it asked for is asked again, and it
  // connects anew.
  virtual void ConnectionClosed(TvxCommUnit* connection) = 0;
  virtual void StartAll() = 0;
  virtual void StopAll() = 0;
  virtual bool IsPending(const std::string& file) = 0;
  virtual TFileWait WaitForFile(const std::string& file) = 0;
  std::atomic<bool> Cancel{false};
};

extern TLogInfoStore* LogInfo;
extern TvxHostMgr* HostMgr;
extern TvxModuleMgr* ModuleMgr;
extern TvxClientFormMgr* ClientFormMgr;
extern TvxClientMgr* ClientMgr;
extern TvxClientSocket* ClientSocket;
extern TvxFileMgr* FileMgr;
extern TfrmMsgHint* MsgHint;
extern TfrmMain* MainForm;
