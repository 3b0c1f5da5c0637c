/*
 * Implements the bound label, the picture panel and the tree view declared in the header. When
 * Super is set, the label swaps in a hover font and cursor while the mouse is over it, and puts
 * them back when the mouse leaves. Through AdjustBind, the label moves its bound control beside
 * itself after any change to a binding property. Free notification clears the binding when that
 * control is destroyed. The panel draws its picture once, tiled or stretched, and when transparent
 * it masks its window to the union of its visible children.
 */
#include "tools/controls/thin_controls.h"

#include <QRegion>

using namespace vcl;

// ---------------------------------------------------------------- TVXLabel

TVXLabel::TVXLabel(TComponent* AOwner) : TLabel(AOwner), hoverFont_(std::make_unique<TFont>()) {
  // Starts from the label's current cursor, so a Super label with no HoverCursor assigned keeps
  // the same cursor under the mouse.
  HoverCursor = Cursor();
}

TVXLabel::~TVXLabel() {
  // Unregisters so the bound control does not notify a label that no longer exists.
  if (bindControl_) bindControl_->RemoveFreeNotification(this);
}

void TVXLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TLabel::Notification(AComponent, Operation);
  // Drops the pointer once the bound control is being removed, so AdjustBind never moves a
  // destroyed control.
  if (Operation == opRemove && AComponent == bindControl_) bindControl_ = nullptr;
}

void TVXLabel::SetBindControl(TControl* c) {
  // Unregisters from the previous control first, so only the current one sends removal notices; a
  // null c just unbinds.
  if (bindControl_) bindControl_->RemoveFreeNotification(this);
  bindControl_ = c;
  if (c) c->FreeNotification(this);
  AdjustBind();
}
void TVXLabel::SetBindPos(TVXLBindPos v) {
  bindPos_ = v;
  AdjustBind();
}
void TVXLabel::SetBindAlign(TVXLBindAlign v) {
  bindAlign_ = v;
  AdjustBind();
}
void TVXLabel::SetBindAlternation(int v) {
  bindAlternation_ = v;
  AdjustBind();
}

void TVXLabel::AdjustBind() {
  // Auto-sizes first so the label's size read below is final. Example with vbpLeft, vbaMiddle and
  // gap 3, a label at (100, 50) sized 40x20, and a 60x24 control: x = 100 - 3 - 60 = 37, y = (100
  // + 20) / 2 - 12 = 48.
  AdjustBounds();
  TControl* c = bindControl_;
  if (!c) return;
  const int g = bindAlternation_;
  const int lx = Left(), ly = Top(), lw = Width(), lh = Height();
  int x = c->Left(), y = c->Top();
  // For left and right the gap runs horizontally and the alignment vertically; top and bottom swap
  // the axes. vbaMin lines up the near edges, vbaMax the far edges and vbaMiddle the centres.
  if (bindPos_ == vbpLeft || bindPos_ == vbpRight) {
    x = bindPos_ == vbpLeft ? lx - g - c->Width() : lx + lw + g;
    y = bindAlign_ == vbaMin ? ly : bindAlign_ == vbaMiddle ? (2 * ly + lh) / 2 - c->Height() / 2 : ly + lh - c->Height();
  } else {
    y = bindPos_ == vbpTop ? ly - g - c->Height() : ly + lh + g;
    x = bindAlign_ == vbaMin ? lx : bindAlign_ == vbaMiddle ? (2 * lx + lw) / 2 - c->Width() / 2 : lx + lw - c->Width();
  }
  // Only the position changes; the control keeps its own size.
  c->SetBounds(x, y, c->Width(), c->Height());
}

void TVXLabel::CMMouseEnter() {
  // Not passed to the base: OnEnter takes the place of OnMouseEnter.
  if (Super) {
    // A copy of the current font, kept until the mouse leaves.
    savedFont_ = std::make_unique<TFont>(*Font());
    Font()->Assign(*hoverFont_);
    savedCursor_ = Cursor();
    SetCursor(HoverCursor);
  }
  if (OnEnter) OnEnter(this);
}

void TVXLabel::CMMouseLeave() {
  // Restores only what an enter saved; without a saved font the font and cursor stay as they are.
  if (Super && savedFont_) {
    Font()->Assign(*savedFont_);
    savedFont_.reset();
    SetCursor(savedCursor_);
  }
  if (OnExit) OnExit(this);
}

const TPropTable& TVXLabel::ClassPublished() {
  // Storage defaults are the initial values, so a label set to vbaMin or a
  // gap of 0 is stored and comes back as set.
  static const TPropTable table = [] {
    // Built once on the first call. The parent table carries the inherited label properties, and
    // values are text: enums as integers, bools as true or false.
    TPropTable t("TVXLabel", &TLabel::ClassPublished());
    t.Add({"Super", "bool", "false", [](const TComponent& c) { return static_cast<const TVXLabel&>(c).Super ? "true" : "false"; },
           [](TComponent& c, const std::string& v) { static_cast<TVXLabel&>(c).Super = v == "true"; }});
    t.Add({"BindPos", "TVXLBindPos", "0",
           [](const TComponent& c) { return std::to_string(static_cast<const TVXLabel&>(c).BindPos()); },
           [](TComponent& c, const std::string& v) {
             // std::stoi throws on text that is not a number.
             static_cast<TVXLabel&>(c).SetBindPos(static_cast<TVXLBindPos>(std::stoi(v)));
           }});
    t.Add({"BindAlign", "TVXLBindAlign", "1",
           [](const TComponent& c) { return std::to_string(static_cast<const TVXLabel&>(c).BindAlign()); },
           [](TComponent& c, const std::string& v) {
             static_cast<TVXLabel&>(c).SetBindAlign(static_cast<TVXLBindAlign>(std::stoi(v)));
           }});
    t.Add({"BindAlternation", "int", "3",
           [](const TComponent& c) { return std::to_string(static_cast<const TVXLabel&>(c).BindAlternation()); },
           [](TComponent& c, const std::string& v) { static_cast<TVXLabel&>(c).SetBindAlternation(std::stoi(v)); }});
    return t;
  }();
  return table;
}

// ---------------------------------------------------------------- TVXPanel

TVXPanel::TVXPanel(TComponent* AOwner) : TPanel(AOwner), picture_(std::make_unique<TBitmap>()) {}

void TVXPanel::SetPicture(const TBitmap& b) {
  // The bitmap is copied into the panel's own picture.
  picture_->Assign(b);
  Repaint();
}

void TVXPanel::SetStyle(TVXPanelStyle v) {
  style_ = v;
  Repaint();
}

void TVXPanel::SetTransparent(bool v) {
  // Only a change touches the region: turning on masks to the children, turning off clears the
  // mask.
  if (v != transparent_) {
    transparent_ = v;
    if (v)
      SetWndRgn();
    else if (Widget())
      Widget()->clearMask();  // the window made anew has no region
  }
  Repaint();
}

void TVXPanel::SetWndRgn() {
  if (!transparent_ || !Widget()) return;
  QRegion region;
  // The rectangles are in the panel's client coordinates, the same ones the mask uses.
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (c->Visible()) region += QRect(c->Left(), c->Top(), c->Width(), c->Height());
  }
  // An empty mask would show everything; a panel without visible children
  // shows nothing.
  if (region.isEmpty()) region = QRegion(QRect(-1, -1, 1, 1));
  // The fallback rectangle lies wholly outside the widget, so the mask is not empty yet covers no
  // visible pixel.
  Widget()->setMask(region);
  Widget()->update();
}

void TVXPanel::AdjustSize() {
  TPanel::AdjustSize();
  // Children may have moved or resized, so the mask is rebuilt.
  if (transparent_) SetWndRgn();
}

std::vector<TRect> TVXPanel::PictureCopies(TVXPanelStyle style, int w, int h, int width, int height) {
  std::vector<TRect> out;
  // A picture with no width or height yields no copies.
  if (w <= 0 || h <= 0) return out;
  // vxpsNone gives one copy at the origin, clipped to the panel. vxpsTile covers the panel in rows
  // and columns, and the last row and column may overrun it: a 10x10 picture on a 25x15 panel
  // gives i 0..1 and j 0..2, so six rectangles, the last ending at (30, 20). vxpsStretch gives the
  // whole panel.
  switch (style) {
    case vxpsNone: out.push_back({0, 0, std::min(w, width), std::min(h, height)}); break;
    case vxpsTile:
      for (int i = 0; i <= height / h; ++i)
        for (int j = 0; j <= width / w; ++j) out.push_back({j * w, i * h, j * w + w, i * h + h});
      break;
    case vxpsStretch: out.push_back({0, 0, width, height}); break;
  }
  return out;
}

void TVXPanel::Paint() {
  TPanel::Paint();
  DrawPanel();
}

void TVXPanel::DrawPanel() {
  // Nothing is drawn without a picture or a device handle.
  if (picture_->Empty() || !Canvas()->Handle()) return;
  gdi::Dc* dc = Canvas()->Handle();
  dc->SetStretchBltMode(gdi::COLORONCOLOR);
  const int w = picture_->Width(), h = picture_->Height();
  for (const TRect& r : PictureCopies(style_, w, h, Width(), Height())) {
    // Only the stretch style scales the whole picture. The others copy the source 1:1 at the
    // rectangle's size, so a clipped vxpsNone copy shows the picture's top-left part.
    if (style_ == vxpsStretch)
      dc->StretchImage(r.Left, r.Top, r.Width(), r.Height(), picture_->Image(), 0, 0, w, h);
    else
      dc->StretchImage(r.Left, r.Top, r.Width(), r.Height(), picture_->Image(), 0, 0, r.Width(), r.Height());
  }
}

// ---------------------------------------------------------------- TVXTreeView

TVXTreeView::TVXTreeView(TComponent* AOwner) : TTreeView(AOwner) {
  // Hands each node deletion to MyDataDeletion; assigning OnDeletion later replaces this handler.
  OnDeletion = [this](TObject* Sender, TTreeNode* Node) { MyDataDeletion(Sender, Node); };
}
