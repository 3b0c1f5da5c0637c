/*
 * Implements the report window and its page preview. TReportPreview keeps a shared prepared report
 * and redraws its current page, at its zoom, as a pixmap in a label inside a scroll area.
 * TFRPBaseForm creates a private folder for itself and writes the definition text and the data-set
 * schema files there. It loads the data sets from those files, and on ShowReport it prepares the
 * definition against three sets and a variable lookup, then passes the result to the preview. The
 * tool buttons call the member handlers, and status panels 0, 1 and 3 show the page text, the zoom
 * and the definition file name. The modal designer accepts a text only once it parses.
 */
#include "tools/automation/report/report_form.h"

#include <fcntl.h>
#include <unistd.h>

#include <QLabel>
#include <QPixmap>
#include <QScrollArea>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/runtime/cs_data_set.h"
#include "platform/base/numbers.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/vcl/printers.h"
#include "platform/vcl/stdctrls.h"
#include "tools/automation/report/rowset.h"
#include "tools/controls/thin_controls.h"
#include "tools/controls/xp_button.h"

namespace report {

// ---------------------------------------------------------------- TReportPreview

TReportPreview::TReportPreview(vcl::TComponent* AOwner) : vcl::TWinControl(AOwner) {
  // widgetResizable is false, so the label keeps the size of the page image and the scroll area
  // adds scroll bars when the page is larger than the view.
  area_ = new vcl::Bridge<QScrollArea>(this);
  label_ = new QLabel;
  label_->setAlignment(Qt::AlignCenter);
  area_->setWidget(label_);
  area_->setWidgetResizable(false);
  area_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  area_->setBackgroundRole(QPalette::Dark);
  SetWidget(area_);
}

void TReportPreview::SetReport(std::shared_ptr<const PreparedReport> report) {
  // A new or null report always starts at the first page and always fires OnPageChanged, so the
  // status text follows even when the preview is cleared.
  report_ = std::move(report);
  page_ = 0;
  ShowPage();
  if (OnPageChanged) OnPageChanged(this);
}

void TReportPreview::SetZoom(double zoom) {
  zoom_ = zoom;
  ShowPage();
}

void TReportPreview::GoTo(int page) {
  // A page out of range or equal to the current one is ignored and fires no event. With 3 pages on
  // page index 2, Next asks for 3, which is not below 3, so nothing happens.
  if (!report_ || page < 0 || page >= PageCount() || page == page_) return;
  page_ = page;
  ShowPage();
  if (OnPageChanged) OnPageChanged(this);
}

QImage TReportPreview::PageImage() const {
  // Each call renders the page again at the current zoom. Without a report or pages, the result is
  // an empty image.
  return report_ && PageCount() ? report_->Render(page_, zoom_) : QImage();
}

void TReportPreview::ShowPage() {
  if (!report_ || !PageCount()) {
    label_->clear();
    // The label shrinks to 0x0 so that the scroll area shows nothing rather than an old page.
    label_->resize(0, 0);
    return;
  }
  label_->setPixmap(QPixmap::fromImage(PageImage()));
  // Because the scroll area does not resize its widget, adjustSize is what fits the label to the
  // new pixmap.
  label_->adjustSize();
}

// ---------------------------------------------------------------- TFRPBaseForm

namespace {

std::filesystem::path NewWindowFolder() {
  // The folder under the user root's "reports" folder is shared by all windows; each window gets
  // its own subfolder below it.
  const std::filesystem::path base = sys::EnsurePrivateFolder(sys::UserRoot() / "reports");
  std::string pattern = (base / "window-XXXXXX").string();
  // mkdtemp replaces the six X's with a unique suffix and fails rather than reuse an existing
  // name. The failure text carries the errno message.
  if (!::mkdtemp(pattern.data())) throw sys::EPathError(std::string("无法创建报表文件夹：") + std::strerror(errno));
  return pattern;  // mkdtemp makes it with mode 0700
}

}  // namespace

// If the folder cannot be made, the exception leaves the constructor and no window is created.
TFRPBaseForm::TFRPBaseForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner), folder_(NewWindowFolder()) {
  SetCaption("Vessa报表系统");
  SetBounds(0, 0, 808, 633);
  Position = vcl::poScreenCenter;
  QFont font(QStringLiteral("新宋体"));
  font.setPixelSize(12);
  Widget()->setFont(font);

  ToolBar1 = new TVXToolBar(this);
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(vcl::alTop);
  // Each button is parented to the tool bar in the order it is created, and calls its member
  // handler through the member pointer.
  auto button = [this](const char* caption, void (TFRPBaseForm::*handler)(vcl::TObject*)) {
    auto* b = new vcl::TToolButton(this);
    b->SetParent(ToolBar1);
    b->SetCaption(caption);
    b->OnClick = [this, handler](vcl::TObject* sender) { (this->*handler)(sender); };
    return b;
  };
  TBtEdit = button("编辑", &TFRPBaseForm::TBtEditClick);
  TBtPreview = button("预览", &TFRPBaseForm::TBtPreviewClick);
  TBtPrint = button("打印", &TFRPBaseForm::TBtPrintClick);
  TbtFirst = button("首页", &TFRPBaseForm::TbtFirstClick);
  TbtPre = button("上页", &TFRPBaseForm::TbtPreClick);
  TbtNext = button("下页", &TFRPBaseForm::TbtNextClick);
  TbtLast = button("末页", &TFRPBaseForm::TbtLastClick);
  TbtBig = button("放大", &TFRPBaseForm::TbtBigClick);
  TbtSmaill = button("缩小", &TFRPBaseForm::TbtSmaillClick);
  TbtFact = button("实际", &TFRPBaseForm::TbtFactClick);

  STBBottom = new TVXStatusBar(this);
  STBBottom->SetParent(this);
  STBBottom->SetAlign(vcl::alBottom);
  // Panel 0 gets the page text, panel 1 the zoom and panel 3 the file name, as set further down.
  const std::pair<int, vcl::TAlignment> panels[] = {
      {100, vcl::taCenter}, {100, vcl::taCenter}, {500, vcl::taLeftJustify}, {50, vcl::taLeftJustify}};
  for (const auto& [width, alignment] : panels) {
    vcl::TStatusPanel* p = STBBottom->AddPanel();
    p->Width = width;
    p->Alignment = alignment;
  }

  frxPreview = new TReportPreview(this);
  frxPreview->SetParent(this);
  frxPreview->SetAlign(vcl::alClient);
  frxPreview->OnPageChanged = [this](vcl::TObject* sender) { frxPreviewPageChanged(sender); };

  // Until text is loaded or designed, the window holds the default definition but reportFilePath_
  // stays empty, so ShowReport does nothing.
  definition_ = ParseReportDefinition(DefaultReportText());
  // ApplyZoom writes panel 1 and sets the preview's zoom, so it must run after both exist.
  ApplyZoom(1.0);
}

TFRPBaseForm::~TFRPBaseForm() {
  // The error_code overload keeps the destructor from throwing if the folder cannot be removed.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path TFRPBaseForm::WriteWindowFile(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path = folder_ / name;
  ::unlink(path.c_str());  // an earlier file of this window
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw sys::EFCreateError("Cannot create file \"" + path.string() + "\". " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried. Short writes loop until every byte is written,
    // and a zero or negative result closes the file and throws.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      throw sys::EWriteError("Stream write error");
    }
    done += static_cast<std::size_t>(n);
  }
  // A failing close is treated as a write error too, since data may not have reached the file.
  if (::close(fd) != 0) throw sys::EWriteError("Stream write error");
  return path;
}

void TFRPBaseForm::LoadReportText(const std::string& text) {
  // Empty text is ignored, and the earlier text and definition stay.
  if (text.empty()) return;
  // The text is stored before writing and parsing, so ReportText returns the given text even when
  // parsing fails.
  reportText_ = text;
  reportFilePath_ = folder_ / "vessaReport.fr3";
  try {
    WriteWindowFile(reportFilePath_.filename().string(), text);
    // The definition is parsed from the bytes read back from the file. On failure, only the box is
    // shown: definition_ keeps its earlier value while reportFilePath_ is already set, so
    // ShowReport prepares the earlier definition.
    definition_ = ParseReportDefinition(sys::ReadFileBytes(reportFilePath_));
    STBBottom->Panel(3)->Text = reportFilePath_.filename().string();
    STBBottom->UpdatePanels();
  } catch (const std::exception&) {
    vcl::MessageBox("读取报表文件失败,系统提示", "错误", vcl::MB_ICONERROR);
  }
}

void TFRPBaseForm::SetData(DataSet& ds, TCsDataSet& fields, const std::vector<std::string>& rows) {
  const auto schema = BuildRowsetSchema(fields, ds.tableName);
  // A field table with no records yields no schema, and the set is left as it was.
  if (!schema) return;
  try {
    // The schema goes to "<tableName>.XML" in the window folder, for example Master.XML, and the
    // set is loaded from that file.
    ds.set.LoadFromFile(WriteWindowFile(std::string(ds.tableName) + ".XML", *schema));
  } catch (const std::exception&) {
    return;  // the set stays empty and unaliased
  }
  try {
    AppendRows(ds.set, rows);
  } catch (const sys::Exception& e) {
    // A refused row is not shown here. Its message is kept, and Prepare raises it, so the box
    // appears only on ShowReport.
    ds.error = e.message();
  }
  // Aliases are set only after the schema loads, which is why a failed load leaves the set without
  // aliases.
  ds.aliases = FieldAliases(fields);
}

void TFRPBaseForm::SetMasterData(TCsDataSet& fields, const std::vector<std::string>& rows) {
  SetData(master_, fields, rows);
}

void TFRPBaseForm::SetDetailData(TCsDataSet& fields, const std::vector<std::string>& rows) {
  SetData(detail_, fields, rows);
}

void TFRPBaseForm::SetRight(int right) { TBtEdit->SetEnabled(right > 0); }

bool TFRPBaseForm::frxRptGetValue(const std::string& name, std::string& value) const {
  // The list is not owned. The caller must keep it alive while reports are prepared, and with no
  // list every name is unknown.
  if (!variables_) return false;
  for (const auto& [n, v] : *variables_)
    if (sys::SameText(n, name)) {
      value = v;
      return true;
    }
  return false;
}

void TFRPBaseForm::Prepare() {
  for (const DataSet* ds : {&master_, &detail_})
    if (!ds->error.empty()) throw EReportError(ds->error);
  std::vector<ReportDataSet> sets;
  // All three sets are passed under their user names, such as 主表 and 从表1, which are the names that
  // expressions and dataSet attributes use.
  for (DataSet* ds : {&master_, &detail_, &detail2_}) sets.push_back({ds->userName, &ds->set, ds->aliases});
  auto prepared = PrepareReport(definition_, sets, [this](const std::string& name, std::string& value) {
    return frxRptGetValue(name, value);
  });
  // The result is moved into a shared const report, which the preview keeps and renders from.
  frxPreview->SetReport(std::make_shared<const PreparedReport>(std::move(prepared)));
}

void TFRPBaseForm::ShowError(const std::string& prefix, const std::string& message) {
  vcl::MessageBox(prefix + message, "错误", vcl::MB_ICONERROR);
}

void TFRPBaseForm::ShowReport() {
  // Without a loaded or designed definition file, nothing is prepared and no box appears.
  if (reportFilePath_.empty()) return;
  // The preview is cleared first, so a failed prepare leaves an empty preview rather than the
  // pages of an earlier one.
  frxPreview->Clear();
  try {
    Prepare();
  } catch (const std::exception& e) {
    ShowError("报表预览错误,错误的代码：", e.what());
  }
  // This runs after a failure too, so panel 0 then reads 0 pages and page 0.
  ShowPageText();
}

void TFRPBaseForm::DesignReport() {
  try {
    // The designer's file write can throw. That error is shown with the same prefix that preview
    // errors use.
    TBtEditClick(this);
  } catch (const std::exception& e) {
    ShowError("报表预览错误,错误的代码：", e.what());
  }
}

void TFRPBaseForm::TBtEditClick(vcl::TObject*) {
  // Editing starts from the loaded text, or from the default definition when none has been loaded.
  std::string text = reportText_.empty() ? DefaultReportText() : reportText_;
  // A cancelled designer changes nothing.
  if (!EditReportDefinition(text)) return;
  reportText_ = text;
  reportFilePath_ = folder_ / "vessaReport.fr3";
  // The file is written before parsing; the designer has already checked that the text parses.
  WriteWindowFile(reportFilePath_.filename().string(), text);
  definition_ = ParseReportDefinition(text);
  STBBottom->Panel(3)->Text = reportFilePath_.filename().string();
  STBBottom->UpdatePanels();
}

void TFRPBaseForm::TBtPreviewClick(vcl::TObject*) {
  ShowReport();
  ShowPageText();
}

void TFRPBaseForm::TBtPrintClick(vcl::TObject*) {
  const PreparedReport* report = frxPreview->Report();
  if (!report || !report->PageCount()) return;
  vcl::TPrintDialog dialog(nullptr);
  dialog.MinPage = 1;
  // The dialog offers pages 1 to the page count, and then the whole prepared report goes to the
  // application printer.
  dialog.MaxPage = report->PageCount();
  if (!dialog.Execute()) return;
  report->Print(*vcl::Printer());
}

void TFRPBaseForm::TbtFirstClick(vcl::TObject*) { frxPreview->First(); }
void TFRPBaseForm::TbtPreClick(vcl::TObject*) { frxPreview->Prior(); }
void TFRPBaseForm::TbtNextClick(vcl::TObject*) { frxPreview->Next(); }
void TFRPBaseForm::TbtLastClick(vcl::TObject*) { frxPreview->Last(); }

void TFRPBaseForm::TbtBigClick(vcl::TObject*) {
  // Steps are 0.1. From 1.0, ten clicks reach about 2.0 (200%), and further clicks do nothing.
  if (zoom_ < 2.0) ApplyZoom(zoom_ + 0.1);
}
void TFRPBaseForm::TbtSmaillClick(vcl::TObject*) {
  // From 1.0, nine clicks reach about 0.1, which is not above 0.15, so shrinking stops at 10%.
  if (zoom_ > 0.15) ApplyZoom(zoom_ - 0.1);
}
void TFRPBaseForm::TbtFactClick(vcl::TObject*) {
  if (zoom_ != 1.0) ApplyZoom(1.0);
}

void TFRPBaseForm::ApplyZoom(double zoom) {
  zoom_ = zoom;
  frxPreview->SetZoom(zoom);
  // The zoom is shown as a percentage, so 1.0 appears as 100%.
  STBBottom->Panel(1)->Text = "缩放比例：" + sys::FloatToStr(zoom * 100) + "%";
  STBBottom->UpdatePanels();
}

void TFRPBaseForm::frxPreviewPageChanged(vcl::TObject*) { ShowPageText(); }

void TFRPBaseForm::ShowPageText() {
  char text[64];
  // With no pages, both numbers are 0. The page number is 1-based, for example " 共3 页    第2页" on
  // the second of three pages.
  std::snprintf(text, sizeof text, " 共%d 页    第%d页", frxPreview->PageCount(), frxPreview->PageNo());
  STBBottom->Panel(0)->Text = text;
  STBBottom->UpdatePanels();
}

// ---------------------------------------------------------------- designer

namespace {

// A form with no owner, made on the stack by EditReportDefinition. It shows the text in an
// unwrapped memo with 确定 and 取消 buttons.
class TReportDesigner : public vcl::TForm {
 public:
  explicit TReportDesigner(const std::string& text) : vcl::TForm(nullptr) {
    SetCaption("报表设计");
    SetBounds(0, 0, 760, 560);
    Position = vcl::poScreenCenter;
    memo_ = new vcl::TMemo(this);
    memo_->SetParent(this);
    memo_->SetBounds(8, 8, 744, 500);
    memo_->SetWordWrap(false);
    memo_->SetCaption(text);
    auto* ok = new TVXXPButton(this);
    ok->SetParent(this);
    ok->SetCaption("确定");
    ok->SetBounds(560, 522, 80, 24);
    ok->OnClick = [this](vcl::TObject*) { Accept(); };
    auto* cancel = new TVXXPButton(this);
    cancel->SetParent(this);
    cancel->SetCaption("取消");
    cancel->SetBounds(660, 522, 80, 24);
    // Cancel sets mrCancel, which ends ShowModal without any parse.
    cancel->OnClick = [this](vcl::TObject*) { SetModalResult(vcl::mrCancel); };
  }
  std::string Text() const { return memo_->Caption(); }

 private:
  void Accept() {
    try {
      // Only a parse that succeeds sets mrOk. A definition error shows its message, and the dialog
      // stays open with the text intact.
      ParseReportDefinition(Text());
      SetModalResult(vcl::mrOk);
    } catch (const EReportDefinition& e) {
      vcl::MessageBox(e.message(), "错误", vcl::MB_ICONERROR);
    }
  }
  vcl::TMemo* memo_;
};

}  // namespace

bool EditReportDefinition(std::string& text) {
  TReportDesigner designer(text);
  // Any result but OK, including closing the window, leaves the caller's text unchanged.
  if (designer.ShowModal() != vcl::mrOk) return false;
  text = designer.Text();
  return true;
}

}  // namespace report
