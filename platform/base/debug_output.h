// OutputDebugString: diagnostics of threads and engines go to one sink,
// stderr by default (one line per call). Tests capture them. Thread-safe:
// calls are serialised, so a sink sees one call at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

using DebugSink = std::function<void(std::string_view)>;

void OutputDebugString(std::string_view text);
// Installs a sink (an empty one restores stderr); returns the previous sink.
DebugSink SetDebugSink(DebugSink sink);

// Collects every text written while it lives, then restores the previous sink.
class ScopedDebugCapture {
 public:
  ScopedDebugCapture();
  ~ScopedDebugCapture();
  ScopedDebugCapture(const ScopedDebugCapture&) = delete;
  ScopedDebugCapture& operator=(const ScopedDebugCapture&) = delete;

  std::vector<std::string> Lines() const;
  bool Contains(std::string_view part) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  DebugSink previous_;
};

}  // namespace sys
