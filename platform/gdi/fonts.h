#pragma once
// Fonts from LOGFONT records: face-name substitution for the faces the
// system asks for, Qt fonts at pixel sizes, and text metrics. The
// fixed-metrics test font is measured and drawn without any installed font.

#include <QFont>

#include <string>
#include <string_view>

#include "platform/gdi/objects.h"

namespace gdi {

struct TextMetric {
  int tmHeight = 0;
  int tmAscent = 0;
  int tmDescent = 0;
  int tmInternalLeading = 0;
  int tmExternalLeading = 0;
  int tmAveCharWidth = 0;
  int tmMaxCharWidth = 0;
  int tmWeight = FW_NORMAL;
};

// Installed face used for a requested face ("宋体", "SimSun", "MS Sans Serif"
// ...). Unknown faces are passed to Qt as they are.
std::string SubstituteFace(const std::string& face);
// Adds or replaces one substitution (GUI thread).
void SetFontSubstitute(const std::string& face, const std::string& installed);

bool IsTestFont(const LogFont& f);

// A Qt font for a LOGFONT whose height is already in device pixels.
QFont QFontFromLogFont(const LogFont& f);

TextMetric MeasureFont(const LogFont& f);
// Width and height of one line of text (no prefix processing, no line breaks).
TSize MeasureText(const LogFont& f, std::string_view utf8);

// Test-font geometry: the em height of a record, and the width of one
// character given its UTF-8 byte length.
int TestFontEm(const LogFont& f);
int TestFontCharWidth(const LogFont& f, std::size_t utf8Bytes);

}  // namespace gdi
