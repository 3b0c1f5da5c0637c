// TDrawGrid: the grid whose cells the program draws in OnDrawCell, with the
// events of the class library's draw grid.
#pragma once

#include <functional>
#include <string>

#include "tools/grid/custom_grid.h"

namespace vcl {

using TDrawCellEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, const TRect& Rect, TGridDrawState State)>;
using TGetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, std::string& Value)>;
using TSetEditEvent = std::function<void(TObject* Sender, int ACol, int ARow, const std::string& Value)>;
using TMovedEvent = std::function<void(TObject* Sender, int FromIndex, int ToIndex)>;
using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;

// The draw grid's events over any grid base: the class library's draw grid
// and the data-entry grid's base share them.
template <class Base>
class TDrawGridEvents : public Base {
 public:
  explicit TDrawGridEvents(TComponent* AOwner) : Base(AOwner) {}

  // Every handler is optional. While one is empty, its override below does nothing, or returns the
  // default value it starts from.
  TMovedEvent OnColumnMoved;
  TMovedEvent OnRowMoved;
  TDrawCellEvent OnDrawCell;
  TGetEditEvent OnGetEditMask;
  TGetEditEvent OnGetEditText;
  TSetEditEvent OnSetEditText;
  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnTopLeftChanged;

 protected:
  // Without OnDrawCell this override draws nothing. It does not call the base's DrawCell either.
  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override {
    if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, AState);
  }
  // The handler can refuse a cell by setting CanSelect to false. Without a handler, every cell can
  // be selected.
  bool SelectCell(int ACol, int ARow) override {
    bool can = true;
    if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
    return can;
  }
  // Both edit lookups start from an empty string that the handler fills through its reference
  // parameter. With no handler, the mask and the edit text are empty.
  std::string GetEditMask(int ACol, int ARow) override {
    std::string v;
    if (OnGetEditMask) OnGetEditMask(this, ACol, ARow, v);
    return v;
  }
  std::string GetEditText(int ACol, int ARow) override {
    std::string v;
    if (OnGetEditText) OnGetEditText(this, ACol, ARow, v);
    return v;
  }
  void SetEditText(int ACol, int ARow, const std::string& Value) override {
    if (OnSetEditText) OnSetEditText(this, ACol, ARow, Value);
  }
  void ColumnMoved(int FromIndex, int ToIndex) override {
    if (OnColumnMoved) OnColumnMoved(this, FromIndex, ToIndex);
  }
  void RowMoved(int FromIndex, int ToIndex) override {
    if (OnRowMoved) OnRowMoved(this, FromIndex, ToIndex);
  }
  // The base's TopLeftChanged runs first, and only then the handler.
  void TopLeftChanged() override {
    Base::TopLeftChanged();
    if (OnTopLeftChanged) OnTopLeftChanged(this);
  }
};

// Published always returns the class-wide table from ClassPublished, so every TDrawGrid reports
// the same published properties.
class TDrawGrid : public TDrawGridEvents<TCustomGrid> {
 public:
  explicit TDrawGrid(TComponent* AOwner);

  static const TPropTable& ClassPublished();
  const TPropTable& Published() const override { return ClassPublished(); }
};

}  // namespace vcl
