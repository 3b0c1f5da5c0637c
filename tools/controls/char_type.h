// Character types of the input controls: the one table of valid characters
// and default values per type, and the key filter of the filtered edit as a
// pure function of the edit's state, so that typing and pasting share it.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

enum euYwCharType : std::uint8_t {
  ctNormal = 0,
  ctCharacter = 1,
  ctLetter = 2,
  ctPlus = 3,
  ctNegative = 4,
  ctInteger = 5,
  ctPlusFloat = 6,
  ctNegativeFloat = 7,
  ctFloat = 8,
  ctID = 9,
  ctSelfDefine = 10,
};

enum euYwCharCase : std::uint8_t { ccNormal = 0, ccUpperCase = 1, ccLowerCase = 2 };

enum euYwComBoItem : std::uint8_t { cbItem1 = 0, cbItem2, cbItem3, cbItem4, cbItem5, cbItem6, cbItem7 };

// Sets validChar and defaultValue as the table gives them for the type
// (ctNormal and ctSelfDefine keep the caller's ValidChar). A value outside
// the enumeration raises "数据类型未定义" and changes nothing.
void ApplyCharType(int type, bool isCurrency, std::string& validChar, std::string& defaultValue);

// Whether the type is one of the numeric types ctPlus .. ctFloat.
bool IsNumericType(int type);

// Case conversion of one typed character.
char16_t ConvertCase(char16_t key, euYwCharCase charCase);

// The state the key filter looks at. text is the edit's text as the rules see
// it: the raw text, with the thousands separators removed in money mode (the
// caret and selection mapped into it).
struct EditFilterState {
  int charType = ctNormal;
  euYwCharCase charCase = ccNormal;
  int digLen = 0;
  int maxLength = 0;
  std::string validChar;
  QString text;
  int selStart = 0;
  int selLength = 0;
  bool ctrlDown = false;
};

// What the filter decided for one character: the key to insert (0: rejected),
// and for the negative types a text to put in place first (with the caret
// where the key then goes; the selection is gone).
struct EditFilterResult {
  char16_t key = 0;
  bool enter = false;  // Enter: the edit looks the key up and moves on
  bool rewrite = false;
  QString text;
  int caret = 0;
};

// Steps 1 to 6 of the filtered edit's key filter, and the edit's MaxLength
// counted in GBK bytes: a character that would cross it is refused. Raises
// "类型未定义！" for a character type outside the enumeration.
EditFilterResult FilterEditKey(const EditFilterState& s, char16_t key);

// The longest start of text, in whole characters, that takes at most maxBytes
// bytes in GBK; the whole text when maxBytes is 0.
QString LeftWithinBytes(const QString& text, int maxBytes);

// Runs text through the filter as if typed at the state's caret, replacing
// the selection: true with the resulting text and caret when every character
// was taken as it came (case conversion allowed), false when one was refused.
bool TypeThrough(const EditFilterState& s, const QString& typed, QString& result, int& caret);

// Money text: "," removed; and a number formatted with "," grouping and "."
// as the decimal point whatever the process locale (digLen decimals, 2 when 0).
std::string StripThousands(const std::string& s);
std::string FormatMoney(double value, int digLen);
