#pragma once
// Basic types of the class library: the root object, events, shift states,
// key codes, window-message numbers and modal results.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gdi/color.h"
#include "platform/gdi/objects.h"

namespace vcl {

using gdi::TColor;
using gdi::TPoint;
using gdi::TRect;
using gdi::TSize;
using gdi::Point;
using gdi::Rect;
using gdi::Bounds;
using namespace gdi;  // colour constants (clWhite, clBtnFace...) read as in the class library

using WORD = std::uint16_t;
using WideChar = char16_t;  // a typed character, as KeyPress sees it

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TShiftFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
};

class TShiftState {
 public:
  TShiftState() = default;
  TShiftState(unsigned bits) : bits_(bits) {}  // NOLINT: ssShift | ssCtrl reads naturally
  bool Contains(TShiftFlag f) const { return (bits_ & f) != 0; }
  TShiftState& operator<<(TShiftFlag f) {
    bits_ |= f;
    return *this;
  }
  TShiftState& operator>>(TShiftFlag f) {
    bits_ &= ~static_cast<unsigned>(f);
    return *this;
  }
  unsigned Bits() const { return bits_; }
  friend bool operator==(TShiftState, TShiftState) = default;

 private:
  unsigned bits_ = 0;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, WideChar& Key)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// Virtual-key codes.
constexpr WORD VK_LBUTTON = 0x01;
constexpr WORD VK_RBUTTON = 0x02;
constexpr WORD VK_BACK = 0x08;
constexpr WORD VK_TAB = 0x09;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_SHIFT = 0x10;
constexpr WORD VK_CONTROL = 0x11;
constexpr WORD VK_MENU = 0x12;
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_SPACE = 0x20;
constexpr WORD VK_PRIOR = 0x21;
constexpr WORD VK_NEXT = 0x22;
constexpr WORD VK_END = 0x23;
constexpr WORD VK_HOME = 0x24;
constexpr WORD VK_LEFT = 0x25;
constexpr WORD VK_UP = 0x26;
constexpr WORD VK_RIGHT = 0x27;
constexpr WORD VK_DOWN = 0x28;
constexpr WORD VK_INSERT = 0x2D;
constexpr WORD VK_DELETE = 0x2E;
constexpr WORD VK_NUMPAD0 = 0x60;
constexpr WORD VK_MULTIPLY = 0x6A;
constexpr WORD VK_ADD = 0x6B;
constexpr WORD VK_SUBTRACT = 0x6D;
constexpr WORD VK_DECIMAL = 0x6E;
constexpr WORD VK_DIVIDE = 0x6F;
constexpr WORD VK_F1 = 0x70;
constexpr WORD VK_LSHIFT = 0xA0;
constexpr WORD VK_LCONTROL = 0xA2;

// Window messages that the controls' users send or post.
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_NEXTDLGCTL = 0x0028;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_KEYUP = 0x0101;
constexpr unsigned WM_CHAR = 0x0102;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned EM_SETMARGINS = 0x00D3;
constexpr unsigned EC_LEFTMARGIN = 0x0001;
constexpr unsigned EC_RIGHTMARGIN = 0x0002;

// Modal results.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;

// Cursors.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHandPoint = -21;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

// The state of a key while a key event is being handled, else the
// application's: the high bit set when the key is down.
short GetKeyState(int vk);

}  // namespace vcl
