#pragma once
// The catalogue of task columns shared by every chart, grid and printed
// legend (caption, cell text and alignment of forty columns), the text
// templates such as "[名称] [工期]天" that fill labels beside bars, and the
// chart date format.

#include <string>
#include <vector>

#include "tools/model/prj_object.h"

namespace KWPrjStruct {

// "yyyy-mm-dd" of a date above 1.0; empty for 1.0 and below (unset dates are 0).
std::string PrjFormatDate(const TDateTime& date);

class TTaskShowCol {
 public:
  static constexpr int kCount = 40;
  int Id = 0;

  TTaskShowCol() = default;
  explicit TTaskShowCol(int id) : Id(id) {}

  // Caption of the column; empty for an id outside 0..39.
  std::string GetTitle() const;
  // Cell text of the column for the node; empty for an id outside 0..39.
  std::string GetData(TVXPrjObject& node) const;
  // The same text appended to out.
  void AppendData(TVXPrjObject& node, std::string& out) const;
  // DrawText formats: captions centred; cells centred (id 0), right-aligned
  // (ids 4, 5) or left-aligned; always vertically centred on one line.
  int GetTitleFormat() const;
  int GetDataFormat() const;
  int DataTypeCount() const { return kCount; }
  // Whether the cell text changes only with the node's EditCount: it shows
  // nothing but fields that setters alone write (name, description, code,
  // duration), in a form no setting changes.
  bool FollowsEditCount() const;

  // The first column whose caption equals the text exactly, or -1.
  static int IdOfTitle(std::string_view title);
};

// A label template: literal text with column captions in square brackets,
// which GetShowString replaces by the node's cell texts.
class TTaskShowString {
 public:
  std::vector<int> ColIds;         // column id of each token
  std::vector<std::string> Texts;  // literal before each token, then the tail (TokenCount + 1)
  std::string DefineString;        // the template as last set successfully
  int TokenCount = 0;

  // Parses the template. A "[" inside an open token raises
  // "错误：文字显示字符串定义错误！", a bracketed name that is no caption
  // "错误：文字显示有未定义的列名！"; a failed parse keeps the previous template.
  void SetDefineString(const std::string& text);
  // The template filled in for the node; the template itself when it has no tokens.
  std::string GetShowString(TVXPrjObject& node) const;
  // The same text into out, whose storage is reused.
  void ShowStringInto(TVXPrjObject& node, std::string& out) const;
  // Whether the filled-in text changes only with the node's EditCount.
  bool FollowsEditCount() const;

  friend bool operator==(const TTaskShowString&, const TTaskShowString&) = default;
};

}  // namespace KWPrjStruct
