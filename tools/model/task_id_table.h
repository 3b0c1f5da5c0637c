// Open-addressing table from the hash of a TaskID to the schedulable nodes
// that carry it (duplicates allowed). Callers check each hit against the
// node's TaskID, so a stale entry can never give a wrong answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KWPrjStruct {

class TVXTask;

class TTaskIdTable {
public:
  static std::uint64_t Hash(const std::string& id) { return std::hash<std::string>{}(id) | 1; }

  void Insert(std::uint64_t hash, TVXTask* node) {
    if ((Used + 1) * 2 > Slots.size())
      Grow();
    std::size_t i = hash & (Slots.size() - 1);
    while (Slots[i].Hash != 0 && Slots[i].Hash != kTomb)
      i = (i + 1) & (Slots.size() - 1);
    if (Slots[i].Hash == 0)
      ++Used;
    Slots[i] = {hash, node};
    ++Live;
  }

  void Erase(std::uint64_t hash, const TVXTask* node) {
    if (Slots.empty())
      return;
    for (std::size_t i = hash & (Slots.size() - 1); Slots[i].Hash != 0; i = (i + 1) & (Slots.size() - 1))
      if (Slots[i].Hash == hash && Slots[i].Node == node) {
        Slots[i] = {kTomb, nullptr};
        --Live;
        return;
      }
  }

  void Prefetch(std::uint64_t hash) const {
    if (!Slots.empty())
      __builtin_prefetch(&Slots[hash & (Slots.size() - 1)]);
  }

  template <class Fn>
  void ForEach(std::uint64_t hash, Fn fn) const {
    if (Slots.empty())
      return;
    for (std::size_t i = hash & (Slots.size() - 1); Slots[i].Hash != 0; i = (i + 1) & (Slots.size() - 1))
      if (Slots[i].Hash == hash)
        fn(Slots[i].Node);
  }

  void Clear() {
    Slots.clear();
    Used = Live = 0;
  }

private:
  static constexpr std::uint64_t kTomb = 2;  // real hashes are odd
  struct Slot {
    std::uint64_t Hash = 0;
    TVXTask* Node = nullptr;
  };

  void Grow() {
    std::vector<Slot> old;
    old.swap(Slots);
    std::size_t size = 64;
    while (size < (Live + 1) * 4)
      size *= 2;
    Slots.assign(size, Slot{});
    Used = Live = 0;
    for (const Slot& s : old)
      if (s.Hash != 0 && s.Hash != kTomb)
        Insert(s.Hash, s.Node);
  }

  std::vector<Slot> Slots;
  std::size_t Used = 0;  // live entries and tombstones
  std::size_t Live = 0;
};

} // namespace KWPrjStruct
