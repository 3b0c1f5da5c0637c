#pragma once
// The file dialogs, and the unattended mode of programs that show dialogs
// and modal forms where nobody sits at the screen.
//
// Unattended mode: with KW_UI_SCRIPT naming a file, each file or print
// dialog and each modal form takes its answer from the file's next lines:
//
//   open PATH      the next open dialog chooses PATH
//   save PATH      the next save dialog chooses PATH
//   cancel         the next file or print dialog is cancelled
//   print [PATH]   the next print dialog is accepted (printing into the PDF
//                  file PATH when given)
//   grab PATH      the modal form being shown is saved as a PNG picture
//   type TEXT      the focused edit of that form (else its first edit) takes TEXT
//   press CAPTION  the control of that caption in that form is clicked
//   close          that form is closed (as its close box does)
//   snap PATH      the next window shown that is not modal (a progress
//                  window) is saved as a PNG picture once the loop runs
//
// A modal form takes the grab, type, press and close lines that follow while
// it is shown; dialogs that a press opens take their lines in between. Blank
// lines and lines starting with "#" are skipped.
// A dialog or form for which the next line does not fit is cancelled and the
// mismatch written to stderr, so an unattended run never waits for a click.

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/component.h"

namespace vcl {

enum TOpenOption : unsigned {
  ofOverwritePrompt = 1,
  ofHideReadOnly = 2,
  ofPathMustExist = 4,
  ofFileMustExist = 8,
};

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string FileName;
  std::string DefaultExt;  // without the dot
  // "description|pattern|description|pattern..." as the class library writes it.
  std::string Filter;
  int FilterIndex = 1;
  std::string InitialDir;
  std::string Title;
  unsigned Options = ofHideReadOnly;

  // Shows the dialog; true with FileName set to the chosen file, false when
  // cancelled. With a handler installed (tests, unattended runs) the handler
  // answers instead.
  virtual bool Execute();

  using ExecuteHandler = std::function<bool(TOpenDialog&)>;
  static ExecuteHandler SetExecuteHandler(ExecuteHandler handler);

 protected:
  bool Run(bool save);
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;
  bool Execute() override;
  static ExecuteHandler SetExecuteHandler(ExecuteHandler handler);
};

// The Qt filter of a class-library filter text: "a|*.x|b|*.*" -> "a (*.x);;b (*.*)".
std::string QtFileFilter(const std::string& filter);

namespace uiscript {

// Reads KW_UI_SCRIPT once and installs its answers; true when a script runs.
// Programs and libraries that show dialogs call it before their first one.
bool InstallFromEnvironment();
// Installs the given lines (tests); replaces any earlier script.
void Install(const std::vector<std::string>& lines);
// Removes the answers; dialogs and forms show again.
void Uninstall();
// Lines not yet used.
std::size_t PendingLines();

}  // namespace uiscript

}  // namespace vcl
