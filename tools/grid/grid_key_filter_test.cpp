/*
 * Checks the grid's key and paste filter against tables of worked cases and against two
 * references: the filtered edit's FilterEditKey on the rules both filters share, and a paste typed
 * key by key. Col, WithValid, WithCase and OfEditType build a column by value, so each table row
 * states its whole column inline. Each KeyCase runs GridFilterKey on one text, selection and key
 * and compares the handed-on key and any sign-prefix rewrite. Each PasteCase does the same for
 * GridPasteText under a fixed clock. Enter, an undefined CharType and typing several keys in a row
 * have their own tests.
 */
#include "tools/grid/grid_key_filter.h"

#include <gtest/gtest.h>

#include <QString>
#include <ostream>
#include <string>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "tools/controls/char_type.h"

namespace vcl {
namespace {

// A vxEdit column of a type with the ValidChar its type sets.
TGridKeyColumn Col(TCharType type, int digLen = 0, int maxLen = 0) {
  TGridKeyColumn c;
  c.CharType = type;
  c.DigLen = digLen;
  c.MaxLen = maxLen;
  // The list is copied only when ValidCharsOf gives one; for a type it gives null for, ValidChar
  // stays empty.
  if (const char* valid = ValidCharsOf(type)) c.ValidChar = valid;
  return c;
}

TGridKeyColumn WithValid(TGridKeyColumn c, std::string valid) {
  c.ValidChar = std::move(valid);
  return c;
}

TGridKeyColumn WithCase(TGridKeyColumn c, TCharCase charCase) {
  c.CharCase = charCase;
  return c;
}

// The default column is gtPlus with MaxLen 4. A letter shows the difference between edit types:
// vxTime, vxDropGrid and vxNone take 'a' while vxEdit and vxComboBox refuse it. "1234" already
// fills the four bytes.
TGridKeyColumn OfEditType(TEditType type, TGridKeyColumn c = Col(gtPlus, 0, 4)) {
  c.EditType = type;
  return c;
}

// The Key value a refused result carries, so the tables read as words.
constexpr char16_t kRefused = 0;

struct KeyCase {
  const char* name;
  TGridKeyColumn column;
  QString text;
  int selStart;
  int selLength;
  char16_t key;
  char16_t expected;     // the key handed on; 0 refused
  QString rewrite = {};  // the sign prefix's text, when it comes
  // Read only when rewrite is non-empty, that is when a sign prefix is expected.
  int rewriteCaret = 0;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << c.name; }

class GridKeyFilter : public testing::TestWithParam<KeyCase> {};

TEST_P(GridKeyFilter, DecidesTheKey) {
  const KeyCase& c = GetParam();
  // The braces build TGridEditState in field order: Text, SelStart, SelLength.
  const TGridKeyResult r = GridFilterKey(c.column, {c.text, c.selStart, c.selLength}, c.key);
  EXPECT_EQ(r.Key, c.expected);
  // No table row sends Enter (13), so FocusGrid must stay off; Enter is tested on its own below.
  EXPECT_FALSE(r.FocusGrid);
  // An empty rewrite field means no sign prefix is expected; Text and Caret are compared only when
  // one comes.
  EXPECT_EQ(r.Rewrite, !c.rewrite.isEmpty());
  if (r.Rewrite) {
    EXPECT_EQ(r.Text, c.rewrite);
    EXPECT_EQ(r.Caret, c.rewriteCaret);
  }
}

const QString k12345_6 = QStringLiteral("12345.6");
// Two of these make four bytes: with MaxLen 4, "中中" is full, and even a one-byte 'x' is refused
// although the text is only two UTF-16 units.
const QString kZhong = QStringLiteral("中");  // two bytes in GBK

// Worked example, negative_selection_middle: "1234" with "23" selected becomes "14", the prefix
// makes it "-14", and the caret moves from 1 to 2, where '9' then goes, giving "-194". For
// gtNegativeFloat with DigLen 2 and MaxLen 8, the room is 8 - 2 - 2 = 4 digits. So "-123" takes
// '4', but "1234" refuses '5', because the prefix would still have to come. The lambda names each
// instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, GridKeyFilter,
    testing::Values(
        // gtNormal: MaxLen in bytes, a character whole; control characters pass.
        KeyCase{"normal_below_max", Col(gtNormal, 0, 3), "ab", 2, 0, u'c', u'c'},
        KeyCase{"normal_full", Col(gtNormal, 0, 3), "abc", 3, 0, u'd', kRefused},
        KeyCase{"normal_full_selection", Col(gtNormal, 0, 3), "abc", 1, 1, u'd', u'd'},
        KeyCase{"normal_wide_at_max_minus_1", Col(gtNormal, 0, 3), "ab", 2, 0, u'中', kRefused},
        KeyCase{"normal_wide_fits", Col(gtNormal, 0, 4), "ab", 2, 0, u'中', u'中'},
        KeyCase{"normal_wide_text_full", Col(gtNormal, 0, 4), kZhong + kZhong, 1, 0, u'x', kRefused},
        KeyCase{"normal_ctrl_c_full", Col(gtNormal, 0, 3), "abc", 3, 0, 3, 3},
        KeyCase{"normal_ctrl_v_full", Col(gtNormal, 0, 3), "abc", 3, 0, 22, 22},
        KeyCase{"normal_no_limit", Col(gtNormal), QString(500, u'x'), 500, 0, u'y', u'y'},
        KeyCase{"backspace_unfiltered", Col(gtPlus), "12", 2, 0, 8, 8},
        // Typed columns: the key must be in ValidChar; control keys are refused.
        KeyCase{"typed_ctrl_c", Col(gtPlus), "12", 2, 0, 3, kRefused},
        KeyCase{"typed_ctrl_a", Col(gtSelfDefine), "12", 2, 0, 1, kRefused},
        KeyCase{"typed_ctrl_z", Col(gtLetter), "ab", 2, 0, 26, kRefused},
        KeyCase{"empty_valid_char", WithValid(Col(gtSelfDefine), ""), "", 0, 0, u'a', kRefused},
        KeyCase{"empty_valid_char_backspace", WithValid(Col(gtSelfDefine), ""), "a", 1, 0, 8, 8},
        // gtCharacter: no digits, even listed; length rule.
        KeyCase{"character_digit", WithValid(Col(gtCharacter), "abc123"), "", 0, 0, u'1', kRefused},
        KeyCase{"character_letter", Col(gtCharacter), "", 0, 0, u'e', u'e'},
        KeyCase{"character_full", Col(gtCharacter, 3), "abc", 3, 0, u'd', kRefused},
        KeyCase{"character_full_selection", Col(gtCharacter, 3), "abc", 1, 1, u'd', u'd'},
        KeyCase{"character_caret_past_diglen", Col(gtCharacter, 3), "abcde", 4, 1, u'd', kRefused},
        // gtLetter: lower-case e too.
        KeyCase{"letter_lower_e", Col(gtLetter), "", 0, 0, u'e', u'e'},
        KeyCase{"letter_upper_E", Col(gtLetter), "", 0, 0, u'E', u'E'},
        KeyCase{"letter_space_listed", WithValid(Col(gtLetter), "ab "), "", 0, 0, u' ', kRefused},
        // gtSelfDefine: DigLen in bytes, a wide character whole at DigLen - 1.
        KeyCase{"self_wide_at_diglen_minus_1", WithValid(Col(gtSelfDefine, 3), "ab中"), "ab", 2, 0, u'中',
                kRefused},
        KeyCase{"self_wide_fits", WithValid(Col(gtSelfDefine, 4), "ab中"), "ab", 2, 0, u'中', u'中'},
        KeyCase{"self_wide_over_selection", WithValid(Col(gtSelfDefine, 3), "ab中"), "abc", 2, 1, u'中',
                kRefused},
        KeyCase{"self_narrow_over_wide", WithValid(Col(gtSelfDefine, 3), "ab中"), "a中", 1, 1, u'b', u'b'},
        KeyCase{"self_not_listed", WithValid(Col(gtSelfDefine), "ab"), "", 0, 0, u'c', kRefused},
        // gtID: a letter first, anything listed later.
        KeyCase{"id_digit_first", Col(gtID), "", 0, 0, u'1', kRefused},
        KeyCase{"id_digit_later", Col(gtID), "a", 1, 0, u'1', u'1'},
        KeyCase{"id_letter_first_full", Col(gtID, 2), "ab", 0, 0, u'c', kRefused},
        // gtPlus: digits only, no further rule.
        KeyCase{"plus_digit", Col(gtPlus), "99999999", 8, 0, u'1', u'1'},
        KeyCase{"plus_minus_listed", WithValid(Col(gtPlus), "-0123456789"), "", 0, 0, u'-', kRefused},
        // gtInteger: the sign rule.
        KeyCase{"integer_minus_front", Col(gtInteger), "12", 0, 0, u'-', u'-'},
        KeyCase{"integer_minus_inside", Col(gtInteger), "12", 1, 0, u'-', kRefused},
        KeyCase{"integer_second_minus", Col(gtInteger), "-12", 0, 0, u'-', kRefused},
        KeyCase{"integer_digit_before_minus", Col(gtInteger), "-12", 0, 0, u'5', kRefused},
        KeyCase{"integer_digit_over_selected_minus", Col(gtInteger), "-12", 0, 1, u'5', kRefused},
        KeyCase{"integer_no_prefix", Col(gtInteger), "12", 2, 0, u'3', u'3'},
        // gtNegative: "-" put in front, the selection removed first.
        KeyCase{"negative_prefix", Col(gtNegative), "12", 2, 0, u'3', u'3', "-12", 3},
        KeyCase{"negative_prefix_empty", Col(gtNegative), "", 0, 0, u'7', u'7', "-", 1},
        KeyCase{"negative_after_prefix_minus", Col(gtNegative), "-123", 4, 0, u'-', kRefused},
        KeyCase{"negative_minus_front_of_plain", Col(gtNegative), "123", 0, 0, u'-', u'-'},
        KeyCase{"negative_with_minus_no_rewrite", Col(gtNegative), "-12", 3, 0, u'3', u'3'},
        KeyCase{"negative_selection_all", Col(gtNegative), "12", 0, 2, u'3', u'3', "-", 1},
        KeyCase{"negative_selection_middle", Col(gtNegative), "1234", 1, 2, u'9', u'9', "-14", 2},
        KeyCase{"negative_prefix_past_maxlen", Col(gtNegative, 0, 3), "12", 2, 0, u'3', kRefused},
        // gtPlusFloat, DigLen 2, MaxLen 8: integer room 8 - 2 - 1 = 5.
        KeyCase{"plusfloat_second_decimal", Col(gtPlusFloat, 2, 8), k12345_6, 7, 0, u'7', u'7'},
        KeyCase{"plusfloat_decimals_full", Col(gtPlusFloat, 2, 8), "12345.67", 8, 0, u'8', kRefused},
        KeyCase{"plusfloat_integer_full", Col(gtPlusFloat, 2, 8), k12345_6, 2, 0, u'1', kRefused},
        KeyCase{"plusfloat_integer_selection", Col(gtPlusFloat, 2, 8), k12345_6, 1, 2, u'1', u'1'},
        KeyCase{"plusfloat_point", Col(gtPlusFloat, 2, 8), "123", 3, 0, u'.', u'.'},
        KeyCase{"plusfloat_point_too_far_front", Col(gtPlusFloat, 2, 8), "123", 0, 0, u'.', kRefused},
        KeyCase{"plusfloat_point_selection_test", Col(gtPlusFloat, 2, 8), "123", 0, 1, u'.', u'.'},
        KeyCase{"plusfloat_second_point", Col(gtPlusFloat, 2, 8), "1.2", 3, 0, u'.', kRefused},
        KeyCase{"plusfloat_negative_diglen_point", Col(gtPlusFloat, -1, 0), "123", 0, 0, u'.', u'.'},
        KeyCase{"plusfloat_no_maxlen", Col(gtPlusFloat, 2, 0), "1234567890", 10, 0, u'1', u'1'},
        // gtNegativeFloat: sign, point with the selection test, prefix, room M - D - 2.
        KeyCase{"negfloat_prefix", Col(gtNegativeFloat, 2, 8), "12", 2, 0, u'3', u'3', "-12", 3},
        KeyCase{"negfloat_room_after_prefix", Col(gtNegativeFloat, 2, 8), "1234", 4, 0, u'5', kRefused},
        KeyCase{"negfloat_room_with_minus", Col(gtNegativeFloat, 2, 8), "-123", 4, 0, u'4', u'4'},
        KeyCase{"negfloat_room_full", Col(gtNegativeFloat, 2, 8), "-1234", 5, 0, u'5', kRefused},
        KeyCase{"negfloat_selection_prefix", Col(gtNegativeFloat, 2, 8), "1234", 0, 4, u'5', u'5', "-", 1},
        KeyCase{"negfloat_decimal", Col(gtNegativeFloat, 2, 8), "-1.2", 4, 0, u'3', u'3'},
        KeyCase{"negfloat_decimal_prefix", Col(gtNegativeFloat, 2, 8), "1.2", 3, 0, u'3', u'3', "-1.2", 4},
        KeyCase{"negfloat_decimals_full", Col(gtNegativeFloat, 2, 8), "1.23", 4, 0, u'4', kRefused},
        KeyCase{"negfloat_point_after_minus", Col(gtNegativeFloat, 2, 8), "-12", 3, 0, u'.', u'.'},
        KeyCase{"negfloat_minus_inside", Col(gtNegativeFloat, 2, 8), "12", 1, 0, u'-', kRefused},
        // gtFloat: point without the selection test; DigLen 0 refuses every ".".
        KeyCase{"float_diglen_0_point", Col(gtFloat, 0, 8), "12", 2, 0, u'.', kRefused},
        KeyCase{"float_point_selection", Col(gtFloat, 2, 8), "123", 0, 1, u'.', kRefused},
        KeyCase{"float_point", Col(gtFloat, 2, 8), "-123", 2, 0, u'.', u'.'},
        KeyCase{"float_room_signed", Col(gtFloat, 2, 8), "-1234", 5, 0, u'5', u'5'},
        KeyCase{"float_room_full", Col(gtFloat, 2, 8), "-12345", 6, 0, u'6', kRefused},
        KeyCase{"float_comma_listed", WithValid(Col(gtFloat, 2, 8), "-.0123456789,"), "1", 1, 0, u',',
                kRefused},
        // CharCase before ValidChar.
        KeyCase{"upper_case", WithCase(WithValid(Col(gtSelfDefine), "ABC"), gcUpperCase), "", 0, 0, u'a',
                u'A'},
        KeyCase{"lower_case", WithCase(Col(gtNormal), gcLowerCase), "", 0, 0, u'Q', u'q'},
        KeyCase{"case_not_listed", WithCase(WithValid(Col(gtSelfDefine), "abc"), gcUpperCase), "", 0, 0, u'a',
                kRefused},
        // Edit types: a combo box filters as an edit, a list refuses all, the
        // others take any key (within MaxLen).
        KeyCase{"combobox_filters", OfEditType(vxComboBox), "", 0, 0, u'a', kRefused},
        KeyCase{"combolist_refuses", OfEditType(vxComboList), "", 0, 0, u'1', kRefused},
        KeyCase{"combolist_backspace", OfEditType(vxComboList), "1", 1, 0, 8, kRefused},
        KeyCase{"time_any", OfEditType(vxTime), "", 0, 0, u'a', u'a'},
        KeyCase{"dropgrid_any", OfEditType(vxDropGrid), "", 0, 0, u'x', u'x'},
        KeyCase{"none_any", OfEditType(vxNone, WithCase(Col(gtPlus), gcUpperCase)), "", 0, 0, u'a', u'a'},
        KeyCase{"none_within_maxlen", OfEditType(vxNone), "1234", 4, 0, u'a', kRefused}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// 13 is Enter. It is tried in all seven edit types, including vxComboList, which refuses every
// other key, and vxDateTime, which the editor otherwise does not filter here.
TEST(GridKeyFilterEnter, GoesToTheGridInEveryColumn) {
  for (TEditType type : {vxNone, vxEdit, vxComboBox, vxDateTime, vxTime, vxComboList, vxDropGrid}) {
    const TGridKeyResult r = GridFilterKey(OfEditType(type), {"12", 2, 0}, 13);
    EXPECT_TRUE(r.FocusGrid) << int(type);
    EXPECT_EQ(r.Key, 0) << int(type);
  }
}

TEST(GridKeyFilterUndefinedType, RaisesForAListedKeyOnly) {
  TGridKeyColumn c = WithValid(Col(gtPlus), "0123456789");
  // A CharType one past gtSelfDefine, which no enumerator names.
  c.CharType = static_cast<TCharType>(gtSelfDefine + 1);
  try {
    GridFilterKey(c, {"", 0, 0}, u'1');
    FAIL() << "no exception";
  } catch (const sys::Exception& e) {
    EXPECT_EQ(e.message(), "类型未定义！");
  }
  // 'a' is not in ValidChar, so it is refused without raising. Backspace (8) bypasses the filter
  // and is handed on.
  EXPECT_EQ(GridFilterKey(c, {"", 0, 0}, u'a').Key, 0);
  EXPECT_EQ(GridFilterKey(c, {"", 0, 0}, 8).Key, 8);
}

// Typing key after key: gtNegative builds "-123" from "12", after which no
// "-" goes in anywhere.
TEST(GridKeyFilterTyping, NegativePrefixThenNoMinus) {
  const TGridKeyColumn c = Col(gtNegative);
  TGridKeyResult r = GridFilterKey(c, {"12", 2, 0}, u'3');
  ASSERT_TRUE(r.Rewrite);
  QString text = r.Text;
  // Applies the result as the editor does: the rewritten text, then Key inserted at Caret.
  text.insert(r.Caret, QChar(r.Key));
  EXPECT_EQ(text, "-123");
  // Every caret position, both ends included: once the sign is in, no further "-" is accepted
  // anywhere.
  for (int caret = 0; caret <= text.size(); ++caret)
    EXPECT_EQ(GridFilterKey(c, {text, caret, 0}, u'-').Key, 0);
}

// Where the filtered edit's filter reads the same rules, both answer alike.
TEST(GridKeyFilterTyping, AgreesWithTheFilteredEditOnSharedRules) {
  // The settings that both filters read in the same way.
  struct Shared {
    TCharType type;
    int digLen, maxLen;
  };
  const QString texts[] = {"", "1", "12345", "123.4", "12.34", "1234567", "abc", "中文"};
  // Includes Ctrl+C (3), Backspace (8) and a wide character, to cover control keys and byte
  // counting.
  const char16_t keys[] = {u'0', u'5', u'.', u'-', u'a', u'中', 3, 8};
  // Each type is tried both with and without a MaxLen.
  for (const Shared s : {Shared{gtNormal, 0, 6}, Shared{gtNormal, 0, 0}, Shared{gtPlus, 0, 6},
                         Shared{gtPlusFloat, 2, 8}, Shared{gtPlusFloat, 3, 0}}) {
    const TGridKeyColumn c = Col(s.type, s.digLen, s.maxLen);
    for (const QString& text : texts) {
      // The decimal rules count bytes here and characters there: alike for
      // the texts such columns hold, not for wide characters.
      if (s.type == gtPlusFloat && text == "中文") continue;
      // Every selection within the text. For "12345" that is 6 + 5 + 4 + 3 + 2 + 1 = 21
      // selections, each tried with all eight keys.
      for (int start = 0; start <= text.size(); ++start)
        for (int len = 0; start + len <= text.size(); ++len)
          for (char16_t key : keys) {
            EditFilterState e;
            e.charType = s.type;
            e.digLen = s.digLen;
            e.maxLength = s.maxLen;
            // Both filters get the same list from Col, so only their rules can differ.
            e.validChar = c.ValidChar;
            e.text = text;
            e.selStart = start;
            e.selLength = len;
            // Only the handed-on key is compared; none of these types puts a sign prefix in front.
            EXPECT_EQ(GridFilterKey(c, {text, start, len}, key).Key, FilterEditKey(e, key).key)
                << int(s.type) << " " << text.toStdString() << " " << start << "+" << len << " key "
                << int(key);
          }
    }
  }
}

struct PasteCase {
  const char* name;
  TGridKeyColumn column;
  QString text;
  int selStart;
  int selLength;
  QString pasted;
  // Caret is compared only when this holds a value.
  std::optional<QString> expected;  // nullopt: refused
  int caret = 0;
};

std::ostream& operator<<(std::ostream& os, const PasteCase& c) { return os << c.name; }

class GridPaste : public testing::TestWithParam<PasteCase> {};

TEST_P(GridPaste, TypesThroughTheFilterWholeOrNothing) {
  const PasteCase& c = GetParam();
  // Sets the clock the sys date functions read to a fixed date while the case runs, so the
  // vxDateTime cases give the same result on any day.
  sys::ScopedClock clock(sys::EncodeDate(2024, 5, 17));
  const std::optional<TGridPasteResult> r =
      GridPasteText(c.column, {c.text, c.selStart, c.selLength}, c.pasted);
  // A mismatch stops the case here, before *c.expected or r is dereferenced.
  ASSERT_EQ(r.has_value(), c.expected.has_value());
  if (r) {
    EXPECT_EQ(r->Text, *c.expected);
    EXPECT_EQ(r->Caret, c.caret);
  }
}

// Worked examples. float_before_point: "12" pasted at caret 0 of ".5" gives "12.5", with the caret
// at 2, after the pasted text. negative_prefixed: the caret of "-12" is 3 because it counts the
// prefix. float_integer_room: six integer digits exceed the room of 8 - 2 - 1 = 5, so the whole
// paste is refused. date_read: the selection plays no part, because the date replaces the whole
// cell and the caret ends at 10.
INSTANTIATE_TEST_SUITE_P(
    Table, GridPaste,
    testing::Values(
        PasteCase{"normal_middle", Col(gtNormal), "ad", 1, 0, "bc", "abcd", 3},
        PasteCase{"normal_over_selection", Col(gtNormal), "axxd", 1, 2, "bc", "abcd", 3},
        PasteCase{"normal_fits_maxlen", Col(gtNormal, 0, 4), "ab", 2, 0, "cd", "abcd", 4},
        PasteCase{"normal_past_maxlen", Col(gtNormal, 0, 4), "ab", 2, 0, "cde", std::nullopt},
        PasteCase{"normal_wide_past_maxlen", Col(gtNormal, 0, 4), "ab", 2, 0, "c中", std::nullopt},
        PasteCase{"normal_line_break", Col(gtNormal), "", 0, 0, "12\n", std::nullopt},
        PasteCase{"empty_paste", Col(gtNormal), "ab", 1, 1, "", std::nullopt},
        PasteCase{"plus_digits", Col(gtPlus), "1", 1, 0, "234", "1234", 4},
        PasteCase{"plus_letter_inside", Col(gtPlus), "1", 1, 0, "2x3", std::nullopt},
        PasteCase{"upper_case", WithCase(Col(gtLetter), gcUpperCase), "A", 1, 0, "bc", "ABC", 3},
        PasteCase{"negative_prefixed", Col(gtNegative), "", 0, 0, "12", "-12", 3},
        PasteCase{"negative_over_selection", Col(gtNegative), "99", 0, 2, "45", "-45", 3},
        PasteCase{"negative_with_sign", Col(gtNegative), "", 0, 0, "-12", "-12", 3},
        PasteCase{"negative_sign_inside", Col(gtNegative), "", 0, 0, "1-2", std::nullopt},
        PasteCase{"float_decimals", Col(gtFloat, 2, 8), "", 0, 0, "-123.45", "-123.45", 7},
        PasteCase{"float_too_many_decimals", Col(gtFloat, 2, 8), "", 0, 0, "1.234", std::nullopt},
        PasteCase{"float_integer_room", Col(gtPlusFloat, 2, 8), "", 0, 0, "123456", std::nullopt},
        PasteCase{"float_before_point", Col(gtPlusFloat, 2, 8), ".5", 0, 0, "12", "12.5", 2},
        PasteCase{"combolist", OfEditType(vxComboList), "", 0, 0, "1", std::nullopt},
        PasteCase{"time_any", OfEditType(vxTime, Col(gtNormal, 0, 8)), "", 0, 0, "12:30", "12:30", 5},
        PasteCase{"date_read", OfEditType(vxDateTime), "2020-01-01", 3, 2, "2023/2/5", "2023-02-05", 10},
        PasteCase{"date_blanks", OfEditType(vxDateTime), "", 0, 0, " 2023-12-31 ", "2023-12-31", 10},
        PasteCase{"date_invalid", OfEditType(vxDateTime), "2020-01-01", 0, 0, "2023-02-30", std::nullopt},
        PasteCase{"date_not_a_date", OfEditType(vxDateTime), "", 0, 0, "abc", std::nullopt}),
    [](const testing::TestParamInfo<PasteCase>& info) { return std::string(info.param.name); });

// A paste gives the text that typing its characters one by one gives.
TEST(GridPasteTyping, EqualsTypingKeyByKey) {
  // Mixes sign prefixes, decimals, a DigLen counted in bytes against wide characters, and a
  // MaxLen.
  const TGridKeyColumn columns[] = {Col(gtNegativeFloat, 2, 9), Col(gtNegative, 0, 6), Col(gtFloat, 3, 10),
                                    WithValid(Col(gtSelfDefine, 7), "ab中"), Col(gtNormal, 0, 7)};
  const QString pastes[] = {"12", "-1.5", "123.45", "ab中a", "9.99", "中中中"};
  for (const TGridKeyColumn& c : columns)
    for (const QString& pasted : pastes) {
      const QString text = "1";
      // The paste goes to caret 0 and caret 1 of "1", with no selection.
      for (int start = 0; start <= 1; ++start) {
        QString typed = text;
        int caret = start;
        bool whole = true;
        // Example: Col(gtNegative, 0, 6), "12" pasted at caret 1. '1' rewrites the text to "-1"
        // with the caret at 2, giving "-11". '2' then gives "-112" with the caret at 4. The paste
        // must give the same.
        for (QChar ch : pasted) {
          const TGridKeyResult r = GridFilterKey(c, {typed, caret, 0}, ch.unicode());
          // A refused character means the paste as a whole must be refused.
          if (r.Key == 0) {
            whole = false;
            break;
          }
          if (r.Rewrite) {
            typed = r.Text;
            caret = r.Caret;
          }
          // The rewrite replaced the text and caret before this; the key goes in at the caret, and
          // the caret moves past it.
          typed.insert(caret++, QChar(r.Key));
        }
        const std::optional<TGridPasteResult> p = GridPasteText(c, {text, start, 0}, pasted);
        ASSERT_EQ(p.has_value(), whole) << pasted.toStdString();
        if (p) {
          EXPECT_EQ(p->Text, typed) << pasted.toStdString();
          EXPECT_EQ(p->Caret, caret) << pasted.toStdString();
        }
      }
    }
}

}  // namespace
}  // namespace vcl
