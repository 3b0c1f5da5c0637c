/*
 * Wraps Qt widgets as the class library's common controls: each control builds its Qt widget in
 * its constructor, hands it to SetWidget, sets default bounds and connects Qt signals to its own
 * events, each run through Protect. The tree view keeps one TTreeNode per QTreeWidgetItem in a map
 * owned by TTreeNodes, keyed by the Qt item's pointer, so nodes are found from Qt items and are
 * forgotten, with an OnDeletion report, before their items are deleted. The calendar counts dates
 * as whole days from kDayZero, and the progress bar maps its 64-bit range onto a fixed 0..10000 Qt
 * range.
 */
#include "platform/vcl/comctrls.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "platform/vcl/stdctrls.h"

namespace vcl {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
const QDate kDayZero(1899, 12, 30);

// Appends item and then its children depth first, the order by which AbsoluteIndex and
// TTreeNodes::Item number nodes: a root A with children B and C, then a second root D, gives A 0,
// B 1, C 2, D 3.
void Preorder(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& out) {
  out.push_back(item);
  for (int i = 0; i < item->childCount(); ++i) Preorder(item->child(i), out);
}

std::vector<QTreeWidgetItem*> AllItems(QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) Preorder(tree->topLevelItem(i), out);
  return out;
}
}  // namespace

// ---------------------------------------------------------------- TTreeNode

std::string TTreeNode::Text() const { return item_->text(0).toStdString(); }
void TTreeNode::SetText(const std::string& s) { item_->setText(0, Q(s)); }
void TTreeNode::SetImageIndex(int i) {
  imageIndex_ = i;
  tree_->UpdateIcon(this);
}
// A Qt item without a parent is top-level, so its node has no parent node; the parent node is
// looked up in the map, not stored in the node.
TTreeNode* TTreeNode::Parent() const { return item_->parent() ? tree_->Items()->NodeOf(item_->parent()) : nullptr; }
int TTreeNode::Count() const { return item_->childCount(); }
TTreeNode* TTreeNode::Item(int i) const { return tree_->Items()->NodeOf(item_->child(i)); }
int TTreeNode::Index() const {
  // The index counts among siblings only: under the parent item, or among the tree's top-level
  // items.
  return item_->parent() ? item_->parent()->indexOfChild(item_) : item_->treeWidget()->indexOfTopLevelItem(item_);
}
int TTreeNode::AbsoluteIndex() const {
  // The preorder list of the whole tree is rebuilt on each call; -1 only when this node's item is
  // not found in it.
  const auto all = AllItems(tree_->Tree());
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == item_) return static_cast<int>(i);
  return -1;
}
int TTreeNode::Level() const {
  int level = 0;
  for (QTreeWidgetItem* p = item_->parent(); p; p = p->parent()) ++level;
  return level;
}
bool TTreeNode::Expanded() const { return item_->isExpanded(); }
// With recurse, each child's node repeats the call, so the setting reaches every descendant.
void TTreeNode::Expand(bool recurse) {
  item_->setExpanded(true);
  if (recurse)
    for (int i = 0; i < Count(); ++i) Item(i)->Expand(true);
}
void TTreeNode::Collapse(bool recurse) {
  item_->setExpanded(false);
  if (recurse)
    for (int i = 0; i < Count(); ++i) Item(i)->Collapse(true);
}
// Compares with the node of the tree's current item, so at most one node reads as selected.
bool TTreeNode::Selected() const { return tree_->Selected() == this; }

// ---------------------------------------------------------------- TTreeNodes

TTreeNodes::~TTreeNodes() = default;

TTreeNode* TTreeNodes::NodeOf(QTreeWidgetItem* item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : it->second.get();
}

// Makes a sibling: the new node is appended under Sibling's parent, or at the top level when
// Sibling is null or a root.
TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const std::string& S) {
  return AddChild(Sibling ? Sibling->Parent() : nullptr, S);
}

// The Qt item is placed first, then its node is made and stored under the item's pointer, the key
// NodeOf looks up; the parent is expanded so the new child shows.
TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& S) {
  auto* item = new QTreeWidgetItem(QStringList(Q(S)));
  if (Parent)
    Parent->item_->addChild(item);
  else
    tree_->Tree()->addTopLevelItem(item);
  auto node = std::unique_ptr<TTreeNode>(new TTreeNode(tree_, item));
  TTreeNode* raw = node.get();
  nodes_[item] = std::move(node);
  if (Parent) Parent->item_->setExpanded(true);
  return raw;
}

// Children are forgotten before the item itself, last child first, so OnDeletion reports
// descendants before their ancestor while each node is still mapped; the Qt items are left for the
// caller to delete.
void TTreeNodes::Forget(QTreeWidgetItem* item) {
  for (int i = item->childCount() - 1; i >= 0; --i) Forget(item->child(i));
  if (TTreeNode* n = NodeOf(item)) Protect(tree_, [&] { tree_->Delete(n); });
  nodes_.erase(item);
}

void TTreeNodes::Delete(TTreeNode* Node) {
  if (!Node) return;
  QTreeWidgetItem* item = Node->item_;
  Forget(item);
  // Deleting a QTreeWidgetItem deletes its child items too, whose nodes Forget has already
  // dropped.
  delete item;
}

void TTreeNodes::Clear() {
  QTreeWidget* tree = tree_->Tree();
  // The blocker keeps currentItemChanged from calling Change for every removed item; roots are
  // taken from the last one back.
  const QSignalBlocker block(tree);
  while (tree->topLevelItemCount() > 0) {
    QTreeWidgetItem* item = tree->topLevelItem(tree->topLevelItemCount() - 1);
    Forget(item);
    delete item;
  }
}

// Numbers nodes in preorder across the whole tree; an index out of range gives null rather than an
// error.
TTreeNode* TTreeNodes::Item(int AbsoluteIndex) const {
  const auto all = AllItems(tree_->Tree());
  if (AbsoluteIndex < 0 || AbsoluteIndex >= static_cast<int>(all.size())) return nullptr;
  return NodeOf(all[static_cast<std::size_t>(AbsoluteIndex)]);
}

// Only repainting is switched off; nested calls are not counted, so the first EndUpdate turns
// painting back on.
void TTreeNodes::BeginUpdate() { tree_->Tree()->setUpdatesEnabled(false); }
void TTreeNodes::EndUpdate() { tree_->Tree()->setUpdatesEnabled(true); }

// ---------------------------------------------------------------- TTreeView

TTreeView::TTreeView(TComponent* AOwner) : TWinControl(AOwner) {
  tree_ = new ScrollBridge<QTreeWidget>(this);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setFrameShape(QFrame::NoFrame);
  SetWidget(tree_);
  SetBorderStyle(bsSingle);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 121, 97);
  items_ = std::make_unique<TTreeNodes>(this);
  // current is null when nothing is current; NodeOf then finds no entry and Change reports a null
  // node.
  QObject::connect(tree_, &QTreeWidget::currentItemChanged, tree_, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    if (Destroying()) return;
    TTreeNode* node = items_->NodeOf(current);
    Protect(this, [&] { Change(node); });
  });
}

TTreeView::~TTreeView() {
  BeginDestroy();
  // Resetting items_ destroys the nodes without Forget, so no OnDeletion is reported, and the
  // blocker keeps current-item changes from reaching Change.
  const QSignalBlocker block(tree_);
  items_.reset();
}

TTreeNode* TTreeView::Selected() const { return items_->NodeOf(tree_->currentItem()); }

// A null node clears the current item.
void TTreeView::SetSelected(TTreeNode* node) { tree_->setCurrentItem(node ? node->QtItem() : nullptr); }

void TTreeView::SetImages(TImageList* list) {
  images_ = list;
  // Refreshes the icon of nodes 0 .. Count()-1, taken by absolute index; with a null list each of
  // them loses its icon.
  for (int i = 0; i < items_->Count(); ++i) UpdateIcon(items_->Item(i));
}

void TTreeView::UpdateIcon(TTreeNode* node) {
  if (!node) return;
  // No list, or an index outside the list, shows no icon rather than raising.
  if (images_ && node->ImageIndex() >= 0 && node->ImageIndex() < images_->Count())
    node->QtItem()->setIcon(0, QIcon(QPixmap::fromImage(images_->Image(node->ImageIndex()))));
  else
    node->QtItem()->setIcon(0, QIcon());
}

void TTreeView::Change(TTreeNode* Node) {
  if (OnChange) OnChange(this, Node);
}

void TTreeView::Delete(TTreeNode* Node) {
  if (OnDeletion) OnDeletion(this, Node);
}

void TTreeView::ApplyColor() {
  TWinControl::ApplyColor();
  QPalette pal = tree_->palette();
  pal.setColor(QPalette::Base, gdi::ToQColor(ColorToRGB(Color())));
  tree_->setPalette(pal);
}

// ---------------------------------------------------------------- TMonthCalendar

TMonthCalendar::TMonthCalendar(TComponent* AOwner) : TWinControl(AOwner) {
  cal_ = new Bridge<QCalendarWidget>(this);
  cal_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  SetWidget(cal_);
  SetTabStop(true);
  SetBounds(0, 0, 267, 153);
  // setting_ keeps the selection change made by SetDate from raising SelChange, so only changes
  // made in the widget report.
  QObject::connect(cal_, &QCalendarWidget::selectionChanged, cal_, [this] {
    if (!Destroying() && !setting_) Protect(this, [this] { SelChange(); });
  });
  // Both a click and an activation (such as a double click or Enter) report Select.
  QObject::connect(cal_, &QCalendarWidget::clicked, cal_, [this](QDate) {
    if (!Destroying()) Protect(this, [this] { Select(); });
  });
  QObject::connect(cal_, &QCalendarWidget::activated, cal_, [this](QDate) {
    if (!Destroying()) Protect(this, [this] { Select(); });
  });
}

// Whole days after kDayZero: the day after it gives 1.0, days before it give negative values.
double TMonthCalendar::Date() const { return static_cast<double>(kDayZero.daysTo(cal_->selectedDate())); }

void TMonthCalendar::SetDate(double d) {
  setting_ = true;
  // floor drops the time of day, so 2.75 selects day 2 and -0.5 selects the day before kDayZero.
  cal_->setSelectedDate(kDayZero.addDays(static_cast<qint64>(std::floor(d))));
  setting_ = false;
}

// ---------------------------------------------------------------- TStatusBar

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner) {
  bar_ = new Bridge<QStatusBar>(this);
  bar_->setSizeGripEnabled(false);
  SetWidget(bar_);
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

// Each panel gets a label at the same index in labels_, and UpdatePanels pairs them by that index.
TStatusPanel* TStatusBar::AddPanel() {
  panels_.push_back(std::make_unique<TStatusPanel>());
  auto* label = new QLabel(bar_);
  bar_->addWidget(label);
  labels_.push_back(label);
  UpdatePanels();
  return panels_.back().get();
}

void TStatusBar::UpdatePanels() {
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    QLabel* l = labels_[i];
    // In simple mode the labels hide and simpleText_ is shown as the bar's message instead;
    // otherwise the message is cleared.
    l->setVisible(!SimplePanel);
    l->setText(Q(panels_[i]->Text));
    // A negative panel width counts as 0.
    l->setFixedWidth(std::max(0, panels_[i]->Width));
    // taCenter centres, taRightJustify aligns right, and any other value aligns left, each
    // vertically centred.
    l->setAlignment(panels_[i]->Alignment == taCenter ? Qt::AlignCenter
                    : panels_[i]->Alignment == taRightJustify ? Qt::AlignRight | Qt::AlignVCenter
                                                                : Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (SimplePanel)
    bar_->showMessage(Q(simpleText_));
  else
    bar_->clearMessage();
}

void TStatusBar::SetSimpleText(const std::string& s) {
  simpleText_ = s;
  UpdatePanels();
}

// ---------------------------------------------------------------- TUpDown

TUpDown::TUpDown(TComponent* AOwner) : TWinControl(AOwner) {
  auto* w = new Bridge<QWidget>(this);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* up = new QToolButton(w);
  up->setArrowType(Qt::UpArrow);
  auto* down = new QToolButton(w);
  down->setArrowType(Qt::DownArrow);
  layout->addWidget(up);
  layout->addWidget(down);
  SetWidget(w);
  SetBounds(0, 0, 17, 21);
  QObject::connect(up, &QToolButton::clicked, w, [this] { Protect(this, [this] { Step(btNext); }); });
  QObject::connect(down, &QToolButton::clicked, w, [this] { Protect(this, [this] { Step(btPrev); }); });
}

void TUpDown::SetPosition(int v) {
  // std::clamp needs Min <= Max; the position is shown in the associate at once.
  position_ = std::clamp(v, Min, Max);
  ShowInAssociate();
}

void TUpDown::SetAssociate(TWinControl* c) {
  // The old associate's notification is dropped and the new one's asked for, so Notification can
  // clear associate_ when that control goes.
  if (associate_) RemoveFreeNotification(associate_);
  associate_ = c;
  if (c) FreeNotification(c);
  // The up-down is placed against the associate's right edge, at its top and height, only when
  // both share a parent, so that both sets of coordinates are in the same space.
  if (c && c->Parent() && Parent() == c->Parent()) SetBounds(c->Left() + c->Width(), c->Top(), Width(), c->Height());
  ShowInAssociate();
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == associate_) associate_ = nullptr;
}

void TUpDown::ShowInAssociate() {
  if (!associate_) return;
  QString text = QString::number(position_);
  if (Thousands) text = QLocale(QLocale::C).toString(position_);
  if (auto* edit = dynamic_cast<TCustomEdit*>(associate_))
    edit->SetTextProp(text.toStdString());
  else
    associate_->SetTextProp(text.toStdString());
}

void TUpDown::Step(TUDBtnType button) {
  // Example: position 9, Increment 5, Max 10 gives 10; at 10 a further step stays 10, so it
  // returns here and no event fires.
  const int next = std::clamp(position_ + (button == btNext ? Increment : -Increment), Min, Max);
  if (next == position_) return;
  bool allow = true;
  // OnChangingEx sees the proposed position before it is taken and may clear allow.
  if (OnChangingEx) OnChangingEx(this, allow, next);
  if (!allow) return;  // refused: the position stays
  SetPosition(next);
  // OnClick comes after the position has changed and been shown, with the button pressed.
  if (OnClick) OnClick(this, button);
}

// ---------------------------------------------------------------- TToolBar, TRichEdit

TToolBar::TToolBar(TComponent* AOwner) : TWinControl(AOwner) {
  SetWidget(new Bridge<QWidget>(this));
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

TRichEdit::TRichEdit(TComponent* AOwner) : TWinControl(AOwner) {
  edit_ = new ScrollBridge<QTextEdit>(this);
  edit_->setAcceptRichText(false);
  edit_->setFrameShape(QFrame::NoFrame);
  SetWidget(edit_);
  SetBorderStyle(bsSingle);
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 185, 89);
}

bool TRichEdit::ReadOnly() const { return edit_->isReadOnly(); }
void TRichEdit::SetReadOnly(bool v) { edit_->setReadOnly(v); }
std::string TRichEdit::GetText() const { return edit_->toPlainText().toStdString(); }
void TRichEdit::SetText(const std::string& s) { edit_->setPlainText(Q(s)); }

// ---------------------------------------------------------------- menus

void TMenuItem::Add(TMenuItem* item) {
  if (!item) return;
  InsertComponent(item);
  items_.push_back(item);
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

// The root item is owned by this popup and holds the top-level entries that Build walks.
TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), items_(new TMenuItem(this)) {}

TPopupMenu::~TPopupMenu() {
  BeginDestroy();
  menu_.reset();
}

namespace {
// Turns the item tree into Qt actions: hidden items are skipped, a caption of "-" becomes a
// separator, an item with children becomes a submenu filled by recursion, and a leaf becomes an
// action whose trigger calls the item's Click.
void Build(QMenu* menu, TMenuItem* parent, const TPopupMenu& owner) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible) continue;
    if (item->Caption == "-") {
      menu->addSeparator();
      continue;
    }
    QString caption = Q(item->Caption);
    if (!owner.AutoHotkeys && !caption.contains(QLatin1Char('&')))
      caption.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction* action = nullptr;
    if (item->Count() > 0) {
      QMenu* sub = NewMenuWidget(owner.OwnerDraw, menu);
      sub->setTitle(caption);
      action = menu->addMenu(sub);
      Build(sub, item, owner);
    } else {
      // Text after a tab is the menu's shortcut column.
      const std::string key = ShortCutToText(item->ShortCut);
      if (!key.empty()) caption += QLatin1Char('\t') + Q(key);
      action = menu->addAction(caption);
      action->setEnabled(item->Enabled);
      // Only checked items are made checkable, so an unchecked item shows no check box; the item's
      // Tag is carried in the action's data.
      action->setCheckable(item->Checked);
      action->setChecked(item->Checked);
      action->setData(static_cast<qlonglong>(item->Tag));
      QObject::connect(action, &QAction::triggered, menu, [item] { Protect(item, [item] { item->Click(); }); });
    }
    // The icon applies to submenus and leaves alike, when the index falls inside the image list.
    if (owner.Images && item->ImageIndex >= 0 && item->ImageIndex < owner.Images->Count())
      action->setIcon(QIcon(QPixmap::fromImage(owner.Images->Image(item->ImageIndex))));
    BindMenuItem(action, item);
  }
}
}  // namespace

void TPopupMenu::Popup(int X, int Y) {
  // The menu is rebuilt on each Popup, replacing and deleting the previous one, so changes to the
  // items show the next time it opens.
  menu_.reset(NewMenuWidget(OwnerDraw, nullptr));
  Build(menu_.get(), items_, *this);
  menu_->popup(QPoint(X, Y));
}

QMenu* TPopupMenu::ShownMenu() const { return menu_.get(); }

// ---------------------------------------------------------------- TProgressBar

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) {
  bar_ = new Bridge<QProgressBar>(this);
  bar_->setTextVisible(false);
  SetWidget(bar_);
  SetBounds(0, 0, 150, 16);
  bar_->setRange(0, 10000);
  Show();
}

// A max below min is raised to min, giving an empty span; the position is clamped into the new
// range and shown.
void TProgressBar::SetRange(std::int64_t min, std::int64_t max) {
  min_ = min;
  max_ = std::max(min, max);
  position_ = std::clamp(position_, min_, max_);
  Show();
}

void TProgressBar::SetPosition(std::int64_t position) {
  position_ = std::clamp(position, min_, max_);
  Show();
}

void TProgressBar::Show() {
  const double span = static_cast<double>(max_ - min_);
  // The position maps onto 0..10000: range 0..200 at 50 shows 2500, and an empty span shows 0.
  bar_->setValue(span > 0 ? static_cast<int>(10000.0 * static_cast<double>(position_ - min_) / span) : 0);
}

}  // namespace vcl
