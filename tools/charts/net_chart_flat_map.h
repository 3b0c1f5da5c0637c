#pragma once
// A hash map for the network chart's layout passes, which make one map of
// up to a few hundred thousand small entries per pass and drop or clear it:
// keys and values live in one array probed linearly, so an entry costs no
// allocation of its own and a lookup touches one or two cache lines.
// Entries are never erased one by one (a pass only adds and updates).
// Clearing bumps a pass number that every slot in use carries, so a pass
// over a sparse table of a large plan does not write the whole table
// again (only a wrap of the number does).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace KWPrjStruct {

// Mixes a 64-bit value so that keys differing in a few low or high bits
// spread over the table.
inline std::size_t NCMixHash(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return static_cast<std::size_t>(x);
}

// At most one slot in 2^kSparse is in use (a half by default); a map
// whose hash puts runs of neighbouring keys into runs of slots is kept
// sparser, so that a probe landing in a run full of keys seldom has to
// pass over it.
template <class K, class V, class Hash, unsigned kSparse = 1>
class TNCFlatMap {
 public:
  TNCFlatMap() : TNCFlatMap(0) {}
  explicit TNCFlatMap(std::size_t expected) { Reserve(expected); }

  // Room for n entries without growing.
  void Reserve(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity < n << kSparse) capacity *= 2;
    if (capacity > slots_.size()) Rehash(capacity);
  }

  // The value of k, or null.
  V* Find(const K& k) {
    if (size_ == 0) return nullptr;
    for (std::size_t i = Hash()(k) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.pass != pass_) return nullptr;
      if (s.key == k) return &s.value;
    }
  }
  const V* Find(const K& k) const { return const_cast<TNCFlatMap*>(this)->Find(k); }
  bool Contains(const K& k) const { return Find(k) != nullptr; }

  // The value of k, made from def when k is new.
  V& Emplace(const K& k, V def = V{}) {
    if ((size_ + 1) << kSparse > slots_.size()) Rehash(slots_.size() * 2);
    for (std::size_t i = Hash()(k) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.pass != pass_) {
        s.pass = pass_;
        s.key = k;
        s.value = std::move(def);
        ++size_;
        return s.value;
      }
      if (s.key == k) return s.value;
    }
  }
  V& operator[](const K& k) { return Emplace(k); }

  std::size_t Size() const { return size_; }

  // Drops every entry and keeps the table's memory for the next pass.
  void Clear() {
    if (size_ == 0) return;
    size_ = 0;
    if (++pass_ != 0) return;
    // The pass number wrapped: slots of old passes could pass for new.
    for (Slot& s : slots_) s = Slot{};
    pass_ = 1;
  }

 private:
  // A slot is in use when it carries the current pass number; 0 is never
  // current.
  struct Slot {
    K key{};
    V value{};
    std::uint32_t pass = 0;
  };

  void Rehash(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    const std::uint32_t pass = pass_;
    pass_ = 1;
    mask_ = capacity - 1;
    size_ = 0;
    for (Slot& s : old)
      if (s.pass == pass) Emplace(s.key, std::move(s.value));
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  std::uint32_t pass_ = 1;
};

// Pointers and 64-bit numbers as keys.
struct TNCPointerHash {
  std::size_t operator()(const void* p) const { return NCMixHash(reinterpret_cast<std::uintptr_t>(p)); }
};
struct TNCU64Hash {
  std::size_t operator()(std::uint64_t k) const { return NCMixHash(k); }
};

}  // namespace KWPrjStruct
