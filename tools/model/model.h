// The project model in one include: containers, task data, calendar, nodes,
// links, iterators, observers, WBS rules and the project root.
#pragma once

#include "tools/model/change_link.h"
#include "tools/model/iterators.h"
#include "tools/model/pointer_array.h"
#include "tools/model/prj_cale.h"
#include "tools/model/prj_object.h"
#include "tools/model/project.h"
#include "tools/model/task_data.h"
#include "tools/model/task_link.h"
#include "tools/model/wbs_rule.h"
