/*
 * Turns class-library filter texts into Qt filters and shows the Qt file dialog, unless a handler
 * answers in its place. The unattended mode parses a script into Lines and installs one Script
 * object in g_script. That object replaces the print, open and save handlers, so each dialog takes
 * the next line. Its application-wide event filter watches windows being shown: a modal form runs
 * RunForm once the event loop turns, and a non-modal window is grabbed when the next line is snap.
 * Install and Uninstall swap the single global script, and the Script destructor puts back the
 * handlers it replaced.
 */
#include "platform/vcl/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <utility>

#include "platform/vcl/controls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/printers.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {
namespace {

// A function-local static exists on first use, whatever order the statics are initialized in. Open
// and save keep separate handlers.
TOpenDialog::ExecuteHandler& OpenHandler() {
  static TOpenDialog::ExecuteHandler h;
  return h;
}
TOpenDialog::ExecuteHandler& SaveHandler() {
  static TOpenDialog::ExecuteHandler h;
  return h;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Splits on each bar and pairs description with pattern: "Text|*.txt;*.log|All|*.*" gives "Text
// (*.txt *.log);;All (*.*)". An empty text or a lone description gives "".
std::string QtFileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  // i + 1 < size takes only whole pairs, so a trailing description without a pattern is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!out.empty()) out += ";;";
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    out += parts[i] + " (" + patterns + ")";
  }
  return out;
}

bool TOpenDialog::Run(bool save) {
  QFileDialog dialog(nullptr, Q(Title), Q(InitialDir));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Qt confirms an overwrite by default, so confirmation stays on only with ofOverwritePrompt.
  if (!(Options & ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // SkipEmptyParts turns an empty Filter into an empty list, leaving the dialog with no name
  // filters.
  const QStringList filters = Q(QtFileFilter(Filter)).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1; a value out of range leaves Qt's own choice.
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dialog.selectNameFilter(filters[FilterIndex - 1]);
  }
  if (!DefaultExt.empty()) dialog.setDefaultSuffix(Q(DefaultExt));
  if (!FileName.empty()) dialog.selectFile(Q(FileName));
  // Accepted with no file selected counts as cancelled, and FileName is left unchanged.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().first().toStdString();
  return true;
}

bool TOpenDialog::Execute() {
  // Called on every Execute, but only the first call reads the environment.
  uiscript::InstallFromEnvironment();
  // An installed handler answers alone; the dialog is never shown.
  if (OpenHandler()) return OpenHandler()(*this);
  return Run(false);
}

bool TSaveDialog::Execute() {
  uiscript::InstallFromEnvironment();
  if (SaveHandler()) return SaveHandler()(*this);
  return Run(true);
}

TOpenDialog::ExecuteHandler TOpenDialog::SetExecuteHandler(ExecuteHandler handler) {
  // Returns the handler replaced, so whoever installs one can put the old one back.
  return std::exchange(OpenHandler(), std::move(handler));
}
TOpenDialog::ExecuteHandler TSaveDialog::SetExecuteHandler(ExecuteHandler handler) {
  return std::exchange(SaveHandler(), std::move(handler));
}

// ---------------------------------------------------------------- unattended mode

namespace uiscript {
namespace {

struct Line {
  int number;
  std::string verb;
  std::string arg;
};

class Script;
Script* g_script = nullptr;

void Report(const Line* line, const std::string& what) {
  if (line)
    std::fprintf(stderr, "ui script: line %d (%s): %s\n", line->number, line->verb.c_str(), what.c_str());
  else
    std::fprintf(stderr, "ui script: %s\n", what.c_str());
}

// Every control of a form, depth first.
void Walk(TWinControl* parent, const std::function<bool(TControl*)>& visit) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    // A true from visit ends this call's loop; the outer levels go on with their next control.
    if (visit(c)) return;
    if (auto* w = dynamic_cast<TWinControl*>(c)) Walk(w, visit);
  }
}

// A click as the mouse makes it, so graphic controls (drawn by their parent)
// and buttons of every kind take it the same way.
void ClickControl(TControl* c) {
  // A graphic control has no widget, so the click goes to its parent's widget, moved by the
  // control's position.
  QWidget* target = c->Widget();
  QPoint at(c->Width() / 2, c->Height() / 2);
  if (!target && c->Parent()) {
    target = c->Parent()->Widget();
    at += QPoint(c->Left(), c->Top());
  }
  if (!target) return;
  // The press can destroy the widget (a button that closes its form), and then no release is sent.
  QPointer<QWidget> alive = target;
  const QPointF local(at), global(target->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  if (!alive) return;
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

class Script : public QObject {
 public:
  // Each handler is replaced and the old one kept, so the destructor can restore all three.
  explicit Script(std::deque<Line> lines) : lines_(std::move(lines)) {
    previous_print_ = TPrintDialog::SetExecuteHandler([this](TPrintDialog&) { return Dialog({"print"}, nullptr); });
    previous_open_ = TOpenDialog::SetExecuteHandler([this](TOpenDialog& d) { return Dialog({"open"}, &d); });
    previous_save_ = TSaveDialog::SetExecuteHandler([this](TOpenDialog& d) { return Dialog({"save"}, &d); });
    // Without an application object no forms are shown, and only the dialog handlers act.
    if (qApp) qApp->installEventFilter(this);
  }
  ~Script() override {
    TPrintDialog::SetExecuteHandler(std::move(previous_print_));
    TOpenDialog::SetExecuteHandler(std::move(previous_open_));
    TSaveDialog::SetExecuteHandler(std::move(previous_save_));
  }
  std::size_t Pending() const { return lines_.size(); }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::Show && obj->isWidgetType()) {
      auto* w = static_cast<QWidget*>(obj);
      // A snap line is used only when it is at the front; other lines wait for their dialogs and
      // forms.
      if (w->isWindow() && w->windowModality() == Qt::NonModal && !lines_.empty() && lines_.front().verb == "snap") {
        const Line line = lines_.front();
        lines_.pop_front();
        QPointer<QWidget> alive = w;
        // Delayed one loop turn so the window is painted before it is grabbed. The window may be
        // gone by then.
        QTimer::singleShot(0, this, [alive, line] {
          if (!alive || !alive->grab().save(Q(line.arg), "PNG")) Report(&line, "the window was not grabbed");
        });
      } else if (w->isWindow() && w->windowModality() != Qt::NonModal) {
        // Only modal windows that belong to a form are driven. Other modal windows take no lines.
        if (auto* link = dynamic_cast<BridgeLink*>(w)) {
          if (auto* form = dynamic_cast<TCustomForm*>(link->control_)) {
            QPointer<QWidget> alive = w;
            // Deferred so the form's modal loop is running when its lines are played; the form may
            // have closed by then.
            QTimer::singleShot(0, this, [this, alive, form] {
              if (alive && form->Modal()) RunForm(form);
            });
          }
        }
      }
    }
    return QObject::eventFilter(obj, e);
  }

 private:
  // Always uses up one line. cancel, a verb the dialog does not take, and an empty script each
  // give false, so nothing waits for a person.
  bool Dialog(std::initializer_list<const char*> accepted, TOpenDialog* file) {
    if (lines_.empty()) {
      Report(nullptr, "no line left for a dialog; cancelled");
      return false;
    }
    Line line = lines_.front();
    lines_.pop_front();
    if (line.verb == "cancel") return false;
    for (const char* verb : accepted)
      if (line.verb == verb) {
        if (file) file->FileName = line.arg;
        else if (!line.arg.empty()) Printer()->SetOutputFileName(line.arg);
        return true;
      }
    Report(&line, "does not answer this dialog; cancelled");
    return false;
  }

  void RunForm(TCustomForm* form) {
    QPointer<QWidget> alive = form->Widget();
    while (!lines_.empty() && alive && form->Modal()) {
      const std::string verb = lines_.front().verb;
      // A verb meant for a dialog ends the form's turn. The checks below then cancel the form,
      // because no press came to close it.
      if (verb != "grab" && verb != "type" && verb != "press" && verb != "close") break;
      Line line = lines_.front();
      lines_.pop_front();
      if (verb == "grab") {
        if (!form->Widget()->grab().save(Q(line.arg), "PNG")) Report(&line, "the picture was not written");
      } else if (verb == "type") {
        if (TControl* edit = FindEdit(form)) edit->SetCaption(line.arg);
        else Report(&line, "the form has no edit");
      } else if (verb == "close") {
        // mrCancel closes the form as its close box does.
        form->SetModalResult(mrCancel);
        return;
      } else {
        if (TControl* c = FindCaption(form, line.arg)) {
          ClickControl(c);
          // A form still shown after the click (a button that opened another
          // window or changed a page) takes its next lines once the loop runs.
          if (alive && form->Modal())
            QTimer::singleShot(0, this, [this, alive, form] {
              if (alive && form->Modal()) RunForm(form);
            });
          return;
        }
        Report(&line, "no control of that caption");
      }
    }
    // Lines ran out, or the next one is not for a form, while the form is still modal.
    if (alive && form->Modal()) {
      Report(lines_.empty() ? nullptr : &lines_.front(), "no press for the modal form; cancelled");
      form->SetModalResult(mrCancel);
    }
  }

  static TControl* FindEdit(TCustomForm* form) {
    TControl* first = nullptr;
    TControl* focused = nullptr;
    // visit always returns false, so the whole form is searched. A focused edit wins over the
    // first one found.
    Walk(form, [&](TControl* c) {
      if (dynamic_cast<TCustomEdit*>(c) || dynamic_cast<TMemo*>(c)) {
        if (!first) first = c;
        if (static_cast<TWinControl*>(c)->Focused()) focused = c;
      }
      return false;
    });
    return focused ? focused : first;
  }

  static TControl* FindCaption(TCustomForm* form, const std::string& caption) {
    TControl* found = nullptr;
    Walk(form, [&](TControl* c) {
      // Only enabled, visible controls whose caption matches exactly can be pressed.
      if (c->Enabled() && c->Visible() && c->Caption() == caption) found = c;
      return found != nullptr;
    });
    return found;
  }

  std::deque<Line> lines_;
  TPrintDialog::ExecuteHandler previous_print_;
  TOpenDialog::ExecuteHandler previous_open_;
  TOpenDialog::ExecuteHandler previous_save_;
};

std::deque<Line> Parse(const std::vector<std::string>& text) {
  std::deque<Line> lines;
  int number = 0;
  for (std::string s : text) {
    // Counted before any skip, so reported numbers match the file's lines.
    ++number;
    // Removes the carriage return that CRLF files leave.
    if (!s.empty() && s.back() == '\r') s.pop_back();
    const std::size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos || s[start] == '#') continue;
    // The verb ends at the first space and the argument is everything after it, spaces included; a
    // tab does not split them.
    const std::size_t blank = s.find(' ', start);
    Line line{number, s.substr(start, blank == std::string::npos ? std::string::npos : blank - start), ""};
    if (blank != std::string::npos) line.arg = s.substr(blank + 1);
    static const char* kVerbs[] = {"open", "save", "cancel", "print", "grab", "type", "press", "close", "snap"};
    bool known = false;
    for (const char* v : kVerbs) known = known || line.verb == v;
    // Unknown verbs are reported and dropped, so they never take a dialog's turn.
    if (!known) {
      Report(&line, "unknown verb; line skipped");
      continue;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

bool InstallFromEnvironment() {
  // done makes the environment be read once; later calls return whether that first call started a
  // script.
  static bool done = false;
  static bool running = false;
  if (done) return running;
  done = true;
  const char* path = std::getenv("KW_UI_SCRIPT");
  // An unset or empty variable means no script, and nothing is reported.
  if (!path || !*path) return false;
  std::ifstream in(path);
  if (!in) {
    Report(nullptr, std::string("cannot read ") + path);
    return false;
  }
  std::vector<std::string> text;
  for (std::string s; std::getline(in, s);) text.push_back(s);
  Install(text);
  running = true;
  return true;
}

void Install(const std::vector<std::string>& lines) {
  // The old script goes first so its handlers are restored before the new one saves them as its
  // previous ones.
  Uninstall();
  g_script = new Script(Parse(lines));
}

void Uninstall() {
  // Deleting null does nothing, so Uninstall can be called any number of times.
  delete g_script;
  g_script = nullptr;
}

std::size_t PendingLines() { return g_script ? g_script->Pending() : 0; }

}  // namespace uiscript
}  // namespace vcl
