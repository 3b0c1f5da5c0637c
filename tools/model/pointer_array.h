// The two container templates of the tools library: a growable array of
// pointers that may own its elements through a delete callback, and a scratch
// buffer that lives on the stack while it is small.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VXFunction {

using TDeleteCallback = void (*)(void*);

class TPointerArrayBase {
public:
  TPointerArrayBase(TDeleteCallback onDelete, int initialCapacity, int growthStep);
  virtual ~TPointerArrayBase();

  // An array owns what it holds; copying would make two owners.
  TPointerArrayBase(const TPointerArrayBase&) = delete;
  TPointerArrayBase& operator=(const TPointerArrayBase&) = delete;

  TDeleteCallback SetOnDelete(TDeleteCallback onDelete);
  TDeleteCallback GetOnDelete() const { return OnDelete; }

  void IncCapability();
  void DecCapability();

  int Count() const { return FCount; }
  int Capacity() const { return FCapacity; }
  void* Item(int index) const { return Slots[index]; }

  int Add(void* item);
  void Insert(void* item, int index);
  void DeleteByIndex(int index);
  int DeleteByItem(void* item);
  void RemoveByIndex(int index);
  int RemoveByItem(void* item);
  int IndexOf(const void* item) const;
  // Runs the delete callback on every element in index order. The elements are
  // taken out of the array first, so a callback that throws never leaves a
  // freed element behind; the first exception is raised after all callbacks ran.
  void Clear();
  // Copies the source's pointers. The copy never owns them: an owning source
  // keeps its ownership and this array's callback is left null.
  void Assign(const TPointerArrayBase& source);

protected:
  void** Slots = nullptr;
  int FCount = 0;
  int FCapacity = 0;
  TDeleteCallback OnDelete = nullptr;
  int InitialCapacity;
  int GrowthStep;

private:
  static void** NewSlots(int capacity);
  static void FreeSlots(void** slots, int capacity) noexcept;
  void Reallocate(int capacity);
  void CloseGap(int index);
};

template <class T, int Initial = 64, int Step = 32>
class PointerArray : public TPointerArrayBase {
public:
  explicit PointerArray(TDeleteCallback onDelete = nullptr)
      : TPointerArrayBase(onDelete, Initial, Step) {}

  int Count() const { return FCount; }
  // No range test, as the class library's array: the caller keeps 0 <= index < Count.
  T* operator[](int index) const { return static_cast<T*>(Slots[index]); }
  int Add(T* item) { return TPointerArrayBase::Add(item); }
  void Insert(T* item, int index) { TPointerArrayBase::Insert(item, index); }
  int IndexOf(const T* item) const { return TPointerArrayBase::IndexOf(item); }
  void DeleteByIndex(int index) { TPointerArrayBase::DeleteByIndex(index); }
  int DeleteByItem(T* item) { return TPointerArrayBase::DeleteByItem(item); }
  void RemoveByIndex(int index) { TPointerArrayBase::RemoveByIndex(index); }
  int RemoveByItem(T* item) { return TPointerArrayBase::RemoveByItem(item); }
  void Clear() { TPointerArrayBase::Clear(); }

  T** begin() const { return reinterpret_cast<T**>(Slots); }
  T** end() const { return reinterpret_cast<T**>(Slots) + FCount; }
};

// Scratch buffer sized at construction: inline up to N elements, on the heap above.
template <class T, int N>
class StackArray {
public:
  explicit StackArray(int size) {
    if (size > N) {
      Data = new T[static_cast<std::size_t>(size)]();
      OnHeap = true;
    } else {
      Data = Inline;
      OnHeap = false;
    }
  }
  ~StackArray() {
    if (OnHeap)
      delete[] Data;
  }
  StackArray(const StackArray&) = delete;
  StackArray& operator=(const StackArray&) = delete;

  T& operator[](int index) { return Data[index]; }
  const T& operator[](int index) const { return Data[index]; }
  T* data() { return Data; }
  bool IsOnHeap() const { return OnHeap; }

private:
  T* Data;
  T Inline[N];
  bool OnHeap;
};

} // namespace VXFunction
