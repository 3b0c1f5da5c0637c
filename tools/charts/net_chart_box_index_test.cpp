// The network chart's culling: the box index answers what a scan of every
// box answers, and a paint through it records exactly what drawing every
// node and link meeting the rectangle records, also after drags, folds and
// deletions; the extent follows the layout the same way.
#include "tools/charts/net_chart_box_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tools/charts/net_chart_project.h"
#include "tools/charts/testing/net_chart_host.h"
#include "tools/charts/testing/net_chart_paint_scan.h"
#include "tools/model/testing/project_generator.h"

namespace KWPrjStruct {
namespace {

std::vector<int> Scan(const std::vector<TNCBoxIndex::TItem>& items, const gdi::TRect& r) {
  std::vector<int> ids;
  for (const auto& item : items)
    if (TNCBoxIndex::Meets(item.box, r)) ids.push_back(item.id);
  return ids;
}

struct BoxCase {
  const char* name;
  int count;
  int span;      // boxes lie in [0, span)^2
  int maxSide;   // largest side of a box
};

class BoxIndex : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxIndex, AnswersWhatAScanOfEveryBoxAnswers) {
  const BoxCase& c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.count * 31 + c.maxSide));
  auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(std::max(1, n))); };
  std::vector<TNCBoxIndex::TItem> items;
  for (int i = 0; i < c.count; ++i) {
    const int l = below(c.span), t = below(c.span);
    items.push_back({{l, t, l + below(c.maxSide + 1), t + below(c.maxSide + 1)}, i});
  }
  TNCBoxIndex index;
  index.Build(items);
  EXPECT_EQ(index.Size(), items.size());
  for (int q = 0; q < 200; ++q) {
    const int l = below(c.span + 200) - 100, t = below(c.span + 200) - 100;
    const gdi::TRect r{l, t, l + below(c.span / 4 + 2), t + below(c.span / 4 + 2)};
    std::vector<int> got;
    index.Query(r, got);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, Scan(items, r)) << c.name << " query " << q;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxIndex,
                         ::testing::Values(BoxCase{"empty", 0, 1000, 10}, BoxCase{"one", 1, 1000, 10},
                                           BoxCase{"one_leaf", 16, 1000, 50}, BoxCase{"points", 3000, 5000, 0},
                                           BoxCase{"small", 5000, 20000, 300},
                                           BoxCase{"tall_and_wide", 2000, 20000, 20000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoxIndexEdges, EdgesCountAndRebuildingReplacesTheBoxes) {
  TNCBoxIndex index;
  index.Build({{{0, 0, 10, 10}, 7}});
  std::vector<int> got;
  index.Query({10, 10, 20, 20}, got);  // corners touch
  EXPECT_EQ(got, std::vector<int>{7});
  got.clear();
  index.Query({11, 0, 20, 20}, got);
  EXPECT_TRUE(got.empty());
  index.Build({});
  index.Query({0, 0, 10, 10}, got);
  EXPECT_TRUE(got.empty());
}

// ---------------------------------------------------------------- the paint

class NetworkPaintCulling : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TGeneratorOptions o;
    o.Nodes = 400;
    o.Shape = testing::TPlanShape::Balanced;
    o.FanOut = 6;
    o.Seed = 21;
    project_ = testing::GenerateProject(o);
    project_->Calculate();
    // Everything shown: each node expanded, the top summaries listed again.
    for (int i = 0; i < project_->ObjectIterator.Count(); ++i) project_->ObjectIterator[i]->Expanded = true;
    for (int i = 0; i < project_->ChildCount(); ++i) {
      TVXPrjObject* top = project_->GetChild(i);
      if (top->ChildCount() == 0) continue;
      project_->ExpandFoldIterator.Fold(top->VisibleIndex);
      project_->ExpandFoldIterator.Expand(top);
    }
    layout_.SetProject(project_.get());
    layout_.AutoAlign();
  }

  // Random rectangles over the chart and beyond its edges.
  void ExpectSameAsDrawingEveryMeetingOne(const char* when) {
    EXPECT_EQ(layout_.MaxLeft(), NCMaxLeft(*project_)) << when;
    EXPECT_EQ(layout_.MaxTop(), NCMaxTop(*project_)) << when;
    const TNCMetrics m = host_.Metrics();
    const int w = (layout_.MaxLeft() + 2) * m.CellWidth(), h = (layout_.MaxTop() + 2) * m.CellHeight();
    std::mt19937 rng(5);
    for (int q = 0; q < 12; ++q) {
      // The chart's top left corner first, then anywhere.
      const int l = q == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(w + 400)) - 200;
      const int t = q == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(h + 400)) - 200;
      const gdi::TRect r{l, t, l + 1920, t + 1080};
      gdi::MetafileDc indexed, every;
      layout_.Draw(indexed, r);
      testing::DrawEveryMeetingOne(layout_, host_, every, r);
      if (q == 0) {
        ASSERT_FALSE(indexed.Records().empty()) << when << ": the corner shows nodes";
      }
      ASSERT_TRUE(testing::SameCalls(indexed.Records(), every.Records())) << when << ", rectangle " << q;
    }
  }

  testing::TFixedNetHost host_{TNCMetrics{120, 40, 40, 20}};
  TNCProject layout_{&host_};
  std::unique_ptr<TVXProject> project_;
};

TEST_F(NetworkPaintCulling, DrawsWhatEveryMeetingNodeAndLinkDrawsAsTheLayoutChanges) {
  ExpectSameAsDrawingEveryMeetingOne("laid out");

  // A node dragged two cells down and one right, past the last column.
  TVXPrjObject* node = project_->ExpandFoldIterator[5];
  layout_.Project->SetSelected(node);
  const TNCMetrics m = host_.Metrics();
  const TRect box = NCTaskClientRect(m, node);
  layout_.MouseDown(0, box.Left + 5, box.Top + 5);
  const int x = (layout_.MaxLeft() + 1) * m.CellWidth() + 50, y = box.Top + 2 * m.CellHeight() + 5;
  layout_.MouseMove(x, y);
  layout_.MouseUp(0, x, y);
  ASSERT_EQ(node->ChartLeft, NCMaxLeft(*project_));
  ExpectSameAsDrawingEveryMeetingOne("after a drag");

  // A summary folded through the model (its update scope aligns again).
  TVXPrjObject* summary = nullptr;
  for (int i = 0; i < project_->ExpandFoldIterator.Count() && !summary; ++i)
    if (project_->ExpandFoldIterator[i]->ChildCount() > 0) summary = project_->ExpandFoldIterator[i];
  ASSERT_NE(summary, nullptr);
  project_->ExpandFoldIterator.Fold(summary->VisibleIndex);
  ExpectSameAsDrawingEveryMeetingOne("after a fold");

  // A task deleted, then nodes moved by hand and the links routed again.
  TVXPrjObject* last = project_->ExpandFoldIterator[project_->ExpandFoldIterator.Count() - 1];
  last->Parent()->DeleteChild(last);
  ExpectSameAsDrawingEveryMeetingOne("after a deletion");
  for (int i = 0; i < project_->ExpandFoldIterator.Count(); i += 7) project_->ExpandFoldIterator[i]->ChartTop += 3;
  layout_.AlignTaskLinkPosition();
  ExpectSameAsDrawingEveryMeetingOne("after moves by hand");
}

}  // namespace
}  // namespace KWPrjStruct
