// The three pop-ups the data-entry grid's editors share: a month calendar, a
// time picker with OK and Cancel, and a host for a column's drop grid. Each
// exists once in the process, owned by the application, and serves the
// editor that showed it last. They hold that editor, the grid of their last
// choice and the hosted grid as weak references: a pop-up whose editor goes
// hides, and the hosted grid goes back to its own parent whenever the pop-up
// hides.
#pragma once

#include <string>

#include "platform/vcl/datetimepicker.h"
#include "tools/controls/popup_form.h"

class TVXMonthCalendar;
class TVXButton;

namespace vcl {

class TVXGrid;
class TVXInplaceEdit;

// The part the three share: the served editor, kept weakly.
class TGridPopupForm : public TClosingPopupForm {
 public:
  explicit TGridPopupForm(TComponent* AOwner);
  ~TGridPopupForm() override;
  TVXInplaceEdit* Editor() const { return editor_; }

 protected:
  void Serve(TVXInplaceEdit* Editor);
  // Writes Text through the editor as this pop-up's choice and remembers
  // the grid.
  void Commit(const std::string& Text);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The served editor is going: the pop-up hides.
  virtual void EditorGone();
  // Places the pop-up by the editor (rule of PopupPlace, 5 px right shift).
  void PlaceByEditor(int Width, int Height);

 private:
  TVXInplaceEdit* editor_ = nullptr;  // weak
};

class TDateSelectForm : public TGridPopupForm {
 public:
  explicit TDateSelectForm(TComponent* AOwner);
  ~TDateSelectForm() override;
  void ShowFor(TVXInplaceEdit* Editor);
  TVXMonthCalendar* Calendar() const { return calendar_; }
  TVXGrid* CommitGrid() const { return grid_; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void Choose();
  void CalendarKey(WORD& Key);
  TVXMonthCalendar* calendar_;
  TVXGrid* grid_ = nullptr;  // weak: the grid of the last choice
};

class TTimeSelectForm : public TGridPopupForm {
 public:
  explicit TTimeSelectForm(TComponent* AOwner);
  ~TTimeSelectForm() override;
  void ShowFor(TVXInplaceEdit* Editor);
  TDateTimePicker* Picker() const { return picker_; }
  TVXButton* OkButton() const { return ok_; }
  TVXButton* CancelButton() const { return cancel_; }
  TVXGrid* CommitGrid() const { return grid_; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void Ok();
  TDateTimePicker* picker_;
  TVXButton* ok_;
  TVXButton* cancel_;
  TVXGrid* grid_ = nullptr;  // weak
};

class TDropGridForm : public TGridPopupForm {
 public:
  explicit TDropGridForm(TComponent* AOwner);
  ~TDropGridForm() override;
  void ShowFor(TVXInplaceEdit* Editor, TVXGrid* Grid);
  TVXGrid* HostedGrid() const { return hosted_; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Closing() override;

 private:
  // The hosted grid back to the parent and visibility it had.
  void ReturnGrid();
  void Key(WORD& Key);
  TVXGrid* hosted_ = nullptr;          // weak, not owned
  TWinControl* formerParent_ = nullptr;  // weak
  bool formerVisible_ = false;
};

TDateSelectForm* GetDateSelectForm();
TTimeSelectForm* GetTimeSelectForm();
TDropGridForm* GetDropGridForm();

}  // namespace vcl
