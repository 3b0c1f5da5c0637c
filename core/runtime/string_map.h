// TvxStringMap, a map from text to text, and TvxStringMatrix, a list of
// such maps, each with a stream form (the form of the account-book list).
//
// Map:    int32 number of pairs, then each pair in ascending key order (bytes
//         compared unsigned, a prefix first): key and value as counted texts.
// Matrix: int32 number of maps, then each map's form in list order.
//
// Loading never trusts a count: it reads items only while the remaining bytes
// can hold one, stops at a truncated item, and reports that with false. The
// pairs and maps read whole before the stop are kept; nothing is invented.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/enhance_stream.h"

class TvxStringMap {
public:
  TvxStringMap() = default;
  // An empty map, then LoadFromStream.
  explicit TvxStringMap(sys::TStream& stream);

  // Empties the map and reads one map block from the stream's position. Of a
  // key present twice the later value wins. False when the block is truncated.
  bool LoadFromStream(sys::TStream& stream);
  void SaveToStream(sys::TStream& stream) const;

  std::map<std::string, std::string>& Items() { return items_; }
  const std::map<std::string, std::string>& Items() const { return items_; }

private:
  std::map<std::string, std::string> items_;
};

class TvxStringMatrix {
public:
  TvxStringMatrix() = default;
  TvxStringMatrix(const TvxStringMatrix&) = delete;
  TvxStringMatrix& operator=(const TvxStringMatrix&) = delete;

  void Clear();
  // Clear, then reads the number of maps and the maps from the stream's
  // position. False when the data end before the last map is whole.
  bool ParseStream(sys::TStream& stream);
  // Copies every byte of the source from its start (whatever its position)
  // into the scratch stream and parses that; the source is left at its end.
  bool LoadFromStream(sys::TStream& source);
  void SaveToStream(sys::TStream& stream) const;
  // The matrix's stream form (written through the scratch stream).
  std::vector<char> SaveToBuffer();

  int Count() const { return static_cast<int>(maps_.size()); }
  TvxStringMap& Map(int index) { return *maps_.at(static_cast<std::size_t>(index)); }
  const TvxStringMap& Map(int index) const { return *maps_.at(static_cast<std::size_t>(index)); }
  // Appends a new empty map and returns it.
  TvxStringMap& Add();

private:
  TvxEnhanceStream& Scratch();

  std::vector<std::unique_ptr<TvxStringMap>> maps_;
  std::unique_ptr<TvxEnhanceStream> scratch_;
};
