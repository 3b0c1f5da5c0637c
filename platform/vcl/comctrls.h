#pragma once
// Tree view, month calendar, status bar, up-down, tool bar, rich edit and
// the pop-up menu.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vcl/controls.h"
#include "platform/vcl/menu_draw.h"

class QTreeWidget;
class QTreeWidgetItem;
class QCalendarWidget;
class QStatusBar;
class QLabel;
class QTextEdit;
class QMenu;
class QProgressBar;

namespace vcl {

class TTreeView;
class TTreeNodes;

class TTreeNode : public TObject {
 public:
  std::string Text() const;
  void SetText(const std::string& s);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int i);
  int SelectedIndex = -1;
  void* Data = nullptr;
  TTreeNode* Parent() const;
  int Count() const;
  TTreeNode* Item(int i) const;
  int Index() const;          // among its siblings
  int AbsoluteIndex() const;  // in preorder among all nodes of the tree
  int Level() const;
  bool Expanded() const;
  void Expand(bool recurse);
  void Collapse(bool recurse);
  bool Selected() const;
  TTreeView* TreeView() const { return tree_; }
  QTreeWidgetItem* QtItem() const { return item_; }

 private:
  friend class TTreeNodes;
  TTreeNode(TTreeView* tree, QTreeWidgetItem* item) : tree_(tree), item_(item) {}
  TTreeView* tree_;
  QTreeWidgetItem* item_;
  int imageIndex_ = -1;
};

class TTreeNodes {
 public:
  explicit TTreeNodes(TTreeView* tree) : tree_(tree) {}
  ~TTreeNodes();
  // A node after the last sibling of Sibling (top level when null).
  TTreeNode* Add(TTreeNode* Sibling, const std::string& S);
  // A node as the last child of Parent (top level when null).
  TTreeNode* AddChild(TTreeNode* Parent, const std::string& S);
  void Delete(TTreeNode* Node);
  void Clear();
  int Count() const { return static_cast<int>(nodes_.size()); }
  // By absolute (preorder) index.
  TTreeNode* Item(int AbsoluteIndex) const;
  TTreeNode* GetFirstNode() const { return Item(0); }
  void BeginUpdate();
  void EndUpdate();
  TTreeNode* NodeOf(QTreeWidgetItem* item) const;

 private:
  void Forget(QTreeWidgetItem* item);
  TTreeView* tree_;
  std::unordered_map<QTreeWidgetItem*, std::unique_ptr<TTreeNode>> nodes_;
};

using TTVChangedEvent = std::function<void(TObject* Sender, TTreeNode* Node)>;

class TImageList;

class TTreeView : public TWinControl {
 public:
  explicit TTreeView(TComponent* AOwner);
  ~TTreeView() override;
  TTreeNodes* Items() { return items_.get(); }
  TTreeNode* Selected() const;
  void SetSelected(TTreeNode* node);
  bool ReadOnly = false;
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* list);
  QTreeWidget* Tree() const { return tree_; }

  TTVChangedEvent OnChange;
  TTVChangedEvent OnDeletion;

 protected:
  friend class TTreeNodes;
  friend class TTreeNode;
  virtual void Change(TTreeNode* Node);
  virtual void Delete(TTreeNode* Node);
  void ApplyColor() override;
  void UpdateIcon(TTreeNode* node);

 private:
  QTreeWidget* tree_;
  std::unique_ptr<TTreeNodes> items_;
  TImageList* images_ = nullptr;
};

// A month calendar: after the calendar's own handling, a changed selection
// runs SelChange and a completed choice (click, Enter) runs Select.
class TMonthCalendar : public TWinControl {
 public:
  explicit TMonthCalendar(TComponent* AOwner);
  double Date() const;  // a day count (TDateTime)
  void SetDate(double d);
  QCalendarWidget* Calendar() const { return cal_; }

 protected:
  virtual void SelChange() {}
  virtual void Select() {}

 private:
  QCalendarWidget* cal_;
  bool setting_ = false;
};

class TStatusPanel {
 public:
  std::string Text;
  int Width = 50;
  TAlignment Alignment = taLeftJustify;
};

class TStatusBar : public TWinControl {
 public:
  explicit TStatusBar(TComponent* AOwner);
  TStatusPanel* AddPanel();
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  TStatusPanel* Panel(int i) const { return panels_.at(static_cast<std::size_t>(i)).get(); }
  // Shows the panels' current texts, widths and alignments.
  void UpdatePanels();
  bool SimplePanel = false;
  std::string SimpleText() const { return simpleText_; }
  void SetSimpleText(const std::string& s);

 private:
  QStatusBar* bar_;
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
  std::vector<QLabel*> labels_;
  std::string simpleText_;
};

enum TUDBtnType { btNext, btPrev };
using TUDChangingEventEx = std::function<void(TObject* Sender, bool& AllowChange, int NewValue)>;

// An up-down pair of arrows; with an associated control it shows the
// position there (no thousands separators unless Thousands).
class TUpDown : public TWinControl {
 public:
  explicit TUpDown(TComponent* AOwner);
  int Min = 0;
  int Max = 100;
  int Increment = 1;
  bool Thousands = true;
  int Position() const { return position_; }
  void SetPosition(int v);
  TWinControl* Associate() const { return associate_; }
  void SetAssociate(TWinControl* c);
  // One step, as a click on an arrow does: OnChangingEx may refuse it.
  void Step(TUDBtnType button);

  TUDChangingEventEx OnChangingEx;
  std::function<void(TObject* Sender, TUDBtnType Button)> OnClick;

 protected:
  // The associate going away leaves the up-down without one.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void ShowInAssociate();
  int position_ = 0;
  TWinControl* associate_ = nullptr;
};

class TToolBar : public TWinControl {
 public:
  explicit TToolBar(TComponent* AOwner);
};

class TRichEdit : public TWinControl {
 public:
  explicit TRichEdit(TComponent* AOwner);
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  QTextEdit* Editor() const { return edit_; }

 protected:
  std::string GetText() const override;
  void SetText(const std::string& s) override;

 private:
  QTextEdit* edit_;
};

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Caption;
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  // A picture of the menu's Images (-1: none) and the shortcut shown beside
  // the caption.
  int ImageIndex = -1;
  TShortCut ShortCut = 0;
  TNotifyEvent OnClick;
  // Asked in an owner-drawn menu only.
  TMenuMeasureItemEvent OnMeasureItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
  void Add(TMenuItem* item);
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int i) const { return items_.at(static_cast<std::size_t>(i)); }
  // As choosing the item: OnClick with the item as sender.
  virtual void Click();

 private:
  std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  TMenuItem* Items() const { return items_; }
  bool AutoHotkeys = true;
  // Items with an OnMeasureItem or OnAdvancedDrawItem are measured and
  // painted by them.
  bool OwnerDraw = false;
  TImageList* Images = nullptr;  // not owned
  // Shows the menu at a screen point; returns at once.
  virtual void Popup(int X, int Y);
  // The menu shown last (tests choose its items).
  QMenu* ShownMenu() const;

 private:
  TMenuItem* items_;
  std::unique_ptr<QMenu> menu_;
};

// ---------------------------------------------------------------- TProgressBar

class TProgressBar : public TWinControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  // 64-bit positions: the bar scales them to the widget's range.
  std::int64_t Min() const { return min_; }
  std::int64_t Max() const { return max_; }
  std::int64_t Position() const { return position_; }
  void SetRange(std::int64_t min, std::int64_t max);
  void SetPosition(std::int64_t position);

 private:
  void Show();
  ::QProgressBar* bar_;
  std::int64_t min_ = 0, max_ = 100, position_ = 0;
};

}  // namespace vcl
