// Index of the WBS codes of one node's children, so that finding a free code
// among many siblings does not compare against every sibling. Built on demand
// for long child lists and kept in step by SetWBS and the tree operations.
#pragma once

#include <string>
#include <unordered_map>

#include "tools/model/prj_object.h"

namespace KWPrjStruct {

class TWbsSiblingIndex {
public:
  // Whether a child of parent other than self carries code.
  static bool Taken(const TVXPrjObject* parent, const TVXPrjObject* self, const std::string& code);
  static void Changed(TVXPrjObject* parent, const std::string& oldCode, const std::string& newCode);
  static void Added(TVXPrjObject* parent, const TVXPrjObject* child);
  static void Removed(TVXPrjObject* parent, const TVXPrjObject* child);
  static void Reset(TVXPrjObject* parent) { parent->WbsIndex.reset(); }

private:
  static constexpr int kMinChildren = 32;
  std::unordered_map<std::string, int> Counts;
};

} // namespace KWPrjStruct
