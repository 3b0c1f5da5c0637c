// The demo's house-building plan, shared by the schedule print-out and the
// chart pictures.
#pragma once

namespace KWPrjStruct {
class TVXProject;
}

// Eight steps with finish-to-start links on a Monday-to-Friday calendar with
// the National Day holidays, from Mon 21 Sep 2026, scheduled. With
// milestoneAtEnd the last step ("竣工验收") is a 0-day milestone, else it
// lasts one day.
void BuildHousePlan(KWPrjStruct::TVXProject& project, bool milestoneAtEnd);
