/*
 * Test helpers that run poppler's command-line tools and parse what they print: pdfinfo for the
 * page count and size, pdftotext -bbox for words with their boxes, and pdftoppm to render one
 * page. Each helper goes through Run, which yields empty output on any failure, so the callers
 * return default values rather than throwing. PdfToolsMissing lets a test skip before any tool is
 * needed.
 */
#include "tests/support/pdf_tools.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocumentFragment>

#include <cstdlib>
#include <cstring>

namespace kw::testing {

namespace {

// Output is empty when the program takes longer than 60 s, crashes or exits nonzero.
QByteArray Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return p.readAllStandardOutput();
}

}  // namespace

bool RunningInCi() {
  // Only the exact value "true" counts.
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

std::optional<std::string> PdfToolsMissing() {
  // Names the first missing tool; nullopt when all three are found.
  for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"})
    if (QStandardPaths::findExecutable(tool).isEmpty())
      return std::string(tool) + " (poppler-utils) is not installed";
  return std::nullopt;
}

PdfInfo ReadPdfInfo(const std::string& pdf) {
  // Fields keep their defaults when pdfinfo fails or a line is absent; the size comes from a line
  // such as "Page size: 595.276 x 841.89 pts".
  PdfInfo info;
  const QString out = QString::fromUtf8(Run("pdfinfo", {QString::fromStdString(pdf)}));
  const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(out);
  if (pages.hasMatch()) info.pages = pages.captured(1).toInt();
  const auto size =
      QRegularExpression(QStringLiteral("^Page size:\\s+([-\\d.]+) x ([-\\d.]+) pts"), QRegularExpression::MultilineOption)
          .match(out);
  if (size.hasMatch()) {
    info.widthPt = size.captured(1).toDouble();
    info.heightPt = size.captured(2).toDouble();
  }
  return info;
}

std::vector<PdfWord> ReadPdfWords(const std::string& pdf) {
  std::vector<PdfWord> words;
  const QString html = QString::fromUtf8(Run("pdftotext", {"-bbox", QString::fromStdString(pdf), "-"}));
  const QRegularExpression pageStart(QStringLiteral("<page\\b"));
  const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
  // Starts at -1 so the first <page> makes it 0; a word before any page would get -1.
  int page = -1;
  qsizetype at = 0;
  // Both searches start from at, and whichever match starts first is consumed, so each word takes
  // the page of the nearest preceding <page>.
  for (;;) {
    const auto nextPage = pageStart.match(html, at);
    const auto nextWord = word.match(html, at);
    if (!nextWord.hasMatch() && !nextPage.hasMatch()) break;
    if (nextPage.hasMatch() && (!nextWord.hasMatch() || nextPage.capturedStart() < nextWord.capturedStart())) {
      ++page;
      at = nextPage.capturedEnd();
      continue;
    }
    PdfWord w;
    w.page = page;
    w.xMin = nextWord.captured(1).toDouble();
    w.yMin = nextWord.captured(2).toDouble();
    w.xMax = nextWord.captured(3).toDouble();
    w.yMax = nextWord.captured(4).toDouble();
    // Fonts map some ideographs to their radical forms (工 as ⼯, 页 as ⻚):
    // compare the ideographs.
    QString text = QTextDocumentFragment::fromHtml(nextWord.captured(5)).toPlainText();
    text.replace(QChar(0x2EDA), QChar(0x9875));  // ⻚ (a radical without a decomposition) as 页
    // NFKC folds the radical forms that have compatibility decompositions.
    w.text = text.normalized(QString::NormalizationForm_KC).toStdString();
    words.push_back(w);
    at = nextWord.capturedEnd();
  }
  return words;
}

QImage RenderPdfPage(const std::string& pdf, int page, int dpi) {
  QTemporaryDir dir;
  if (!dir.isValid()) return {};
  const QString prefix = dir.filePath("page");
  // page is 0-based, while pdftoppm's first and last page options are 1-based.
  const QString number = QString::number(page + 1);
  // With -singlefile the output is prefix.png, so an empty image is returned only when the run
  // failed and no file appeared.
  if (Run("pdftoppm", {"-r", QString::number(dpi), "-f", number, "-l", number, "-png", "-singlefile",
                       QString::fromStdString(pdf), prefix})
          .isNull() &&
      !QFile::exists(prefix + ".png"))
    return {};
  // A missing file gives a null image; the temporary folder is removed on return, after the image
  // has been loaded.
  return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

}  // namespace kw::testing
