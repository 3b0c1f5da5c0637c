/*
 * Each TTimer owns one QTimer, and every setter stores its value and calls Update. Update stops
 * the QTimer and starts it again only while enabled, with a nonzero interval and a handler, so any
 * change restarts the count.
 */
#include "platform/win/timer.h"

#include <QTimer>
#include <algorithm>

#include "platform/win/window_registry.h"

namespace win {

TTimer::TTimer() : timer_(std::make_unique<QTimer>()) {
  QObject::connect(timer_.get(), &QTimer::timeout, [this] {
    // The handler may free this timer: keep what runs alive for the call.
    const auto handler = onTimer_;
    if (!handler)
      return;
    try {
      handler();
    } catch (...) {
      detail::HandleDispatchException(std::current_exception());
    }
  });
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

void TTimer::SetInterval(UINT ms) {
  interval_ = ms;
  Update();
}

void TTimer::SetOnTimer(std::function<void()> handler) {
  onTimer_ = std::move(handler);
  Update();
}

void TTimer::Update() {
  timer_->stop();
  // The interval is capped at 0x7FFFFFFF because QTimer::start takes an int.
  if (enabled_ && interval_ > 0 && onTimer_)
    timer_->start(static_cast<int>(std::min<UINT>(interval_, 0x7FFFFFFF)));
}

} // namespace win
