// The class library's timer component: OnTimer every Interval milliseconds
// on the Qt loop of the thread that made it, while Enabled.
#pragma once

#include <functional>
#include <memory>

#include "platform/win/types.h"

class QTimer;

namespace win {

class TTimer {
public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  // Enabled is true and Interval 1000 at creation; nothing fires until
  // OnTimer is assigned. Setting either restarts the count.
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  UINT Interval() const { return interval_; }
  void SetInterval(UINT ms);
  void SetOnTimer(std::function<void()> handler);

private:
  void Update();

  std::unique_ptr<QTimer> timer_;
  std::function<void()> onTimer_;
  bool enabled_ = true;
  UINT interval_ = 1000;
};

} // namespace win
