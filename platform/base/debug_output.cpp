/*
 * Routes diagnostic text through one replaceable sink under a single mutex, falling back to
 * stderr; ScopedDebugCapture installs a sink that appends each text to a shared list and puts the
 * previous sink back when destroyed.
 */
#include "platform/base/debug_output.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace sys {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}
DebugSink& CurrentSink() {
  static DebugSink sink;
  return sink;
}

void WriteToStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

void OutputDebugString(std::string_view text) {
  // The lock is held while the sink runs, so a sink must not write debug output or change the sink
  // itself.
  std::lock_guard lock(SinkMutex());
  if (CurrentSink())
    CurrentSink()(text);
  else
    WriteToStderr(text);
}

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard lock(SinkMutex());
  return std::exchange(CurrentSink(), std::move(sink));
}

struct ScopedDebugCapture::State {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

ScopedDebugCapture::ScopedDebugCapture() : state_(std::make_shared<State>()) {
  // The lambda holds its own reference to State, so a copy of the sink kept elsewhere still has
  // valid storage.
  previous_ = SetDebugSink([state = state_](std::string_view text) {
    std::lock_guard lock(state->mutex);
    state->lines.emplace_back(text);
  });
}

ScopedDebugCapture::~ScopedDebugCapture() { SetDebugSink(std::move(previous_)); }

std::vector<std::string> ScopedDebugCapture::Lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

bool ScopedDebugCapture::Contains(std::string_view part) const {
  std::lock_guard lock(state_->mutex);
  for (const std::string& line : state_->lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace sys
