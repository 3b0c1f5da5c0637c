#include "tools/charts/net_chart_layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "tools/charts/net_chart_flat_map.h"

namespace KWPrjStruct {
namespace {

// What the table reads of an outline node lies at the end of a chain of
// pointers no hardware prefetch follows: the node's head and type, its
// outline index and parent, its predecessor list, the list's array and the
// links. A plan of 100k nodes spreads these over well above 100 MB, so
// every layout meets them outside the cache. The copy fetches each stage
// of the chain some nodes ahead, nearer as the chain goes on, each stage
// reading only what an earlier one brought in; the type, asked once the
// head is in, serves the copy too. The stages are always inlined: out of
// line, a function that only prefetches may be taken for one without
// effect and its calls dropped.
class TNodeFetch {
 public:
  // What the list stage learnt of a node: its type, and the node as a task
  // (foreign projects among them: the nodes with predecessor lists) or
  // null.
  struct TSeen {
    TTaskType type;
    const TVXTask* task;
  };

  // The stages of the first nodes, before the copy starts.
  explicit TNodeFetch(const std::vector<TVXPrjObject*>& nodes)
      : Nodes(nodes.data()), N(static_cast<int>(nodes.size())) {
    for (int v = 0; v < N && v < kNodesAhead; ++v) Node(Nodes[v]);
    for (int v = 0; v < N && v < kListsAhead; ++v) List(v);
    for (int v = 0; v < N && v < kArraysAhead; ++v) Array(Seen(v).task);
    for (int v = 0; v < N && v < kLinksAhead; ++v) Links(Seen(v).task);
  }
  // The stages running ahead of the copy at node v.
  [[gnu::always_inline]] void Ahead(int v) {
    if (v + kNodesAhead < N) [[likely]] {
      Node(Nodes[v + kNodesAhead]);
      List(v + kListsAhead);
      Array(Seen(v + kArraysAhead).task);
      Links(Seen(v + kLinksAhead).task);
      return;
    }
    if (v + kListsAhead < N) List(v + kListsAhead);
    if (v + kArraysAhead < N) Array(Seen(v + kArraysAhead).task);
    if (v + kLinksAhead < N) Links(Seen(v + kLinksAhead).task);
  }
  const TSeen& Seen(int v) const { return Ring[static_cast<std::size_t>(v) % kRing]; }

 private:
  // How many nodes ahead of the copy each stage runs.
  static constexpr int kNodesAhead = 32, kListsAhead = 24, kArraysAhead = 16, kLinksAhead = 8;
  // A node's first links (its array's first line).
  static constexpr int kFetchedLinks = 4;

  // The head and the line of the outline index and parent; the node's
  // fields lie where the model puts them, so each is fetched where it lies.
  [[gnu::always_inline]] static void Node(const TVXPrjObject* node) {
    __builtin_prefetch(node);
    __builtin_prefetch(&node->VisibleIndex);
  }
  [[gnu::always_inline]] void List(int v) {
    TVXPrjObject* node = Nodes[v];
    const TTaskType type = node->GetType();
    const bool hasList = type == ttTask || type == ttForeignProject;
    const TVXTask* task = hasList ? static_cast<const TVXTask*>(node) : nullptr;
    Ring[static_cast<std::size_t>(v) % kRing] = {type, task};
    // The list's head shares the line of the outline index (fetched by
    // the node stage); the late links' head, only counted for the router
    // (TNCPlacedOutline), lies in the next.
    if (task) __builtin_prefetch(&task->LateLinks);
  }
  [[gnu::always_inline]] static void Array(const TVXTask* task) {
    // An empty list's array may be null: a prefetch never faults.
    if (task) __builtin_prefetch(task->FrontLinks.begin());
  }
  [[gnu::always_inline]] static void Links(const TVXTask* task) {
    if (!task) return;
    TVXTaskLink* const* links = task->FrontLinks.begin();
    for (int i = 0, count = std::min(task->FrontLinks.Count(), kFetchedLinks); i < count; ++i)
      __builtin_prefetch(&links[i]->FrontTask);
  }

  // The nodes between the list stage and the copy, by position modulo the
  // ring's size.
  static constexpr std::size_t kRing = 32;
  static_assert(kRing > static_cast<std::size_t>(kListsAhead));
  TVXPrjObject* const* Nodes;
  int N;
  std::array<TSeen, kRing> Ring{};
};

// What placement reads of the nodes, copied once per layout into one dense
// table: the outline's nodes under their outline position, then any other
// node a pass reaches (the project, hidden predecessors, a parent outside
// the outline), each with its column, row, parent and predecessors. The
// passes walk ids in this table instead of model objects: a reversed
// chain's walk comes back to every node after visiting the whole chain,
// and at 100k nodes the objects have long left the cache by then, while a
// record of the table has not.
class TNodeTable {
 public:
  struct TRec {
    int left, top;
    int parent;       // id, -1 without a parent
    int first, last;  // predecessors: Preds[first, last)
    bool visible;     // listed in an outline (VisibleIndex >= 0)
    bool task;
    bool linked;  // first / last filled in
    int column;   // number in the row index, -1 until asked for
  };

  // The outline's nodes, unplaced, and the root above them (the parent of
  // most, asked for once per node). Nodes outside the outline come with
  // their columns and rows as they stand.
  void Reset(const std::vector<TVXPrjObject*>& outline, TVXPrjObject* root) {
    OutlineCount = static_cast<int>(outline.size());
    Outline = outline.data();
    Cells.resize(outline.size());
    Moved.clear();
    for (bool strays = false;; strays = true) {
      Recs.resize(outline.size());
      OtherObjs.clear();
      Preds.clear();
      Others.Clear();
      // A node's outline position is its VisibleIndex; one listed
      // elsewhere is known by its place in the list, the one id it has.
      if (strays)
        for (int id = 0; id < OutlineCount; ++id)
          if (Outline[id]->VisibleIndex != id) Others.Emplace(Outline[id], id);
      Root = root;
      RootId = -1;
      RootId = IdOf(root);
      // The root's column as the copy folds it in (nothing moves it
      // during the copy); only a root outside the outline is taken so.
      RootLeft = RootId >= OutlineCount ? Recs[static_cast<std::size_t>(RootId)].left : kNCUnplaced;
      bool found = false;
      InOrder = 0;
      // Kept here, not in the members, while the copy runs: the table's
      // ints it writes might, for all the compiler knows, be those.
      int most = 0;
      std::int64_t late = 0;
      TNodeFetch fetch(outline);
      // The copy in two loops: while it works out columns, and after (a
      // plan that needs the column pass from its first node on pays
      // nothing for the first loop).
      auto copy = [&](int id, auto inOrder) {
        fetch.Ahead(id);
        TVXPrjObject* n = Outline[id];
        found = found || n->VisibleIndex != id;
        return Copy<decltype(inOrder)::value>(id, n, fetch.Seen(id), most, late);
      };
      int id = 0;
      while (id < OutlineCount && copy(id, std::true_type{})) InOrder = ++id;
      for (++id; id < OutlineCount; ++id) copy(id, std::false_type{});
      MostLinks = most;
      LateLinks = late;
      Strays = found;
      if (!found || strays) return;
    }
  }

  // The node's id, a new one for a node met for the first time; -1 for
  // null.
  int IdOf(TVXPrjObject* n) {
    if (!n) return -1;
    const int vi = n->VisibleIndex;
    if (vi >= 0 && vi < OutlineCount && Outline[vi] == n) return vi;
    if (n == Root && RootId >= 0) return RootId;
    return OtherId(n);
  }

  // Fills in the predecessors of a node met outside the outline, when a
  // pass first looks at them.
  void Link(int id) {
    if (Recs[static_cast<std::size_t>(id)].linked) return;
    TVXPrjObject* n = Obj(id);
    const int first = static_cast<int>(Preds.size());
    for (int i = 0, count = n->GetFrontTaskCount(); i < count; ++i)
      if (TVXPrjObject* p = n->GetFrontTask(i)->FrontTask) {
        const int pid = IdOf(p);
        Preds.push_back(pid);
      }
    Linked(id, first);
  }

  // The outline's first nodes whose columns the copy has worked out: the
  // column pass starts after them.
  int InOrderCount() const { return InOrder; }

  TRec& operator[](int id) { return Recs[static_cast<std::size_t>(id)]; }
  TNCPlacedOutline Placed() const { return {Cells, MostLinks, LateLinks}; }
  int Pred(int k) const { return Preds[static_cast<std::size_t>(k)]; }
  TVXPrjObject* Obj(int id) const {
    return id < OutlineCount ? Outline[id] : OtherObjs[static_cast<std::size_t>(id - OutlineCount)];
  }
  int Count() const { return static_cast<int>(Recs.size()); }

  // Outline node id's cell is final (nothing moves a node after its own
  // turn in the row pass): folded into extent, the largest of the
  // outline's, and the node noted for Store where its cell is not the one
  // the copy found. Laid out again after an edit (or none), a large plan
  // keeps most of its cells, and a node written is a miss on its line,
  // which then goes back to memory dirty; noted here, while its record is
  // at hand, the others cost Store no pass at all. Where an outline node
  // is not at its outline index (a node listed twice among them) every
  // node is written, so that a later listing wins as it always has.
  void Settle(int id, TNCCell& extent) {
    const auto at = static_cast<std::size_t>(id);
    const TNCCell now{Recs[at].left, Recs[at].top};
    extent.Col = std::max(extent.Col, now.Col);
    extent.Row = std::max(extent.Row, now.Row);
    // Cells compared whole, as one number each.
    const bool kept = std::bit_cast<std::uint64_t>(Cells[at]) == std::bit_cast<std::uint64_t>(now);
    if (Strays || !kept) Moved.push_back(id);
  }

  // Columns and rows back into the nodes that moved (see Settle) and
  // into Cells, and into the nodes outside the outline.
  void Store() {
    // Held here: the nodes' ints written below might, for all the compiler
    // knows, be the table's.
    const TRec* recs = Recs.data();
    TVXPrjObject* const* objs = Outline;
    TNCCell* cells = Cells.data();
    const int* moved = Moved.data();
    const std::size_t count = Moved.size();
    for (std::size_t k = 0; k < count; ++k) {
      // The nodes' column and row share a line, fetched for writing some
      // nodes ahead (the line has left the cache since the copy).
      if (k + kStoreAhead < count) __builtin_prefetch(&objs[moved[k + kStoreAhead]]->ChartLeft, 1);
      const auto id = static_cast<std::size_t>(moved[k]);
      const TRec& r = recs[id];
      objs[id]->ChartLeft = r.left;
      objs[id]->ChartTop = r.top;
      cells[id] = {r.left, r.top};
    }
    const auto outline = static_cast<std::size_t>(OutlineCount);
    for (std::size_t k = 0; k < OtherObjs.size(); ++k) {
      const TRec& r = recs[outline + k];
      OtherObjs[k]->ChartLeft = r.left;
      OtherObjs[k]->ChartTop = r.top;
    }
  }

 private:
  // A node outside the outline: the same id each time it is asked for in a
  // layout.
  [[gnu::noinline]] int OtherId(TVXPrjObject* n) {
    if (const int* known = Others.Find(n)) return *known;
    const int id = static_cast<int>(Recs.size());
    Others.Emplace(n, id);
    OtherObjs.push_back(n);
    Recs.push_back(Describe(n, n->GetType(), n->ChartLeft, n->ChartTop));
    // Up the tree to the project: a few levels.
    const int parent = IdOf(n->Parent());
    Recs[static_cast<std::size_t>(id)].parent = parent;
    return id;
  }

  // Copies node id, n in the outline; with kInOrder, gives it its column
  // where it can (see FoldInOrder) and answers whether it did. Counts its
  // links into most and late (see TNCPlacedOutline).
  template <bool kInOrder>
  [[gnu::always_inline]] bool Copy(int id, TVXPrjObject* n, const TNodeFetch::TSeen& seen, int& most,
                                   std::int64_t& late) {
    // The table's starts unplaced; the node's cell, on the line of its
    // outline index, is kept for Settle, which leaves a node alone that
    // keeps it.
    TRec r = Describe(n, seen.type, kNCUnplaced, kNCUnplaced);
    Cells[static_cast<std::size_t>(id)] = {n->ChartLeft, n->ChartTop};
    // m: the largest column left of the node.
    int m = -1;
    bool inOrder;
    // Most nodes hang from the root: its id and column are at hand.
    if (TVXPrjObject* parent = n->Parent(); parent == Root && RootLeft != kNCUnplaced) {
      r.parent = RootId;
      inOrder = kInOrder;
      m = std::max(m, RootLeft);
    } else {
      r.parent = IdOf(parent);
      inOrder = kInOrder && (r.parent < 0 || FoldInOrder(r.parent, id, m, false));
    }
    // A task's predecessors straight from its list (what its calls
    // answer), a node of another type has none.
    r.first = static_cast<int>(Preds.size());
    if (seen.task)
      for (const TVXTaskLink* link : seen.task->FrontLinks)
        if (TVXPrjObject* p = link->FrontTask) {
          const int pid = IdOf(p);
          Preds.push_back(pid);
          // A link to itself meets the node in progress: left out.
          if (kInOrder && inOrder && pid != id) inOrder = FoldInOrder(pid, id, m, true);
        }
    r.last = static_cast<int>(Preds.size());
    r.linked = true;
    if (inOrder) r.left = m + 1;
    Recs[static_cast<std::size_t>(id)] = r;
    if (seen.task) {
      const int lateLinks = seen.task->LateLinks.Count();
      late += lateLinks;
      most = std::max({most, lateLinks, seen.task->FrontLinks.Count()});
    }
    return inOrder;
  }

  // The outline's nodes get their columns in the copy while each one's
  // parent and shown predecessors come before it in the outline and have
  // theirs: in a plan listed in link order, most nodes. While every
  // earlier node got its column so, nothing after the node has one yet,
  // and the column pass would give it the same one on its turn, from the
  // same records, here still in the cache. Folds the column of o (the
  // parent or a predecessor of node id) into m, a hidden predecessor
  // left out; false where the column pass has to decide (o further down
  // the outline, or unplaced), which then takes over from id on.
  bool FoldInOrder(int o, int id, int& m, bool predecessor) const {
    if (o >= id && o < OutlineCount) return false;
    const TRec& r = Recs[static_cast<std::size_t>(o)];
    if (predecessor && !r.visible) return true;
    const int left = r.left;
    if (left == kNCUnplaced) return false;
    m = std::max(m, left);
    return true;
  }

  static constexpr std::size_t kStoreAhead = 64;  // nodes: the write-back does little for each

  // The node's predecessors are Preds[first, end).
  void Linked(int id, int first) {
    TRec& r = Recs[static_cast<std::size_t>(id)];
    r.first = first;
    r.last = static_cast<int>(Preds.size());
    r.linked = true;
  }

  static TRec Describe(const TVXPrjObject* n, TTaskType type, int left, int top) {
    return {left, top, -1, 0, 0, n->VisibleIndex >= 0, type == ttTask, false, -1};
  }

  int OutlineCount = 0;
  int InOrder = 0;
  bool Strays = false;  // an outline node not at its outline index
  TVXPrjObject* Root = nullptr;
  int RootId = -1;
  int RootLeft = kNCUnplaced;  // kNCUnplaced: the root is looked up as any node
  // The nodes by id: the outline's (the list placement was given, not
  // copied), then the others.
  TVXPrjObject* const* Outline = nullptr;
  std::vector<TVXPrjObject*> OtherObjs;
  std::vector<TRec> Recs;
  std::vector<int> Preds;
  TNCFlatMap<const TVXPrjObject*, int, TNCPointerHash> Others;
  // What routing asks of the outline (TNCPlacedOutline).
  std::vector<TNCCell> Cells;
  std::vector<int> Moved;  // outline nodes whose cells Store writes
  int MostLinks = 0;
  std::int64_t LateLinks = 0;
};

// Columns: one right of the parent and of every visible predecessor. The
// stack holds the nodes whose column is being worked out; a frame's index
// is -1 until its parent is placed, then the next predecessor to look at.
struct TLeftFrame {
  int node;
  int next;
  int m;
};
// A node an earlier walk placed gets its column again (a walk that met a
// node in progress left that one out, which has a column now), unless no
// walk has met one yet (backLinks false): then every column given so far
// was made from final columns and stands.
void SumFrontTaskLeft(TNodeTable& t, int start, std::vector<TLeftFrame>& stack, bool& backLinks) {
  if (!backLinks && t[start].left >= 0) return;
  // Most nodes find their parent and shown predecessors placed: their
  // column needs no stack. Otherwise the walk below starts over.
  t[start].left = kNCInProgress;
  const int parent = t[start].parent;
  if (parent < 0 || t[parent].left != kNCUnplaced) {
    int m = parent >= 0 ? std::max(t[parent].left, -1) : -1;
    backLinks = backLinks || (parent >= 0 && t[parent].left == kNCInProgress);
    int k = t[start].first;
    for (const int last = t[start].last; k < last; ++k) {
      const int p = t.Pred(k);
      if (!t[p].visible) continue;
      if (t[p].left == kNCUnplaced) break;
      backLinks = backLinks || t[p].left == kNCInProgress;
      m = std::max(m, t[p].left);
    }
    if (k == t[start].last) {
      t[start].left = m + 1;
      return;
    }
  }
  stack.assign(1, {start, -1, 0});
  while (!stack.empty()) {
    TLeftFrame& f = stack.back();
    const int n = f.node;
    if (f.next == -1) {
      t[n].left = kNCInProgress;
      const int parent = t[n].parent;
      if (parent >= 0 && t[parent].left == kNCUnplaced) {
        t.Link(parent);
        stack.push_back({parent, -1, 0});
        continue;
      }
      // A parent still in progress (a link from inside a foreign project
      // to the project node itself) counts as the project's column.
      f.m = parent >= 0 ? std::max(t[parent].left, -1) : -1;
      backLinks = backLinks || (parent >= 0 && t[parent].left == kNCInProgress);
      f.next = t[n].first;
    }
    bool descended = false;
    for (const int last = t[n].last; f.next < last; ++f.next) {
      const int p = t.Pred(f.next);
      if (!t[p].visible) continue;
      if (t[p].left == kNCUnplaced) {
        t.Link(p);
        stack.push_back({p, -1, 0});
        descended = true;
        break;
      }
      backLinks = backLinks || t[p].left == kNCInProgress;
      f.m = std::max(f.m, t[p].left);
    }
    if (descended) continue;
    t[n].left = f.m + 1;
    stack.pop_back();
  }
}

// The columns the column pass would give, worked out from the outline's
// end back to `from` for every node whose parent and shown predecessors
// have theirs by then (each from those alone, so it is the one the pass
// gives: such a node's walk meets no node in progress and changes
// nothing else). A plan listed against its links (a chain whose
// predecessors come after it) gets all its columns so, in one sweep,
// instead of one walk down the whole chain and back. A node left out
// (a predecessor unplaced, in a cycle or ahead of it) is left to the
// pass, which then finds the others placed. A node outside the outline
// found in progress (left so in the model) is left to the pass too: the
// pass takes note of meeting it.
//
// Answers the first node left out (count without one): the pass, which
// would find every node before it placed and no walk made, starts there
// (a chain against its links then needs no second look at its nodes).
[[gnu::noinline]] int FoldAgainstOrder(TNodeTable& t, int from, int count) {
  auto known = [](int left) { return left != kNCUnplaced && left != kNCInProgress; };
  int firstLeftOut = count;
  for (int n = count - 1; n >= from; --n) {
    TNodeTable::TRec& r = t[n];
    int m = -1;
    if (r.parent >= 0) {
      const int left = t[r.parent].left;
      if (!known(left)) {
        firstLeftOut = n;
        continue;
      }
      m = std::max(m, left);
    }
    bool placed = true;
    for (int k = r.first; k < r.last; ++k) {
      const TNodeTable::TRec& p = t[t.Pred(k)];
      if (!p.visible) continue;
      if (!known(p.left)) {
        placed = false;
        break;
      }
      m = std::max(m, p.left);
    }
    if (placed)
      r.left = m + 1;
    else
      firstLeftOut = n;
  }
  return firstLeftOut;
}

// Rows [lo, hi) of a column, all known taken: where the last search for a
// free row there went up through. Many nodes placed one after another into
// one column (the successors of a hub) each search from the same row;
// without it every one would step again over all rows the earlier ones
// took.
struct TTakenRun {
  int lo = 0, hi = 0;
};

// One column of one parent's children (columns are final once the rows
// are placed). A chain puts one node in each column, a hub sits alone in
// its own: most columns of a large plan never get a second row, so what
// only a column of several rows needs lives in its window (TWindow), and
// a chain's placement streams a record half the size.
struct TColumn {
  // Every row a node took here lies within [lo, hi]: a row outside is
  // free without a look into the counts.
  int lo = std::numeric_limits<int>::max();
  int hi = std::numeric_limits<int>::min();
  // While every node here took one row (lo == hi), how many hold it, kept
  // here and not in the counts; once a second row came (lo < hi), the
  // number of the column's window.
  int singleOrWindow = 0;
  int taskBelow = -1;  // below every earlier task of the parent here
};
static_assert(sizeof(TColumn) == 16);

// Rows of a column's window when it gets its second row, and at most per
// row taken in the column.
constexpr int kWindowFirst = 32;
constexpr int kWindowPerEntered = 16;

// Counts of a column that got a second row, rows [base, base + size) at
// windowCounts[offset...]: the rows its nodes take mostly lie close
// together above the first two it got, so most counts are an index away
// instead of a hash probe away.
//
// The column's rows in the map lie within [outLo, outHi]: a layer's first
// node often sits far below the others (row 0 against rows in the
// thousands), and a search among those others then needs no probe.
//
// A row entering past the window's end grows the window, doubling it until
// the row fits, while no row of the column lies in the map from that end
// on and the window stays within kWindowPerEntered rows per row taken: a
// column filled top-down in a large plan of short links spreads its rows
// over some two and a half times its nodes, and each row past the end
// would be a probe into a map of several megabytes, mostly a wait on
// memory. Windows are made as columns fill, so placement needs no pass
// counting each column's nodes first, and no window outgrows its
// column's rows by more than that factor.
struct TWindow {
  int offset;
  int size;
  int base;
  // Rows taken in the column so far, moves counted from its second row on
  // (before, the nodes then on its first row).
  int entered;
  int outLo = std::numeric_limits<int>::max();
  int outHi = std::numeric_limits<int>::min();
  // A column of one row needs none: a search there takes a step or two.
  TTakenRun run;
};

// The column last numbered at a grid column, and whose children it holds.
struct TColumnAt {
  int parent;
  int column;  // -1: none yet
};

// Nodes per (column number, row) outside the columns' windows, to answer
// "is row r of this node's column taken by a sibling" without scanning the
// outline. A tile of eight neighbouring rows by eight neighbouring columns
// shares a run of 64 slots, so a search stepping up a column keeps its
// probes within a few cache lines.
struct TRowHash {
  std::size_t operator()(std::uint64_t k) const {
    const auto c = static_cast<std::uint32_t>(k >> 32), row = static_cast<std::uint32_t>(k);
    return NCMixHash(static_cast<std::uint64_t>(c >> 3) << 32 | row >> 3) << 6 | (row & 7u) << 3 | (c & 7u);
  }
};
// Runs of neighbouring keys share runs of slots, so the table is kept
// sparse (a quarter full at most).
using TRowCounts = TNCFlatMap<std::uint64_t, int, TRowHash, 2>;

// What the row index keeps between layouts.
struct TRowBuffers {
  TRowCounts counts;
  // By grid column, the column numbered last there; columns of other
  // parents there, and of nodes placed at no grid column, by (parent,
  // grid column) in the map.
  std::vector<TColumnAt> at;
  TNCFlatMap<std::uint64_t, int, TNCU64Hash> ids;
  std::vector<TColumn> columns;
  std::vector<TWindow> windows;
  std::vector<int> windowCounts;  // this layout's windows: [0, windowsEnd)
  std::size_t windowsEnd = 0;
};

class TRowIndex {
 public:
  TRowIndex(TNodeTable& table, TRowBuffers& b, int outline) : T(table), B(b) { Clear(outline); }
  // Empties the index for a layout of that many outline nodes.
  void Clear(int outline) {
    B.counts.Clear();
    // Room for every node's row at once: a plan whose columns spread their
    // rows (layers) would otherwise grow the table step by step through
    // its first layout.
    B.counts.Reserve(static_cast<std::size_t>(outline));
    B.at.clear();
    B.ids.Clear();
    B.columns.clear();
    B.windows.clear();
    B.windowsEnd = 0;
  }
  // The number of n's column.
  int ColumnOf(int n) {
    TNodeTable::TRec& r = T[n];
    if (r.column >= 0) return r.column;
    // The column last numbered at the grid column, or the first there
    // (each node's own in a chain), without a call.
    if (static_cast<std::size_t>(r.left) < B.at.size()) {
      TColumnAt& here = B.at[static_cast<std::size_t>(r.left)];
      if (here.column >= 0 && here.parent == r.parent) return r.column = here.column;
      if (here.column < 0) {
        here = {r.parent, Add()};
        return r.column = here.column;
      }
    }
    return r.column = NumberColumn(r.parent, r.left);
  }
  TColumn& Column(int c) { return B.columns[static_cast<std::size_t>(c)]; }

  bool Taken(int n, int row) { return TakenIn(ColumnOf(n), row); }
  // The same in column c (n's), for a caller that asks for n's column
  // once for all it asks of it.
  bool TakenIn(int c, int row) {
    const TColumn& col = Column(c);
    if (row < col.lo || row > col.hi) return false;
    if (col.lo == col.hi) return col.singleOrWindow > 0;
    const TWindow& w = WindowOf(col);
    if (const int* in = InWindow(w, row)) return *in > 0;
    if (row < w.outLo || row > w.outHi) return false;
    const int* count = B.counts.Find(Key(c, row));
    return count && *count > 0;
  }
  // The first row from `row` on that no node of n's parent and column
  // takes; `taken` when the caller has just found `row` taken.
  int FirstFree(int n, int row, bool taken) { return FirstFreeIn(ColumnOf(n), row, taken); }
  int FirstFreeIn(int c, int row, bool taken) {
    if (!taken && !TakenIn(c, row)) return row;
    const TColumn& col = Column(c);
    if (col.lo >= col.hi) {
      while (TakenIn(c, row)) ++row;
      return row;
    }
    TTakenRun& run = WindowOf(col).run;
    const bool within = run.lo <= row && row <= run.hi;
    int r = within ? std::max(row, run.hi) : row;
    while (TakenIn(c, r)) ++r;
    run = {within ? run.lo : row, r};
    return r;
  }
  // Moves n to row (n is an outline node; its old row leaves the index).
  void SetTop(int n, int row) {
    const int top = T[n].top;
    if (T[n].visible && row != top && (top >= 0 || row >= 0))
      SetTopIn(n, ColumnOf(n), row);
    else
      T[n].top = row;
  }
  // The same for n shown, in its column c.
  void SetTopIn(int n, int c, int row) {
    const int top = T[n].top;
    if (row == top) return;
    if (top >= 0 || row >= 0) {
      TColumn& col = Column(c);
      // n's row has no node left: a known run over it ends below it.
      if (top >= 0 && Leave(c, col, top) == 0 && col.lo < col.hi) {
        TTakenRun& run = WindowOf(col).run;
        if (run.lo <= top && top < run.hi) run.hi = top;
      }
      if (row >= 0) Enter(c, col, row);
    }
    T[n].top = row;
  }

 private:
  // The column of the parent's children at grid column `left`, numbered
  // when first asked for. Most grid columns hold the children of one
  // parent (every one in a plan without summaries), so the column last
  // numbered at a grid column answers most asks without a hash probe; one
  // of another parent moves it into the map.
  [[gnu::noinline]] int NumberColumn(int parent, int left) {
    if (left < 0) return FindOrAdd(parent, left);
    const auto g = static_cast<std::size_t>(left);
    if (g >= B.at.size()) B.at.resize(std::max(g + 1, B.at.size() * 2), TColumnAt{-1, -1});
    TColumnAt& here = B.at[g];
    if (here.column >= 0 && here.parent == parent) return here.column;
    if (here.column < 0) {
      // No column at this grid column yet, so none in the map either.
      here = {parent, Add()};
      return here.column;
    }
    B.ids.Emplace(Key(here.parent, left), here.column);
    here = {parent, FindOrAdd(parent, left)};
    return here.column;
  }
  int FindOrAdd(int parent, int left) {
    const int next = static_cast<int>(B.columns.size());
    const int c = B.ids.Emplace(Key(parent, left), next);
    return c == next ? Add() : c;
  }
  int Add() {
    B.columns.emplace_back();
    return static_cast<int>(B.columns.size()) - 1;
  }
  static std::uint64_t Key(int c, int row) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(c)) << 32 | static_cast<std::uint32_t>(row);
  }
  // The window of a column of several rows (lo < hi).
  TWindow& WindowOf(const TColumn& col) { return B.windows[static_cast<std::size_t>(col.singleOrWindow)]; }
  // The count of row in window w, null outside it.
  int* InWindow(const TWindow& w, int row) {
    const auto k = static_cast<std::uint64_t>(static_cast<std::int64_t>(row) - w.base);
    return k < static_cast<std::uint64_t>(w.size) ? &B.windowCounts[static_cast<std::size_t>(w.offset) + k] : nullptr;
  }
  // The count of row in column c, whose window is w.
  int& CountOf(int c, TWindow& w, int row) {
    if (int* in = InWindow(w, row)) return *in;
    if (Grows(w, row)) return B.windowCounts[static_cast<std::size_t>(w.offset + row - w.base)];
    w.outLo = std::min(w.outLo, row);
    w.outHi = std::max(w.outHi, row);
    return B.counts[Key(c, row)];
  }
  // Grows w, a column's window, to take in `row`, past its end, where it may
  // (see TWindow); the counts move to the end of the layout's windows.
  // Out of line: rare, and the count's lookup around it is on every
  // placement's path.
  [[gnu::noinline]] bool Grows(TWindow& w, int row) {
    const int end = w.base + w.size;
    if (row < end || w.outHi >= end) return false;
    const std::int64_t need = static_cast<std::int64_t>(row) - w.base;
    std::int64_t size = 2 * static_cast<std::int64_t>(w.size);
    while (size <= need) size *= 2;
    if (size > static_cast<std::int64_t>(kWindowPerEntered) * (w.entered + 1)) return false;
    const std::size_t to = NewCounts(static_cast<int>(size));
    int* const counts = B.windowCounts.data();
    std::copy_n(counts + w.offset, w.size, counts + to);
    w.offset = static_cast<int>(to);
    w.size = static_cast<int>(size);
    return true;
  }
  // Room for `size` more counts at the end of the layout's windows, all 0.
  std::size_t NewCounts(int size) {
    const std::size_t at = B.windowsEnd;
    B.windowsEnd += static_cast<std::size_t>(size);
    if (B.windowCounts.size() < B.windowsEnd) B.windowCounts.resize(B.windowsEnd);
    std::fill_n(B.windowCounts.begin() + static_cast<std::ptrdiff_t>(at), size, 0);
    return at;
  }
  // A node leaves `row` of column c (it took that row): the nodes left
  // there.
  int Leave(int c, TColumn& col, int row) {
    return col.lo == col.hi ? --col.singleOrWindow : --CountOf(c, WindowOf(col), row);
  }
  void Enter(int c, TColumn& col, int row) {
    if (col.lo > col.hi) {
      col.lo = col.hi = row;
      col.singleOrWindow = 1;
      return;
    }
    if (col.lo < col.hi) {
      ++WindowOf(col).entered;
    } else {
      if (row == col.lo) {
        ++col.singleOrWindow;
        return;
      }
      OpenWindow(c, col, row);
    }
    ++CountOf(c, WindowOf(col), row);
    col.lo = std::min(col.lo, row);
    col.hi = std::max(col.hi, row);
  }
  // A second row (`row`) comes to column c: the column's count moves into
  // its new window (from the lower of the two rows on, or from the new row
  // on when that lies far above: where a layer's later nodes go) or the
  // map. Out of line: once per column at most, and Enter is on every
  // placement's path.
  [[gnu::noinline]] void OpenWindow(int c, TColumn& col, int row) {
    const int base = row - col.lo >= kWindowFirst ? row : std::min(col.lo, row);
    const int nodes = col.singleOrWindow;
    col.singleOrWindow = static_cast<int>(B.windows.size());
    TWindow& w = B.windows.emplace_back();
    w.offset = static_cast<int>(NewCounts(kWindowFirst));
    w.size = kWindowFirst;
    w.base = base;
    w.entered = nodes + 1;
    CountOf(c, w, col.lo) = nodes;
  }

  TNodeTable& T;
  TRowBuffers& B;
};

struct TTopFrame {
  int node;
  int next;
  int r;
};
// Rows: the first row, from the parent's, that no sibling of the same
// column holds, tried at each same-parent predecessor's row in turn. A node
// with a row (>= 0) keeps it; one in progress is left out.
//
// Answers the start node's row. A start node placed here is left in
// progress, out of the index: its caller moves it at once, below earlier
// siblings, and nothing asks for rows in between, so it enters the index
// once, at its final row (a transient row would cost an entry and a leave,
// two hash probes in a column whose rows spread).
//
// The caller moves the start node down to `floor` at least. While no node
// of the column lies that low, every row from `floor` on is free, and a
// search that would end at or above `floor` may stop anywhere there: in a
// column filled in outline order (one parent's tasks) the first node's
// search is the only one that looks.
int SumFrontTaskTop(TNodeTable& t, int start, int column, int floor, TRowIndex& rows,
                    std::vector<TTopFrame>& stack) {
  if (t[start].top >= 0) return t[start].top;
  auto open = [&t, &rows](int n) {
    rows.SetTop(n, kNCInProgress);
    const int parent = t[n].parent;
    return TTopFrame{n, t[n].first, parent >= 0 ? t[parent].top : 0};
  };
  // Most nodes have no unplaced predecessor of their parent: their row
  // needs no stack. Otherwise the walk below starts over (the searches
  // made here change nothing).
  {
    const TTopFrame f = open(start);
    const bool freeFromFloor = rows.Column(column).hi < floor;
    int r = f.r, k = f.next;
    for (const int last = t[start].last; k < last; ++k) {
      const int p = t.Pred(k);
      if (t[p].top == kNCUnplaced && t[p].parent == t[start].parent) break;
      r = std::max(r, t[p].top);
      if ((freeFromFloor && r >= floor) || !rows.TakenIn(column, r)) return r;
    }
    if (k == t[start].last) {
      // A search from below the floor ends at the floor at the latest.
      if (freeFromFloor) return r;
      return rows.FirstFreeIn(column, r, t[start].last > t[start].first);
    }
  }
  stack.assign(1, open(start));
  while (!stack.empty()) {
    TTopFrame& f = stack.back();
    const int n = f.node;
    bool descended = false, found = false;
    for (const int last = t[n].last; f.next < last; ++f.next) {
      const int p = t.Pred(f.next);
      if (t[p].top == kNCUnplaced && t[p].parent == t[n].parent) {
        t.Link(p);
        stack.push_back(open(p));
        descended = true;
        break;
      }
      f.r = std::max(f.r, t[p].top);
      if (!rows.Taken(n, f.r)) {
        found = true;
        break;
      }
    }
    if (descended) continue;
    // Every predecessor looked at found its row taken, the last one f.r.
    if (!found) f.r = rows.FirstFree(n, f.r, t[n].last > t[n].first);
    if (stack.size() == 1) return f.r;
    rows.SetTop(n, f.r);
    stack.pop_back();
  }
  return t[start].top;  // not reached: the start frame returns
}

// GetChildMaxTop of nodes whose subtree is final, each worked out once
// (by id; kUnknown until then).
constexpr int kUnknown = std::numeric_limits<int>::min();
using TChildMaxTopStack = std::vector<std::pair<int, int>>;
class TChildMaxTop {
 public:
  TChildMaxTop(TNodeTable& table, std::vector<int>& memo, TChildMaxTopStack& stack)
      : T(table), Memo(memo), Stack(stack) {
    // Filled when first asked: only a summary's siblings ask, and a plan
    // without summaries needs no pass over every id.
    Memo.clear();
  }
  int Of(int n) {
    if (MemoOf(n) != kUnknown) return MemoOf(n);
    // Post-order over the expanded subtree with an explicit stack.
    TChildMaxTopStack& stack = Stack;
    stack.assign(1, {n, 0});
    while (!stack.empty()) {
      auto& [id, child] = stack.back();
      TVXPrjObject* node = T.Obj(id);
      if (!node->Expanded || child == node->ChildCount()) {
        int value = T[id].top;
        if (node->Expanded)
          for (int i = 0; i < node->ChildCount(); ++i)
            value = std::max(value, MemoOf(T.IdOf(node->GetChild(i))));
        MemoOf(id) = value;
        stack.pop_back();
        continue;
      }
      const int c = T.IdOf(node->GetChild(child++));
      if (MemoOf(c) == kUnknown) stack.push_back({c, 0});
    }
    return MemoOf(n);
  }

 private:
  // Nodes met here for the first time get ids past the memo's end.
  int& MemoOf(int id) {
    if (static_cast<std::size_t>(id) >= Memo.size())
      Memo.resize(static_cast<std::size_t>(T.Count()), kUnknown);
    return Memo[static_cast<std::size_t>(id)];
  }

  TNodeTable& T;
  std::vector<int>& Memo;
  TChildMaxTopStack& Stack;
};

// What the earlier siblings of a parent ask of the next one. Siblings come
// in child order in the outline, and an earlier sibling's subtree is final
// once a later sibling is reached, so each is folded in once, late.
struct TSiblingBounds {
  int pending = -1;     // the last sibling seen, not yet folded in
  int groupBelow = -1;  // below every earlier non-task with what it shows
  int taskBelow = -1;   // below every earlier task
};
}  // namespace

struct TNCPlaceBuffers::TParts {
  TNodeTable table;
  std::vector<TLeftFrame> leftStack;
  std::vector<TTopFrame> topStack;
  TRowBuffers rows;
  std::vector<int> childMaxTop;
  TChildMaxTopStack childMaxTopStack;
  std::vector<TSiblingBounds> siblings;  // by parent id + 1
  std::vector<int> parents;  // the entries of siblings the last layout set
};

TNCPlaceBuffers::TNCPlaceBuffers() : Parts(std::make_unique<TParts>()) {}
TNCPlaceBuffers::~TNCPlaceBuffers() = default;

TNCPlacedOutline NCPlacedOutline(const TNCPlaceBuffers& buffers) { return buffers.Parts->table.Placed(); }

int NCGetChildMaxTop(TVXPrjObject* node) {
  TNodeTable table;
  table.Reset({}, nullptr);
  std::vector<int> memo;
  TChildMaxTopStack stack;
  TChildMaxTop childMaxTop(table, memo, stack);
  return childMaxTop.Of(table.IdOf(node));
}

TNCCell NCAlignTaskPosition(TVXProject& project, TNCPlaceBuffers* buffers) {
  std::unique_ptr<TNCPlaceBuffers> own = buffers ? nullptr : std::make_unique<TNCPlaceBuffers>();
  TNCPlaceBuffers::TParts& b = *(buffers ? buffers : own.get())->Parts;
  // Nodes outside the outline end unplaced; the outline's get their cells
  // from the table. With every node in the outline (each one is in the
  // project's) no node is left to reset, and a node is written once at
  // most (see TNodeTable::Settle).
  TObjectIterator& all = project.ObjectIterator;
  if (all.Count() != project.ExpandFoldIterator.Count())
    for (int i = 0, count = all.Count(); i < count; ++i) {
      TVXPrjObject* n = all[i];
      n->ChartLeft = kNCUnplaced;
      n->ChartTop = kNCUnplaced;
    }
  project.ChartLeft = -1;
  project.ChartTop = 0;

  TNodeTable& t = b.table;
  t.Reset(project.ExpandFoldIterator.Nodes(), &project);
  const int count = static_cast<int>(project.ExpandFoldIterator.Nodes().size());
  bool backLinks = false;
  const int firstWalked = t.InOrderCount() < count ? FoldAgainstOrder(t, t.InOrderCount(), count) : count;
  // (The walk's first test, made here: most of these nodes have their
  // columns from the sweep.)
  for (int n = firstWalked; n < count; ++n)
    if (backLinks || t[n].left < 0) SumFrontTaskLeft(t, n, b.leftStack, backLinks);

  TRowIndex rows(t, b.rows, count);
  TChildMaxTop childMaxTop(t, b.childMaxTop, b.childMaxTopStack);
  // Parents of outline nodes all have ids by now.
  // Only the entries of the last layout's parents are set (a plan has far
  // fewer parents than nodes): those go back, not every entry.
  for (const int p : b.parents) b.siblings[static_cast<std::size_t>(p)] = TSiblingBounds{};
  b.parents.clear();
  if (b.siblings.size() <= static_cast<std::size_t>(t.Count())) b.siblings.resize(static_cast<std::size_t>(t.Count()) + 1);
  TNCCell extent;
  for (int n = 0; n < count; ++n) {
    const int column = rows.ColumnOf(n);
    // The previous sibling's subtree is final (the rows placed for n are
    // its siblings'), so it is folded in first: n's floor is then known
    // before its search.
    const int parent = t[n].parent;
    TSiblingBounds& bounds = b.siblings[static_cast<std::size_t>(parent + 1)];
    if (const int s = bounds.pending; s >= 0) {
      if (!t[s].task) {
        bounds.groupBelow = std::max(bounds.groupBelow, childMaxTop.Of(s) + 1);
      } else {
        bounds.taskBelow = std::max(bounds.taskBelow, t[s].top + 1);
        int& below = rows.Column(rows.ColumnOf(s)).taskBelow;
        below = std::max(below, t[s].top + 1);
      }
    } else {
      b.parents.push_back(parent + 1);
    }
    bounds.pending = n;
    // At least -1 (groupBelow), so a column without earlier tasks (-1)
    // leaves it as it is.
    const int floor = std::max(bounds.groupBelow, t[n].task ? rows.Column(column).taskBelow : bounds.taskBelow);
    const int placed = SumFrontTaskTop(t, n, column, floor, rows, b.topStack);
    const int r = std::max(placed, floor);
    if (t[n].visible)
      rows.SetTopIn(n, column, r);
    else
      rows.SetTop(n, r);
    t.Settle(n, extent);
  }
  t.Store();
  return extent;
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
