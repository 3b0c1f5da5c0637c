/*
 * Storage for the global manager and window pointers that the header declares; each starts null,
 * so every user sees no object yet.
 */
#include "core/client/managers.h"

TLogInfoStore* LogInfo = nullptr;
TvxHostMgr* HostMgr = nullptr;
TvxModuleMgr* ModuleMgr = nullptr;
TvxClientFormMgr* ClientFormMgr = nullptr;
TvxClientMgr* ClientMgr = nullptr;
TvxClientSocket* ClientSocket = nullptr;
TvxFileMgr* FileMgr = nullptr;
TfrmMsgHint* MsgHint = nullptr;
TfrmMain* MainForm = nullptr;
