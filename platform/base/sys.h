// The base of the platform layer (namespace sys), in one include.
#pragma once

#include "platform/base/date_time.h"
#include "platform/base/debug_output.h"
#include "platform/base/environment.h"
#include "platform/base/exception.h"
#include "platform/base/ini_file.h"
#include "platform/base/memory_stream.h"
#include "platform/base/numbers.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/base/stream.h"
#include "platform/base/string_list.h"
#include "platform/base/text.h"
