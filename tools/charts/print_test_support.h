#pragma once
// The screen the printing tests pin: 96 pixels per inch, 1920 x 1080 pixels
// on 508 x 286 mm, so that page geometry does not depend on the machine.

#include "platform/gdi/dc.h"

namespace KWPrjStruct::testing {

inline gdi::DeviceInfo Screen96() {
  gdi::DeviceInfo s;
  s.dpiX = s.dpiY = 96;
  s.widthPx = 1920;
  s.heightPx = 1080;
  s.widthMm = 508;
  s.heightMm = 286;
  return s;
}

}  // namespace KWPrjStruct::testing
