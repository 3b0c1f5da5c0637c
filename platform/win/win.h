// The window-message layer (namespace win), in one include.
#pragma once

#include "platform/win/activation.h"
#include "platform/win/library.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "platform/win/process_watch.h"
#include "platform/win/remote.h"
#include "platform/win/timer.h"
#include "platform/win/types.h"
#include "platform/win/window.h"
