/*
 * Parses the report XML into a ReportDefinition. ParseReportDefinition first settles the encoding
 * from the XML declaration: GBK-family text becomes UTF-8, other text must already be valid UTF-8,
 * and any other declared encoding is rejected. The decoded text then goes to Parser. Parser walks
 * one QXmlStreamReader from the top down: Run expects one report element, ReadReport one page,
 * ReadPage the page attributes and its bands, ReadBand each band and its text boxes, and ReadText
 * each box. Each element's attributes are checked against a fixed list before they are read. Any
 * problem throws EReportDefinition through Fail, which adds the reader's current line.
 */
#include "tools/automation/report/definition.h"

#include <QString>
#include <QXmlStreamReader>

#include <cmath>
#include <regex>

#include "platform/base/numbers.h"
#include "platform/base/text.h"

namespace report {
namespace {

// Converts a Qt string to a UTF-8 std::string, for names and values used in messages and in the
// definition.
std::string ToStd(QStringView s) { return s.toString().toStdString(); }

// The encoding named by an XML declaration at the start of the text, or "".
std::string DeclaredEncoding(std::string_view text) {
  // Only a declaration at the very first byte counts. Text that starts with a byte-order mark or
  // whitespace gets "" and is treated as UTF-8 by the caller.
  if (text.substr(0, 5) != "<?xml") return {};
  // The search stops at the end of the declaration, so an encoding= later in the document is never
  // picked up.
  const std::size_t end = text.find("?>");
  if (end == std::string_view::npos) return {};
  static const std::regex kEncoding(R"(encoding\s*=\s*["']([^"']*)["'])");
  std::match_results<std::string_view::const_iterator> m;
  const std::string_view decl = text.substr(0, end);
  if (!std::regex_search(decl.begin(), decl.end(), m, kEncoding)) return {};
  // Upper-cased so that encoding='gbk' matches the upper-case names the caller compares against.
  return sys::UpperCase(m[1].str());
}

class Parser {
 public:
  explicit Parser(const QString& text) : xml_(text) {}

  ReportDefinition Run() {
    ReportDefinition def;
    bool seen_report = false;
    while (!xml_.atEnd()) {
      xml_.readNext();
      if (xml_.isStartElement()) {
        // A second <report>, or any other top-level element, fails. CheckAttributes with an empty
        // list means <report> itself takes no attributes.
        if (xml_.name() != u"report" || seen_report) Fail("此处不应有元素 <" + ToStd(xml_.name()) + ">");
        seen_report = true;
        CheckAttributes({});
        ReadReport(def);
      } else if (xml_.isCharacters() && !xml_.isWhitespace()) {
        Fail("元素之外不应有文字");
      }
    }
    // A malformed document ends the loop with atEnd() true, so the reader's own error is turned
    // into an EReportDefinition here.
    if (xml_.hasError()) Fail("XML 错误：" + xml_.errorString().toStdString());
    if (!seen_report) Fail("缺少元素 <report>");
    return def;
  }

 private:
  // Every parse error goes through here. The line is the reader's current one, so calling it right
  // after reading an element or attribute names that element's line.
  [[noreturn]] void Fail(const std::string& what) const {
    throw EReportDefinition("报表定义第 " + std::to_string(xml_.lineNumber()) + " 行：" + what);
  }

  // Any attribute whose qualified name is not in known fails, so misspelt attributes are rejected
  // instead of ignored.
  void CheckAttributes(std::initializer_list<std::u16string_view> known) {
    for (const auto& a : xml_.attributes()) {
      bool ok = false;
      for (const auto k : known) ok = ok || a.qualifiedName() == QStringView(k.data(), k.size());
      if (!ok) Fail("元素 <" + ToStd(xml_.name()) + "> 没有属性 " + ToStd(a.qualifiedName()));
    }
  }

  // Gives nullopt only for an absent attribute. An attribute written as an empty string is present
  // and still gets validated.
  std::optional<std::string> Attr(std::u16string_view name) {
    const QString key = QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
    if (!xml_.attributes().hasAttribute(key)) return std::nullopt;
    return ToStd(xml_.attributes().value(key));
  }

  static std::string AttrName(std::u16string_view name) { return ToStd(QStringView(name.data(), name.size())); }

  // An absent attribute gives fallback. A present one must parse, be finite and lie in [min, max]
  // inclusive; for example fontHeight='0' fails the range 1 to 500.
  double Number(std::u16string_view name, double fallback, double min, double max) {
    const auto text = Attr(name);
    if (!text) return fallback;
    double v = 0;
    if (!sys::TryStrToFloat(*text, v) || !std::isfinite(v) || v < min || v > max)
      Fail("属性 " + AttrName(name) + " 的值无效：" + *text);
    return v;
  }

  // Only the exact lowercase words are accepted, so 'True' or '1' fails.
  bool Bool(std::u16string_view name, bool fallback) {
    const auto text = Attr(name);
    if (!text) return fallback;
    if (*text == "true") return true;
    if (*text == "false") return false;
    Fail("属性 " + AttrName(name) + " 应为 true 或 false：" + *text);
  }

  // Maps an attribute's exact text to one of the listed values. An absent attribute gives
  // fallback, and any word not in the list fails.
  template <typename T>
  T Choice(std::u16string_view name, T fallback, std::initializer_list<std::pair<const char*, T>> choices) {
    const auto text = Attr(name);
    if (!text) return fallback;
    for (const auto& [word, value] : choices)
      if (*text == word) return value;
    Fail("属性 " + AttrName(name) + " 的值无效：" + *text);
  }

  gdi::COLORREF Color(const std::string& text, std::u16string_view name) {
    static const std::regex kHex("#[0-9A-Fa-f]{6}");
    if (!std::regex_match(text, kHex)) Fail("属性 " + AttrName(name) + " 应为 #RRGGBB：" + text);
    // For #102030, v is 0x102030. The shifted values still carry the higher bytes, and the test
    // expects the result to equal RGB(0x10, 0x20, 0x30), so each argument counts only by its low
    // byte.
    const unsigned long v = std::stoul(text.substr(1), nullptr, 16);
    return gdi::RGB(static_cast<int>(v >> 16), static_cast<int>(v >> 8), static_cast<int>(v));
  }

  // Starts from the inherited font and overrides only the attributes that are present, so a text
  // box keeps the page's value for each one it omits.
  TextFont Font(TextFont font) {
    if (auto name = Attr(u"font")) {
      // The limit counts UTF-8 bytes, so a name of 11 CJK characters (33 bytes) already fails.
      if (name->empty() || name->size() > 31) Fail("字体名称无效：" + *name);
      font.name = *name;
    }
    font.height = Number(u"fontHeight", font.height, 1, 500);
    font.bold = Bool(u"bold", font.bold);
    font.italic = Bool(u"italic", font.italic);
    font.underline = Bool(u"underline", font.underline);
    return font;
  }

  void ReadReport(ReportDefinition& def) {
    bool seen_page = false;
    // readNextStartElement returns false at the report's end tag, and the page must be the only
    // child.
    while (xml_.readNextStartElement()) {
      if (xml_.name() != u"page" || seen_page) Fail("此处不应有元素 <" + ToStd(xml_.name()) + ">");
      seen_page = true;
      ReadPage(def);
    }
    // Skipped when the reader has failed, so that Run reports the XML error instead.
    if (!seen_page && !xml_.hasError()) Fail("缺少元素 <page>");
  }

  void ReadPage(ReportDefinition& def) {
    CheckAttributes({u"width", u"height", u"orientation", u"left", u"top", u"right", u"bottom", u"font",
                     u"fontHeight", u"bold", u"italic", u"underline"});
    PageSetup& p = def.page;
    p.paperWidth = Number(u"width", 210, 10, 5000);
    p.paperHeight = Number(u"height", 297, 10, 5000);
    p.landscape = Choice<bool>(u"orientation", false, {{"portrait", false}, {"landscape", true}});
    p.marginLeft = Number(u"left", 10, 0, 1000);
    p.marginTop = Number(u"top", 10, 0, 1000);
    p.marginRight = Number(u"right", 10, 0, 1000);
    p.marginBottom = Number(u"bottom", 10, 0, 1000);
    p.font = Font(p.font);
    // Checked against the oriented size. With default margins, left='200' on portrait A4 gives 200
    // + 10 >= 210 and fails.
    if (p.marginLeft + p.marginRight >= p.Width() || p.marginTop + p.marginBottom >= p.Height())
      Fail("页边距超出了纸张");
    // in_master stays true while the bands so far are a master band followed only by detail bands.
    // Any other kind ends the run, so a detail band after a summary fails.
    bool in_master = false;
    while (xml_.readNextStartElement()) {
      if (xml_.name() != u"band") Fail("此处不应有元素 <" + ToStd(xml_.name()) + ">");
      // Text boxes inherit the page font as it stands after the page's own font attributes were
      // applied.
      Band band = ReadBand(p.font);
      if (band.kind == BandKind::DetailData && !in_master) Fail("明细数据带之前应有主数据带");
      if (band.kind == BandKind::MasterData) in_master = true;
      else if (band.kind != BandKind::DetailData) in_master = false;
      def.bands.push_back(std::move(band));
    }
  }

  Band ReadBand(const TextFont& page_font) {
    CheckAttributes({u"type", u"height", u"dataSet", u"startNewPage"});
    Band band;
    // type is required, so the MasterData fallback below is never used.
    if (!Attr(u"type")) Fail("数据带缺少属性 type");
    band.kind = Choice<BandKind>(u"type", BandKind::MasterData,
                                 {{"reportTitle", BandKind::ReportTitle},
                                  {"pageHeader", BandKind::PageHeader},
                                  {"masterData", BandKind::MasterData},
                                  {"detailData", BandKind::DetailData},
                                  {"summary", BandKind::Summary},
                                  {"pageFooter", BandKind::PageFooter}});
    band.height = Number(u"height", 0, 0, 5000);
    band.startNewPage = Bool(u"startNewPage", false);
    const bool data_band = band.kind == BandKind::MasterData || band.kind == BandKind::DetailData;
    // dataSet is required on master and detail bands, forbidden on every other kind, and must be
    // one of the three names declared in the header.
    if (auto ds = Attr(u"dataSet")) {
      if (!data_band) Fail("只有数据带可以指定 dataSet");
      if (*ds != kMasterDataSet && *ds != kDetailDataSet1 && *ds != kDetailDataSet2)
        Fail("未知的数据集：" + *ds);
      band.dataSet = *ds;
    } else if (data_band) {
      Fail("数据带缺少属性 dataSet");
    }
    while (xml_.readNextStartElement()) {
      if (xml_.name() != u"text") Fail("此处不应有元素 <" + ToStd(xml_.name()) + ">");
      band.texts.push_back(ReadText(page_font));
    }
    return band;
  }

  // Side words are separated by spaces and OR-ed together: 'left bottom' gives 1 | 8 = 9, 'none'
  // adds nothing, and absent or blank text gives 0.
  unsigned Frame() {
    const auto text = Attr(u"frame");
    if (!text) return 0;
    unsigned sides = 0;
    for (const auto& word : QString::fromStdString(*text).split(u' ', Qt::SkipEmptyParts)) {
      if (word == u"left") sides |= kFrameLeft;
      else if (word == u"top") sides |= kFrameTop;
      else if (word == u"right") sides |= kFrameRight;
      else if (word == u"bottom") sides |= kFrameBottom;
      else if (word == u"all") sides |= kFrameAll;
      else if (word != u"none") Fail("属性 frame 的值无效：" + *text);
    }
    return sides;
  }

  TextBox ReadText(const TextFont& page_font) {
    CheckAttributes({u"left", u"top", u"width", u"height", u"font", u"fontHeight", u"bold", u"italic",
                     u"underline", u"color", u"fill", u"frame", u"frameColor", u"frameWidth", u"align", u"vAlign",
                     u"wrap", u"clip", u"format"});
    TextBox t;
    t.left = Number(u"left", 0, -5000, 5000);
    t.top = Number(u"top", 0, -5000, 5000);
    t.width = Number(u"width", 0, 0, 5000);
    t.height = Number(u"height", 0, 0, 5000);
    t.font = Font(page_font);
    if (auto c = Attr(u"color")) t.color = Color(*c, u"color");
    // fill='none' has the same effect as leaving fill out: the box keeps no fill.
    if (auto c = Attr(u"fill"); c && *c != "none") t.fill = Color(*c, u"fill");
    t.frame = Frame();
    if (auto c = Attr(u"frameColor")) t.frameColor = Color(*c, u"frameColor");
    t.frameWidth = Number(u"frameWidth", 1, 0, 100);
    t.align = Choice<HAlign>(u"align", HAlign::Left,
                             {{"left", HAlign::Left}, {"center", HAlign::Center}, {"right", HAlign::Right}});
    t.valign = Choice<VAlign>(u"vAlign", VAlign::Top,
                              {{"top", VAlign::Top}, {"center", VAlign::Center}, {"bottom", VAlign::Bottom}});
    t.wrap = Bool(u"wrap", false);
    t.clip = Bool(u"clip", true);
    t.format = Attr(u"format").value_or("");
    // Reads the element's text and moves past its end tag. A child element sets the reader's
    // error, which the next line turns into a message.
    t.text = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).toStdString();
    if (xml_.hasError()) Fail("元素 <text> 之内只能有文字");
    return t;
  }

  QXmlStreamReader xml_;
};

}  // namespace

ReportDefinition ParseReportDefinition(std::string_view text) {
  const std::string encoding = DeclaredEncoding(text);
  std::string utf8;
  // Names are compared in upper case, as DeclaredEncoding returns them. With no declaration the
  // bytes must already be valid UTF-8.
  if (encoding == "GBK" || encoding == "GB2312" || encoding == "GB18030" || encoding == "CP936") {
    utf8 = sys::FromGbk(text);
  } else if (encoding.empty() || encoding == "UTF-8") {
    if (!sys::IsValidUtf8(text)) throw EReportDefinition("报表定义不是有效的 UTF-8 文字");
    utf8 = text;
  } else {
    throw EReportDefinition("报表定义的编码不受支持：" + encoding);
  }
  // Given as decoded text, the reader takes no encoding from the declaration.
  return Parser(QString::fromStdString(utf8)).Run();
}

// The text given to a new report window; the test checks that it parses.
std::string DefaultReportText() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<report>\n"
         "  <page width=\"210\" height=\"297\" orientation=\"portrait\" left=\"10\" top=\"10\" right=\"10\" "
         "bottom=\"10\" font=\"Arial\" fontHeight=\"13\">\n"
         "    <band type=\"masterData\" dataSet=\"主表\" height=\"8\"/>\n"
         "  </page>\n"
         "</report>\n";
}

}  // namespace report
