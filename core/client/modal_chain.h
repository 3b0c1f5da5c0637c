// The modal chain of module windows. The environment variable LastestWnd
// names the modal module window shown last (module libraries, which run in
// this process, read and write it too); a window under it is subclassed so
// that any activation of it is handed on to that modal window, which thus
// stays in front until it closes. Nested modal windows form a chain, each
// putting its predecessor back when it closes.
//
// Everything here runs on the GUI thread.
#pragma once

#include "platform/win/types.h"

namespace vcl {
class TCustomForm;
}

// LastestWnd as a handle: 0 when it is absent, empty or not a number.
win::HWND GetLatestWnd();
// Sets LastestWnd to the decimal handle ("0" for none).
void SetLatestWnd(win::HWND hwnd);

// Puts ModalWndProc in place of the window's procedure, keeping the previous
// one; false for 0 or a window that is not this process's. A window already
// subclassed keeps its first record (so ModalWndProc is never recorded as its
// own predecessor) and gives true.
bool SubclassWindow(win::HWND hwnd);
// Gives a subclassed window its recorded procedure back and forgets it;
// nothing for any other window. A window already gone is only forgotten.
void UnsubclassWindow(win::HWND hwnd);
bool IsSubclassed(win::HWND hwnd);

// The procedure of a subclassed window: an activation (WM_ACTIVATE with a
// non-zero low word) while another window is the latest modal one brings that
// one to the foreground with the focus and is not passed on; everything else
// goes to the previous procedure. 0 for a window that is not subclassed.
win::LRESULT ModalWndProc(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

// Whether the login record says this is the B/S client; read once it could be
// read, false (and asked again next time) while there is no record.
bool IsBSClientMode();

// Shows the form modally. In B/S mode the window shown last before it is
// subclassed while the form is the latest modal window, and both are put back
// however the modal loop ends.
void ShowModalEx(vcl::TCustomForm* form);
