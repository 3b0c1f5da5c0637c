// The wait box functions that the GUI thread's waits call: ShowWaitBox
// prepares a wait, PollWaitBox keeps the messages flowing and reports how the
// wait must end, HideWaitBox ends it. This form-less edition shows nothing:
// it pumps the thread's messages, and Esc (CancelWaitBox) cancels.
#pragma once

#include <string>

void ShowWaitBox(bool retry, const std::string& hint);
// 0 go on waiting, 1 cancelled, 2 the application is terminating, 3 Retry.
int PollWaitBox(int position, int maximum, unsigned delayMs);
void HideWaitBox();
// The user asked to cancel the wait in progress (the Esc key).
void CancelWaitBox();
