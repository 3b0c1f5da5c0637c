#include "tools/charts/net_chart_layout.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "tools/charts/net_chart_flat_map.h"

namespace KWPrjStruct {
namespace {

// Columns: one right of the parent and of every visible predecessor. The
// stack holds the nodes whose column is being worked out; a frame's index
// is -1 until its parent is placed, then the next predecessor to look at.
struct TLeftFrame {
  TVXPrjObject* node;
  int next;
  int m;
};
void SumFrontTaskLeft(TVXPrjObject* start, std::vector<TLeftFrame>& stack) {
  stack.assign(1, {start, -1, 0});
  while (!stack.empty()) {
    TLeftFrame& f = stack.back();
    TVXPrjObject* n = f.node;
    if (f.next == -1) {
      n->ChartLeft = kNCInProgress;
      TVXPrjObject* parent = n->Parent();
      if (parent && parent->ChartLeft == kNCUnplaced) {
        stack.push_back({parent, -1, 0});
        continue;
      }
      // A parent still in progress (a link from inside a foreign project
      // to the project node itself) counts as the project's column.
      f.m = parent ? std::max(parent->ChartLeft, -1) : -1;
      f.next = 0;
    }
    bool descended = false;
    for (const int count = n->GetFrontTaskCount(); f.next < count; ++f.next) {
      TVXPrjObject* p = n->GetFrontTask(f.next)->FrontTask;
      if (!p || p->VisibleIndex < 0) continue;
      if (p->ChartLeft == kNCUnplaced) {
        stack.push_back({p, -1, 0});
        descended = true;
        break;
      }
      f.m = std::max(f.m, p->ChartLeft);
    }
    if (descended) continue;
    n->ChartLeft = f.m + 1;
    stack.pop_back();
  }
}

// Rows of the outline's nodes by (parent, column), to answer "is row r of
// this node's column taken by a sibling" without scanning the outline.
struct TRowKey {
  const TVXPrjObject* parent;
  int col;
  int row;
  bool operator==(const TRowKey&) const = default;
};
// Sixteen neighbouring columns of a (parent, row) share a run of slots:
// placement walks chains column by column, and a run keeps those probes
// within a few cache lines instead of one miss each at 100k nodes.
struct TRowKeyHash {
  std::size_t operator()(const TRowKey& k) const {
    const auto col = static_cast<std::uint32_t>(k.col);
    return NCMixHash(reinterpret_cast<std::uintptr_t>(k.parent) ^
                     static_cast<std::uint64_t>(col >> 4) * 0x9E3779B97F4A7C15ull ^
                     static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.row)) * 0xC2B2AE3D27D4EB4Full)
               << 4 |
           (col & 15u);
  }
};
using TRowCounts = TNCFlatMap<TRowKey, int, TRowKeyHash>;

// A parent and one column of its children.
struct TParentColumn {
  const TVXPrjObject* parent;
  int col;
  bool operator==(const TParentColumn&) const = default;
};
// Sixteen neighbouring columns of a parent share a run of slots, as in the
// row index: a chain's nodes come one column apart, and a random slot each
// costs a cache miss each at 100k columns.
struct TParentColumnHash {
  std::size_t operator()(const TParentColumn& k) const {
    const auto col = static_cast<std::uint32_t>(k.col);
    return NCMixHash(reinterpret_cast<std::uintptr_t>(k.parent) ^
                     static_cast<std::uint64_t>(col >> 4) * 0x9E3779B97F4A7C15ull)
               << 4 |
           (col & 15u);
  }
};

// Rows [lo, hi) of a (parent, column), all known taken: where the last
// search for a free row there went up through. Many nodes placed one after
// another into one column (the successors of a hub) each search from the
// same row; without it every one would step again over all rows the
// earlier ones took.
struct TTakenRun {
  int lo = 0, hi = 0;
};
using TTakenRuns = TNCFlatMap<TParentColumn, TTakenRun, TParentColumnHash>;

class TRowIndex {
 public:
  TRowIndex(TRowCounts& counts, TTakenRuns& runs, std::size_t nodes) : Counts(counts), Runs(runs) {
    Counts.Clear();
    Counts.Reserve(nodes);
    Runs.Clear();
  }
  bool Taken(const TVXPrjObject* n, int row) const { return Taken(n->Parent(), n->ChartLeft, row); }
  // The first row from `row` on that no node of n's parent and column
  // takes.
  int FirstFree(const TVXPrjObject* n, int row) {
    const TVXPrjObject* parent = n->Parent();
    const int col = n->ChartLeft;
    if (!Taken(parent, col, row)) return row;
    TTakenRun& run = Runs[TParentColumn{parent, col}];
    const bool within = run.lo <= row && row <= run.hi;
    int r = within ? std::max(row, run.hi) : row;
    while (Taken(parent, col, r)) ++r;
    run = {within ? run.lo : row, r};
    return r;
  }
  // Moves n to row (n is an outline node; its old row leaves the index).
  void SetTop(TVXPrjObject* n, int row) {
    if (row == n->ChartTop) return;
    if (n->VisibleIndex >= 0) {
      if (n->ChartTop >= 0 && --Counts[TRowKey{n->Parent(), n->ChartLeft, n->ChartTop}] == 0) Freed(n);
      if (row >= 0) ++Counts[TRowKey{n->Parent(), n->ChartLeft, row}];
    }
    n->ChartTop = row;
  }

 private:
  bool Taken(const TVXPrjObject* parent, int col, int row) const {
    const int* count = Counts.Find(TRowKey{parent, col, row});
    return count && *count > 0;
  }
  // n's row has no node left: a known run over it ends below it.
  void Freed(const TVXPrjObject* n) {
    TTakenRun* run = Runs.Find(TParentColumn{n->Parent(), n->ChartLeft});
    if (run && run->lo <= n->ChartTop && n->ChartTop < run->hi) run->hi = n->ChartTop;
  }

  TRowCounts& Counts;
  TTakenRuns& Runs;
};

// Rows: the first row, from the parent's, that no sibling of the same
// column holds, tried at each same-parent predecessor's row in turn. A node
// with a row (>= 0) keeps it; one in progress is left out.
struct TTopFrame {
  TVXPrjObject* node;
  int next;
  int r;
};
void SumFrontTaskTop(TVXPrjObject* start, TRowIndex& rows, std::vector<TTopFrame>& stack) {
  if (start->ChartTop >= 0) return;
  auto open = [&rows](TVXPrjObject* n) {
    rows.SetTop(n, kNCInProgress);
    TVXPrjObject* parent = n->Parent();
    return TTopFrame{n, 0, parent ? parent->ChartTop : 0};
  };
  stack.assign(1, open(start));
  while (!stack.empty()) {
    TTopFrame& f = stack.back();
    TVXPrjObject* n = f.node;
    bool descended = false, found = false;
    for (const int count = n->GetFrontTaskCount(); f.next < count; ++f.next) {
      TVXPrjObject* p = n->GetFrontTask(f.next)->FrontTask;
      if (!p) continue;
      if (p->ChartTop == kNCUnplaced && p->Parent() == n->Parent()) {
        stack.push_back(open(p));
        descended = true;
        break;
      }
      f.r = std::max(f.r, p->ChartTop);
      if (!rows.Taken(n, f.r)) {
        found = true;
        break;
      }
    }
    if (descended) continue;
    if (!found) f.r = rows.FirstFree(n, f.r);
    rows.SetTop(n, f.r);
    stack.pop_back();
  }
}

// GetChildMaxTop of nodes whose subtree is final, each worked out once.
using TChildMaxTopMemo = TNCFlatMap<TVXPrjObject*, int, TNCPointerHash>;
using TChildMaxTopStack = std::vector<std::pair<TVXPrjObject*, int>>;
class TChildMaxTop {
 public:
  TChildMaxTop(TChildMaxTopMemo& memo, TChildMaxTopStack& stack) : Memo(memo), Stack(stack) { Memo.Clear(); }
  int Of(TVXPrjObject* n) {
    if (const int* known = Memo.Find(n)) return *known;
    // Post-order over the expanded subtree with an explicit stack.
    std::vector<std::pair<TVXPrjObject*, int>>& stack = Stack;
    stack.assign(1, {n, 0});
    while (!stack.empty()) {
      auto& [node, child] = stack.back();
      if (!node->Expanded || child == node->ChildCount()) {
        int value = node->ChartTop;
        if (node->Expanded)
          for (int i = 0; i < node->ChildCount(); ++i) value = std::max(value, Memo[node->GetChild(i)]);
        Memo[node] = value;
        stack.pop_back();
        continue;
      }
      TVXPrjObject* c = node->GetChild(child++);
      if (!Memo.Contains(c)) stack.push_back({c, 0});
    }
    return Memo[n];
  }

 private:
  TChildMaxTopMemo& Memo;
  TChildMaxTopStack& Stack;
};

// What the earlier siblings of a parent ask of the next one. Siblings come
// in child order in the outline, and an earlier sibling's subtree is final
// once a later sibling is reached, so each is folded in once, late.
struct TSiblingBounds {
  TVXPrjObject* pending = nullptr;   // the last sibling seen, not yet folded in
  int groupBelow = -1;               // below every earlier non-task with what it shows
  int taskBelow = -1;                // below every earlier task
};
}  // namespace

struct TNCPlaceBuffers::TParts {
  std::vector<TLeftFrame> leftStack;
  std::vector<TTopFrame> topStack;
  TRowCounts rowCounts;
  TTakenRuns takenRuns;
  TChildMaxTopMemo childMaxTop;
  TChildMaxTopStack childMaxTopStack;
  TNCFlatMap<TVXPrjObject*, TSiblingBounds, TNCPointerHash> siblings;
  TNCFlatMap<TParentColumn, int, TParentColumnHash> taskBelowInColumn;
};

TNCPlaceBuffers::TNCPlaceBuffers() : Parts(std::make_unique<TParts>()) {}
TNCPlaceBuffers::~TNCPlaceBuffers() = default;

int NCGetChildMaxTop(TVXPrjObject* node) {
  TChildMaxTopMemo memo;
  TChildMaxTopStack stack;
  return TChildMaxTop(memo, stack).Of(node);
}

void NCAlignTaskPosition(TVXProject& project, TNCPlaceBuffers* buffers) {
  std::unique_ptr<TNCPlaceBuffers> own = buffers ? nullptr : std::make_unique<TNCPlaceBuffers>();
  TNCPlaceBuffers::TParts& b = *(buffers ? buffers : own.get())->Parts;
  TObjectIterator& all = project.ObjectIterator;
  for (int i = 0, count = all.Count(); i < count; ++i) {
    TVXPrjObject* n = all[i];
    n->ChartLeft = kNCUnplaced;
    n->ChartTop = kNCUnplaced;
  }
  project.ChartLeft = -1;
  project.ChartTop = 0;

  const std::vector<TVXPrjObject*>& outline = project.ExpandFoldIterator.Nodes();
  const int count = static_cast<int>(outline.size());
  for (TVXPrjObject* n : outline) SumFrontTaskLeft(n, b.leftStack);

  TRowIndex rows(b.rowCounts, b.takenRuns, static_cast<std::size_t>(count));
  TChildMaxTop childMaxTop(b.childMaxTop, b.childMaxTopStack);
  b.siblings.Clear();
  b.taskBelowInColumn.Clear();
  b.taskBelowInColumn.Reserve(static_cast<std::size_t>(count));
  for (TVXPrjObject* n : outline) {
    SumFrontTaskTop(n, rows, b.topStack);

    TSiblingBounds& bounds = b.siblings[n->Parent()];
    if (TVXPrjObject* s = bounds.pending) {
      if (s->GetType() != ttTask) {
        bounds.groupBelow = std::max(bounds.groupBelow, childMaxTop.Of(s) + 1);
      } else {
        bounds.taskBelow = std::max(bounds.taskBelow, s->ChartTop + 1);
        int& col = b.taskBelowInColumn.Emplace({s->Parent(), s->ChartLeft}, -1);
        col = std::max(col, s->ChartTop + 1);
      }
    }
    bounds.pending = n;
    int r = std::max(n->ChartTop, bounds.groupBelow);
    if (n->GetType() != ttTask) {
      r = std::max(r, bounds.taskBelow);
    } else if (const int* below = b.taskBelowInColumn.Find({n->Parent(), n->ChartLeft})) {
      r = std::max(r, *below);
    }
    rows.SetTop(n, r);
  }
}

TNCStyle NCObjectStyle(const TVXPrjObject& node, const char** problem) {
  const bool foreign = node.IsForeign();
  auto pick = [foreign](TNCStyle plain, TNCStyle other) { return foreign ? other : plain; };
  auto warn = [problem](const char* text) {
    if (problem) *problem = text;
    return TNCStyle::Warning;
  };
  const bool critical = node.Critical;
  switch (static_cast<int>(node.GetType())) {
    case ttTask:
      if (node.MileStone) return pick(TNCStyle::Marker, TNCStyle::ForeignMarker);
      switch (static_cast<int>(node.TaskStatus)) {
        case tsNotStarted:
          return critical ? pick(TNCStyle::CriticalNotStart, TNCStyle::CriticalForeignNotStart)
                          : pick(TNCStyle::NotStart, TNCStyle::ForeignNotStart);
        case tsStarted:
        case tsStopped:
          return critical ? pick(TNCStyle::CriticalStarted, TNCStyle::CriticalForeignStarted)
                          : pick(TNCStyle::Started, TNCStyle::ForeignStarted);
        case tsFinished:
          return critical ? pick(TNCStyle::CriticalOvered, TNCStyle::CriticalForeignOvered)
                          : pick(TNCStyle::Overed, TNCStyle::ForeignOvered);
        default:
          return warn("任务状态错误");
      }
    case ttAbstractTask:
      return pick(TNCStyle::Abstract, TNCStyle::ForeignAbstract);
    case ttForeignProject:
      return TNCStyle::ForeignProject;
    case ttProject:
      return warn("任务类型错误");
    default:
      return warn("任务类型未定义");
  }
}

int NCMaxLeft(TVXProject& project) {
  int m = 0;
  TExpandFoldIterator& outline = project.ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) m = std::max(m, outline[i]->ChartLeft);
  return m;
}

int NCMaxTop(TVXProject& project) {
  int m = 0;
  TExpandFoldIterator& outline = project.ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) m = std::max(m, outline[i]->ChartTop);
  return m;
}

TRect NCTaskClientRect(const TNCMetrics& m, int col, int row) {
  TRect r;
  r.Left = m.CellWidth() * col + m.ColDistance / 2;
  r.Top = m.CellHeight() * row + m.RowDistance / 2;
  r.Right = r.Left + m.TaskWidth;
  r.Bottom = r.Top + m.TaskHeight;
  return r;
}

tagPOINT NCTaskLinkFirstPoint(const TNCMetrics& m, const TVXTaskLink* link) {
  const TVXPrjObject* p = link->FrontTask;
  return p ? NCLinkStartAt(m, p->ChartLeft, p->ChartTop) : tagPOINT{};
}

tagPOINT NCTaskLinkLastPoint(const TNCMetrics& m, const TVXTaskLink* link) {
  const TVXPrjObject* s = link->Task;
  return s ? NCLinkEndAt(m, s->ChartLeft, s->ChartTop) : tagPOINT{};
}

TRect NCPointAtRect(const TNCMetrics& m, int x, int y) {
  TRect r;
  r.Left = x + m.ColDistance / 2 - x % m.CellWidth();
  r.Top = y + m.RowDistance / 2 - y % m.CellHeight();
  r.Right = r.Left + m.TaskWidth;
  r.Bottom = r.Top + m.TaskHeight;
  return r;
}

TNCCell NCPointAtTaskPosition(const TNCMetrics& m, int x, int y) {
  return {x / m.CellWidth(), y / m.CellHeight()};
}

TVXPrjObject* NCHaveTaskAtPosition(TVXProject& project, int col, int row) {
  TExpandFoldIterator& outline = project.ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i)
    if (outline[i]->ChartLeft == col && outline[i]->ChartTop == row) return outline[i];
  return nullptr;
}

TVXPrjObject* NCHaveTaskAtPoint(TVXProject& project, const TNCMetrics& m, int x, int y) {
  TExpandFoldIterator& outline = project.ExpandFoldIterator;
  for (int i = 0; i < outline.Count(); ++i) {
    TVXPrjObject* n = outline[i];
    const int c = n->ChartLeft, r = n->ChartTop;
    if (m.CellWidth() * c + m.ColDistance / 2 <= x && x <= m.CellWidth() * (c + 1) - m.ColDistance / 2 &&
        m.CellHeight() * r + m.RowDistance / 2 <= y && y <= m.CellHeight() * (r + 1) - m.RowDistance / 2)
      return n;
  }
  return nullptr;
}

}  // namespace KWPrjStruct
