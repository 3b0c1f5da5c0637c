#pragma once
// Helpers of the chart tests: the message of an exception, and the calls of
// one kind that a recording DC kept.

#include <functional>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"

namespace KWPrjStruct::testing {

// The message of the class library's exception the action raises; "" when none.
inline std::string Raised(const std::function<void()>& action) {
  try {
    action();
  } catch (const sys::Exception& e) {
    return e.message();
  }
  return "";
}

inline std::vector<gdi::Record> OfKind(const std::vector<gdi::Record>& records, gdi::RecordKind kind) {
  std::vector<gdi::Record> out;
  for (const auto& r : records)
    if (r.kind == kind) out.push_back(r);
  return out;
}

inline std::vector<gdi::Record> OfKind(const gdi::MetafileDc& dc, gdi::RecordKind kind) {
  return OfKind(dc.Records(), kind);
}

}  // namespace KWPrjStruct::testing
