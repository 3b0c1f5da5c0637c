/*
 * Implements the pointer array. Its slot buffer comes from the node pool and is grown and shrunk
 * by InitialCapacity and GrowthStep. Add, Insert and the removals shift slots with memmove. Delete
 * operations run the OnDelete callback before the slot closes, Remove operations only close the
 * slot, and Clear and the destructor run the callback on whatever is left. Reallocate is the one
 * place that swaps buffers: it copies FCount pointers and frees the old buffer with the capacity
 * it was allocated with, because the pool needs that size back to find its size class.
 */
#include "tools/model/pointer_array.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "tools/model/node_pool.h"

namespace VXFunction {

namespace {
const char* const kInsertError = "PointerArray::Insert 序号错误";
const char* const kDeleteError = "PointerArray::Delete 序号错误";
} // namespace

// Both settings are clamped to at least 1, so growth always adds room and the shrink loop always
// makes progress.
TPointerArrayBase::TPointerArrayBase(TDeleteCallback onDelete, int initialCapacity, int growthStep)
    : OnDelete(onDelete), InitialCapacity(std::max(1, initialCapacity)),
      GrowthStep(std::max(1, growthStep)) {}

TPointerArrayBase::~TPointerArrayBase() {
  // A destructor must not throw, so an exception raised by a callback is only logged.
  try {
    Clear();
  } catch (const std::exception& e) {
    sys::OutputDebugString(std::string("TPointerArrayBase::~TPointerArrayBase() - Exception: ") +
                           e.what());
  }
  FreeSlots(Slots, FCapacity);
}

TDeleteCallback TPointerArrayBase::SetOnDelete(TDeleteCallback onDelete) {
  TDeleteCallback previous = OnDelete;
  OnDelete = onDelete;
  return previous;
}

// Slot arrays come from the node pool: a project holds two small ones per
// task, and deleting a subtree frees them by the thousand.
void** TPointerArrayBase::NewSlots(int capacity) {
  return static_cast<void**>(
      KWPrjStruct::TNodePool::Allocate(sizeof(void*) * static_cast<std::size_t>(capacity)));
}

void TPointerArrayBase::FreeSlots(void** slots, int capacity) noexcept {
  if (slots)
    KWPrjStruct::TNodePool::Free(slots, sizeof(void*) * static_cast<std::size_t>(capacity));
}

void TPointerArrayBase::Reallocate(int capacity) {
  void** fresh = NewSlots(capacity);
  if (FCount > 0)
    std::memcpy(fresh, Slots, sizeof(void*) * static_cast<std::size_t>(FCount));
  FreeSlots(Slots, FCapacity);
  Slots = fresh;
  FCapacity = capacity;
}

// Growth is geometric, so appending stays amortised constant time however
// large the array becomes. The first allocation is small: every task holds two
// arrays of links, most of them with a handful of entries.
void TPointerArrayBase::IncCapability() {
  if (FCapacity == 0) {
    // With the defaults (Initial 64, Step 32), capacity goes 0, 4, 8, 16, 32, 64 through this
    // branch and the next one, then 64 + 32 = 96, then 96 + 48 = 144.
    Reallocate(std::min(InitialCapacity, 4));
    return;
  }
  if (FCapacity < InitialCapacity) {
    Reallocate(std::min(FCapacity * 2, InitialCapacity));
    return;
  }
  Reallocate(FCapacity + std::max(GrowthStep, FCapacity / 2));
}

// Shrinks only when more than two steps are free, down to at most one free step.
void TPointerArrayBase::DecCapability() {
  // Example with Step 32, capacity 144 and count 50: 94 slots are free, which is more than 64, so
  // the loop cuts 144 to 112 and then to 80, leaving 30 free; the loop stops before capacity
  // reaches FCount.
  if (FCapacity - FCount <= 2 * GrowthStep)
    return;
  int capacity = FCapacity;
  while (capacity - FCount > GrowthStep)
    capacity -= GrowthStep;
  Reallocate(capacity);
}

int TPointerArrayBase::Add(void* item) {
  if (FCount == FCapacity)
    IncCapability();
  Slots[FCount++] = item;
  return FCount - 1;
}

void TPointerArrayBase::Insert(void* item, int index) {
  if (index < 0 || index > FCount)
    throw sys::Exception(kInsertError);
  if (FCount == FCapacity)
    IncCapability();
  // Inserting at index FCount appends and shifts nothing.
  if (index < FCount)
    std::memmove(Slots + index + 1, Slots + index,
                 sizeof(void*) * static_cast<std::size_t>(FCount - index));
  Slots[index] = item;
  ++FCount;
}

void TPointerArrayBase::CloseGap(int index) {
  if (index < FCount - 1)
    std::memmove(Slots + index, Slots + index + 1,
                 sizeof(void*) * static_cast<std::size_t>(FCount - index - 1));
  --FCount;
  DecCapability();
}

void TPointerArrayBase::DeleteByIndex(int index) {
  if (index < 0 || index >= FCount)
    throw sys::Exception(kDeleteError);
  if (OnDelete)
    OnDelete(Slots[index]);  // a throwing callback leaves the element in place
  CloseGap(index);
}

int TPointerArrayBase::DeleteByItem(void* item) {
  // Only the first match is handled; any later duplicates stay in the array.
  const int index = IndexOf(item);
  if (index >= 0)
    DeleteByIndex(index);
  return index;
}

void TPointerArrayBase::RemoveByIndex(int index) {
  if (index < 0 || index >= FCount)
    throw sys::Exception(kDeleteError);
  CloseGap(index);
}

int TPointerArrayBase::RemoveByItem(void* item) {
  const int index = IndexOf(item);
  if (index >= 0)
    RemoveByIndex(index);
  return index;
}

int TPointerArrayBase::IndexOf(const void* item) const {
  for (int i = 0; i < FCount; ++i)
    if (Slots[i] == item)
      return i;
  return -1;
}

void TPointerArrayBase::Clear() {
  void** slots = Slots;
  const int count = FCount;
  const int capacity = FCapacity;
  Slots = nullptr;
  FCount = 0;
  FCapacity = 0;
  // The buffer is freed before the rethrow, so even after an exception the array is empty, has no
  // buffer and can take new elements.
  std::exception_ptr first;
  if (OnDelete) {
    for (int i = 0; i < count; ++i) {
      try {
        OnDelete(slots[i]);
      } catch (...) {
        if (!first)
          first = std::current_exception();
      }
    }
  }
  FreeSlots(slots, capacity);
  if (first)
    std::rethrow_exception(first);
}

void TPointerArrayBase::Assign(const TPointerArrayBase& source) {
  if (&source == this)
    return;
  Clear();
  // The callback is nulled after Clear, so the old owner callback has already disposed of this
  // array's elements, and the copied pointers are then held without ownership.
  OnDelete = nullptr;
  if (source.FCount == 0)
    return;
  // Clear left Slots null, so Reallocate copies and frees nothing old; the copy gets the source's
  // capacity.
  Reallocate(std::max(source.FCapacity, source.FCount));
  std::memcpy(Slots, source.Slots, sizeof(void*) * static_cast<std::size_t>(source.FCount));
  FCount = source.FCount;
}

} // namespace VXFunction
