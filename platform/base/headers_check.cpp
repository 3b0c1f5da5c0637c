#include "platform/base/sys.h"
#include "platform/base/ini_document.h"
