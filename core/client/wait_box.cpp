#include "core/client/wait_box.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/vcl/forms.h"

namespace {

bool cancelled = false;  // GUI thread only

bool Terminating() {
  return !QCoreApplication::instance() || (vcl::Application && vcl::Application->Terminated()) ||
         QCoreApplication::closingDown();
}

} // namespace

void ShowWaitBox(bool, const std::string&) { cancelled = false; }

int PollWaitBox(int, int, unsigned) {
  if (Terminating())
    return 2;
  if (cancelled)
    return 1;
  // Waits for the next event; a timer makes sure the caller looks at its own
  // condition again even when nothing arrives.
  QTimer tick;
  tick.setSingleShot(true);
  tick.start(50);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return 0;
}

void HideWaitBox() {}

void CancelWaitBox() { cancelled = true; }
