// Every window message number the system uses, in one place.
#pragma once

#include "platform/win/types.h"

namespace win {

// Messages of the window system.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_COPYDATA = 0x004A;  // 74
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_USER = 0x0400;  // 1024

// WM_ACTIVATE's low word of wParam.
inline constexpr UINT WA_INACTIVE = 0;
inline constexpr UINT WA_ACTIVE = 1;
inline constexpr UINT WA_CLICKACTIVE = 2;

// Keyboard and mouse input (0x100 to 0x20A).
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_DEADCHAR = 0x0103;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_SYSDEADCHAR = 0x0107;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSELAST = 0x020A;

constexpr bool IsInputMessage(UINT msg) {
  return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST);
}

// Between the browser control and the core's main window.
inline constexpr UINT WM_CORE_LOGOUT = WM_USER + 101;    // 1125, control -> core
inline constexpr UINT WM_CORE_SHOWIM = WM_USER + 102;    // 1126, control -> core, core -> itself
inline constexpr UINT WM_CORE_OPENNEXT = WM_USER + 103;  // 1127, core -> itself
inline constexpr UINT WM_CORE_READY = WM_USER + 104;     // 1128, core -> itself, core -> control
inline constexpr UINT WM_CORE_ACTIVATE = WM_USER + 105;  // 1129, core -> control
inline constexpr UINT WM_CORE_ESCAPE = WM_USER + 106;    // 1130, control -> core

// The data-entry grid's list pop-up tells its grid that an item was chosen.
inline constexpr UINT WM_GRID_LISTCLICK = WM_USER + 110;  // 1134

// The core's communication window, called by module libraries.
inline constexpr UINT WM_CLIENTCOMM_GETMODULERIGHT = 1226;
inline constexpr UINT WM_CLIENTCOMM_GETDEFRIGHT = 1227;
inline constexpr UINT WM_CLIENTCOMM_GETDEFFUNC = 1228;
inline constexpr UINT WM_CLIENTCOMM_GETWINDOWCODE = 1230;
inline constexpr UINT WM_CLIENTCOMM_GETCLASSCODE = 1231;
inline constexpr UINT WM_CLIENTCOMM_GETLOGINFO = 1236;
inline constexpr UINT WM_CLIENTCOMM_GETCLASSLIST = 1237;
inline constexpr UINT WM_CLIENTCOMM_GETCLASSFIELDS = 1238;
inline constexpr UINT WM_CLIENTCOMM_GETMYDATASET = 1239;
inline constexpr UINT WM_CLIENTCOMM_GETMYDATASET2 = 1240;
inline constexpr UINT WM_CLIENTCOMM_GETACCBOOKS = 1329;
inline constexpr UINT WM_CLIENTCOMM_OPENMODULE = 2928;
inline constexpr UINT WM_CLIENTCOMM_FORMCLOSED = 2929;
inline constexpr UINT WM_CLIENTCOMM_OPENMODULEMODAL = 2930;
inline constexpr UINT WM_CLIENTCOMM_OPENWINDOW = 2932;
inline constexpr UINT WM_CLIENTCOMM_GETLASTERROR = 2933;
inline constexpr UINT WM_CLIENTCOMM_SENDIM = 2935;
inline constexpr UINT WM_CLIENTCOMM_REFRESHIM = 2939;
inline constexpr UINT WM_CLIENTCOMM_WAITFILE = 2944;

// The desktop builder program's window (class "VESSAUICLASS") shows a module.
inline constexpr UINT WM_BUILDER_SHOWMODULE = 0xC752;  // 51026

// The browser control's WM_COPYDATA kinds (wParam).
enum CopyDataKind : WPARAM { cdInit = 0, cdLogin = 1, cdAddHost = 2, cdShowForm = 3 };

} // namespace win
