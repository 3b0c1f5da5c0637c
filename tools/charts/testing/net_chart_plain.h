#pragma once
// The network chart's grid placement written out step by step, the way the
// rules read: recursive, scanning the outline for every overlap test and the
// siblings for every group bound. Tests compare the indexed layout with it
// on small plans; the marks of a node in progress and "placed means row >= 0"
// are the same as in the layout.

#include "tools/model/model.h"

namespace KWPrjStruct::testing {

void PlainAlignTaskPosition(TVXProject& project);

}  // namespace KWPrjStruct::testing

#include "tools/charts/net_chart_layout.h"

namespace KWPrjStruct::testing {

// Routing written out the same way: the full grid sweep, every routed link
// scanned for each nudge and each bridge. Shared cells route all their
// nodes in outline order and links to hidden nodes stay unrouted, as in
// the router.
void PlainAlignTaskLinkPosition(TVXProject& project, const TNCMetrics& metrics);
// Its last step alone: every link's bridges made anew over the routes the
// links hold (links with both ends visible only).
void PlainBuildTaskLinkBridges(TVXProject& project);

}  // namespace KWPrjStruct::testing
