#include "tools/grid/size_table.h"

#include <algorithm>
#include <bit>
#include <new>

#include "tools/grid/grid_types.h"

namespace vcl {

namespace {

template <class T>
void FenwickAdd(std::vector<T>& tree, int i, T delta) {
  if (delta == 0) return;
  const int n = static_cast<int>(tree.size()) - 1;
  for (int k = i + 1; k <= n; k += k & -k) tree[static_cast<std::size_t>(k)] += delta;
}

template <class T>
T FenwickSum(const std::vector<T>& tree, int n) {
  T s = 0;
  for (int k = n; k > 0; k -= k & -k) s += tree[static_cast<std::size_t>(k)];
  return s;
}

}  // namespace

void TGridSizeTable::Grow(int n, int def) {
  if (n < 0) InvalidGridOp(grid_texts::kTooManyDeleted);
  const int cap = Capacity();
  if (n <= cap) return;
  const std::int64_t least = static_cast<std::int64_t>(cap) + std::max(kGrowth, n - cap);
  if (least >= kMaxCapacity) InvalidGridOp(grid_texts::kGridTooLarge);
  // By half the capacity when that is more (short of the limit): a grid
  // filled a row at a time rebuilds its index a logarithmic number of times,
  // not once every kGrowth rows.
  const std::int64_t wanted = std::max(least, std::min<std::int64_t>(cap + cap / 2, kMaxCapacity - 1));
  // Room for every part first: an allocation failure leaves the table as it
  // was (std::bad_alloc reaches the caller), and nothing below allocates.
  const auto size = static_cast<std::size_t>(wanted);
  values_.reserve(size);
  ext_.reserve(size + 1);
  lined_.reserve(size + 1);
  shown_.reserve(size + 1);
  if (failNextGrowth_) {
    failNextGrowth_ = false;
    throw std::bad_alloc();
  }
  // The trees' nodes cover the same entries at any size, so only the new
  // nodes are built: each takes its own entry, the sums of its children
  // among the old nodes (those whose parents lie past the old size: the
  // nodes of the old size's prefix sum), then passes its sum on as a linear
  // build does. A grid filled a row at a time grows this way a logarithmic
  // number of times, each time in the new part alone.
  const std::size_t old = values_.size();
  values_.resize(size, def);
  ext_.resize(size + 1, 0);
  lined_.resize(size + 1, 0);
  shown_.resize(size + 1, 0);
  auto pass = [this, size](std::size_t k) {
    const std::size_t parent = k + (k & (~k + 1));
    if (parent <= size) {
      ext_[parent] += ext_[k];
      lined_[parent] += lined_[k];
      shown_[parent] += shown_[k];
    }
  };
  for (std::size_t k = old; k > 0; k -= k & (~k + 1)) pass(k);
  const std::int64_t ext = std::max(def, 0);
  const int lined = def >= 0 ? 1 : 0, shown = def > 0 ? 1 : 0;
  for (std::size_t k = old + 1; k <= size; ++k) {
    ext_[k] += ext;
    lined_[k] += lined;
    shown_[k] += shown;
    pass(k);
  }
  // The new entries continue an equal tail of their value, or start one.
  if (old == 0 || def != uniform_.value) {
    uniform_.from = static_cast<int>(old);
    uniform_.value = def;
    SumUniformHead();
  }
  Touch();
}

void TGridSizeTable::Set(int i, int value, int count, int def) {
  if (i < 0 || i >= count) InvalidGridOp(grid_texts::kIndexOutOfRange);
  Grow(count, def);
  const int old = values_[static_cast<std::size_t>(i)];
  values_[static_cast<std::size_t>(i)] = value;
  Update(i, old, value);
  if (i >= uniform_.from && value != uniform_.value) uniform_.from = i + 1;
  SumUniformHead();
  Touch();
}

void TGridSizeTable::Fill(int from, int value) {
  if (!Allocated()) return;
  from = std::max(from, 0);
  if (from >= Capacity()) return;
  std::fill(values_.begin() + from, values_.end(), value);
  Rebuild();
  Touch();
}

void TGridSizeTable::Move(int from, int to) {
  if (!Allocated() || from == to) return;
  const int cap = Capacity();
  if (from < 0 || to < 0 || from >= cap || to >= cap) return;
  MoveItem(values_, from, to);
  Rebuild();
  Touch();
}

void TGridSizeTable::Rebuild() {
  const std::size_t n = values_.size();
  ext_.assign(n + 1, 0);
  lined_.assign(n + 1, 0);
  shown_.assign(n + 1, 0);
  // Linear construction: each node passes its sum to its parent.
  for (std::size_t k = 1; k <= n; ++k) {
    const int v = values_[k - 1];
    ext_[k] += std::max(v, 0);
    lined_[k] += v >= 0 ? 1 : 0;
    shown_[k] += v > 0 ? 1 : 0;
    const std::size_t parent = k + (k & (~k + 1));
    if (parent <= n) {
      ext_[parent] += ext_[k];
      lined_[parent] += lined_[k];
      shown_[parent] += shown_[k];
    }
  }
  FindUniformTail();
}

void TGridSizeTable::FindUniformTail() {
  const int cap = Capacity();
  uniform_.from = cap;
  uniform_.value = cap > 0 ? values_.back() : 0;
  while (uniform_.from > 0 && values_[static_cast<std::size_t>(uniform_.from - 1)] == uniform_.value) --uniform_.from;
  SumUniformHead();
}

void TGridSizeTable::SumUniformHead() {
  uniform_.ext = FenwickSum(ext_, uniform_.from);
  uniform_.lined = FenwickSum(lined_, uniform_.from);
  uniform_.shown = FenwickSum(shown_, uniform_.from);
}

void TGridSizeTable::Update(int i, int oldValue, int newValue) {
  FenwickAdd<std::int64_t>(ext_, i, std::int64_t{std::max(newValue, 0)} - std::max(oldValue, 0));
  FenwickAdd<int>(lined_, i, (newValue >= 0 ? 1 : 0) - (oldValue >= 0 ? 1 : 0));
  FenwickAdd<int>(shown_, i, (newValue > 0 ? 1 : 0) - (oldValue > 0 ? 1 : 0));
}

std::int64_t TGridSizeTable::Prefix(int n, int lineWidth, int def) const {
  if (n <= 0) return 0;
  if (!Allocated()) return std::int64_t{n} * Pitch(def, lineWidth);
  const int inTable = std::min(n, Capacity());
  std::int64_t s;
  if (inTable > uniform_.from)
    s = uniform_.ext + std::int64_t{lineWidth} * uniform_.lined +
        std::int64_t{inTable - uniform_.from} * Pitch(uniform_.value, lineWidth);
  else
    s = FenwickSum(ext_, inTable) + std::int64_t{lineWidth} * FenwickSum(lined_, inTable);
  return s + std::int64_t{n - inTable} * Pitch(def, lineWidth);
}

int TGridSizeTable::CellsWithin(std::int64_t offset, int count, int lineWidth, int def) const {
  if (offset < 0 || count <= 0) return 0;
  if (!Allocated()) {
    const int p = Pitch(def, lineWidth);
    if (p == 0) return count;
    return static_cast<int>(std::min<std::int64_t>(count, offset / p));
  }
  const int cap = Capacity();
  // The largest n whose prefix fits: in the uniform tail when the head fits.
  const std::int64_t head = uniform_.ext + std::int64_t{lineWidth} * uniform_.lined;
  if (uniform_.from < cap && offset >= head) {
    const int p = Pitch(uniform_.value, lineWidth);
    const std::int64_t tail = cap - uniform_.from;
    return std::min<std::int64_t>(count, uniform_.from + (p == 0 ? tail : std::min(tail, (offset - head) / p)));
  }
  int pos = 0;
  std::int64_t acc = 0;
  for (int step = static_cast<int>(std::bit_floor(static_cast<unsigned>(cap))); step > 0; step >>= 1) {
    const int next = pos + step;
    if (next > cap) continue;
    const std::int64_t node = ext_[static_cast<std::size_t>(next)] +
                              std::int64_t{lineWidth} * lined_[static_cast<std::size_t>(next)];
    if (acc + node <= offset) {
      pos = next;
      acc += node;
    }
  }
  return std::min(pos, count);
}

int TGridSizeTable::ShownBefore(int n) const {
  n = std::min(n, Capacity());
  return n > uniform_.from ? uniform_.shown + (uniform_.value > 0 ? n - uniform_.from : 0) : FenwickSum(shown_, n);
}

int TGridSizeTable::SmallestWithShown(int k) const {
  const int cap = Capacity();
  int pos = 0, acc = 0;
  for (int step = static_cast<int>(std::bit_floor(static_cast<unsigned>(cap))); step > 0; step >>= 1) {
    const int next = pos + step;
    if (next > cap) continue;
    if (acc + shown_[static_cast<std::size_t>(next)] < k) {
      pos = next;
      acc += shown_[static_cast<std::size_t>(next)];
    }
  }
  return pos + 1 <= cap ? pos + 1 : -1;
}

int TGridSizeTable::NextShown(int i, int count, int def) const {
  i = std::max(i, 0);
  if (i >= count) return count;
  if (!Allocated()) return def > 0 ? i : count;
  if (i >= uniform_.from) return i < Capacity() && uniform_.value > 0 ? i : count;
  const int n = SmallestWithShown(ShownBefore(i) + 1);
  return (n < 0 || n - 1 >= count) ? count : n - 1;
}

int TGridSizeTable::PrevShown(int i, int count, int def) const {
  i = std::min(i, count - 1);
  if (i < 0) return -1;
  if (!Allocated()) return def > 0 ? i : -1;
  if (i >= uniform_.from && i < Capacity() && uniform_.value > 0) return i;
  const int k = ShownBefore(i + 1);
  return k == 0 ? -1 : SmallestWithShown(k) - 1;
}

}  // namespace vcl
