/*
 * Reads and writes a text-to-text map, and a list of such maps, in a counted binary form. Each
 * load clears first and reads an int32 count. Before each item it checks that the remaining bytes
 * can hold that item's smallest form, so an oversized count ends at the data's end. The matrix
 * loads and saves through one scratch stream, made on first use.
 */
#include "core/runtime/string_map.h"

namespace {

// The least a pair takes on a stream: two counts (a count of 0 or below
// stands for the empty text without further bytes).
constexpr std::int64_t kMinPairBytes = 8;
// The least a map takes: its count.
constexpr std::int64_t kMinMapBytes = 4;

} // namespace

TvxStringMap::TvxStringMap(sys::TStream& stream) { LoadFromStream(stream); }

bool TvxStringMap::LoadFromStream(sys::TStream& stream) {
  items_.clear();
  if (StreamRemaining(stream) < 4)
    return false;
  std::int32_t count = 0;
  StreamReadInt(stream, count);
  for (std::int32_t i = 0; i < count; ++i) {
    // A count of 0x7FFFFFFF over only 4 bytes of data stops here on the first pass.
    if (StreamRemaining(stream) < kMinPairBytes)
      return false;
    std::string key;
    std::string value;
    if (!StreamReadTextChecked(stream, key) || !StreamReadTextChecked(stream, value))
      return false;
    // insert_or_assign lets the later value of a repeated key win; pairs read before a later
    // failure stay in the map.
    items_.insert_or_assign(std::move(key), std::move(value));
  }
  return true;
}

void TvxStringMap::SaveToStream(sys::TStream& stream) const {
  StreamWriteInt(stream, static_cast<std::int32_t>(items_.size()));
  for (const auto& [key, value] : items_) {
    StreamWriteText(stream, key);
    StreamWriteText(stream, value);
  }
}

void TvxStringMatrix::Clear() { maps_.clear(); }

TvxStringMap& TvxStringMatrix::Add() {
  maps_.push_back(std::make_unique<TvxStringMap>());
  return *maps_.back();
}

bool TvxStringMatrix::ParseStream(sys::TStream& stream) {
  Clear();
  if (StreamRemaining(stream) < 4)
    return false;
  std::int32_t count = 0;
  StreamReadInt(stream, count);
  for (std::int32_t i = 0; i < count; ++i) {
    if (StreamRemaining(stream) < kMinMapBytes)
      return false;
    auto map = std::make_unique<TvxStringMap>();
    if (!map->LoadFromStream(stream))
      return false;
    // A map joins the list only after it has loaded whole; a partly read one is freed when it goes
    // out of scope.
    maps_.push_back(std::move(map));
  }
  return true;
}

TvxEnhanceStream& TvxStringMatrix::Scratch() {
  if (!scratch_)
    scratch_ = std::make_unique<TvxEnhanceStream>();
  return *scratch_;
}

bool TvxStringMatrix::LoadFromStream(sys::TStream& source) {
  TvxEnhanceStream& scratch = Scratch();
  scratch.Clear();
  scratch.CopyFrom(source, 0);
  // The copy leaves the scratch positioned at its end, so without this rewind the parse would find
  // no bytes left.
  scratch.SetPosition(0);
  return ParseStream(scratch);
}

void TvxStringMatrix::SaveToStream(sys::TStream& stream) const {
  StreamWriteInt(stream, static_cast<std::int32_t>(maps_.size()));
  for (const auto& map : maps_)
    map->SaveToStream(stream);
}

std::vector<char> TvxStringMatrix::SaveToBuffer() {
  TvxEnhanceStream& scratch = Scratch();
  // Cleared so the buffer holds only this save and no bytes left over from an earlier load or
  // save.
  scratch.Clear();
  SaveToStream(scratch);
  return StreamToBuffer(scratch);
}
