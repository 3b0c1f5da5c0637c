/*
 * Renders the planning charts in real Qt windows and saves PNG pictures of them to a folder. The
 * pictures are a Gantt chart and a network chart of a partly progressed house plan, a five-node
 * flow chart, a 2,000-task layered network with its navigation overview, and the house plan as a
 * double-code network. Each picture function builds its own form and project, shows the form and
 * lets Qt process events so the widget paints, then grabs it. Some functions also draw the whole
 * chart into an image through a gdi device. RunChartsDemo calls them in order, stops at the first
 * that fails, and prints layout timings.
 */
#include "examples/demo/charts_demo.h"
#include "examples/demo/demo_pictures.h"
#include "examples/demo/house_plan.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/date_time.h"
#include "platform/gdi/painter_device.h"
#include "platform/vcl/forms.h"
#include "tools/charts/dc_chart.h"
#include "tools/charts/flow_chart.h"
#include "tools/charts/nav_image.h"
#include "tools/charts/gantt.h"
#include "tools/charts/nav_image.h"
#include "tools/charts/net_chart.h"
#include "tools/model/calculator.h"
#include "tools/model/model.h"

namespace {

using namespace KWPrjStruct;

// The house plan, scheduled, half built by the state date.
void BuildProgressedHousePlan(TVXProject& project, TDateTime stateDate) {
  // Tasks ending by the state date become finished, tasks spanning it become started, and later
  // tasks keep their plan.
  BuildHousePlan(project, true);
  // Progress as a site report would give it: done, under way, not begun.
  for (int i = 0; i < project.ChildCount(); ++i) {
    TVXPrjObject* t = project.GetChild(i);
    if (t->EndDate <= stateDate) {
      t->TaskStatus = tsFinished;
      t->FactStartDate = t->StartDate;
      // The second task's actual end is one day after its planned end.
      t->FactEndDate = t->EndDate + (i == 1 ? 1 : 0);
      t->FactCostDays = t->CostDays;
      t->FactWorkLoad = 100;
    } else if (t->StartDate <= stateDate) {
      t->TaskStatus = tsStarted;
      t->FactStartDate = t->StartDate;
      t->FactCostDays = stateDate - t->StartDate;
      t->ProcessDate = stateDate;
      // The third task's actual 30 differs from the 60 of the other started tasks, against a
      // planned 45.
      t->FactWorkLoad = i == 2 ? 30 : 60;
      t->PlanWorkLoad = 45;
    }
  }
}

bool GanttPictures(const std::string& outDir) {
  TVXProject project;
  const TDateTime stateDate = sys::EncodeDate(2026, 10, 20);
  BuildProgressedHousePlan(project, stateDate);
  vcl::TForm form(nullptr);
  form.SetCaption("甘特图");
  form.SetBounds(40, 40, 1180, 340);
  auto* gantt = new TVXGantt(&form);
  gantt->SetParent(&form);
  gantt->SetAlign(vcl::alClient);
  // A manual state date makes the chart use the same state date the progress was built against.
  gantt->SetStateDateType(sdtManual);
  gantt->SetManualStateDate(stateDate);
  gantt->SetShowProgressLine(true);
  gantt->SetShowPgViewLine(true);
  gantt->SetShowHLine(true);
  gantt->SetProject(&project);
  project.SetSelected(project.GetChild(2));
  form.Show();
  // Lets the form lay out and paint before the widget is grabbed.
  QApplication::processEvents();
  const bool window = SavePng(gantt->Widget()->grab().toImage(), outDir + "/gantt.png");

  // Sized to the chart's total extent rather than the window, so parts scrolled out of view are
  // drawn too.
  QImage whole(gantt->GetTotalWidth(), gantt->GetTotalHeight(), QImage::Format_RGB32);
  whole.fill(Qt::white);
  {
    gdi::ImageDc dc(whole);
    // A transparent background mode keeps text from painting over the white fill.
    dc.SetBkMode(gdi::TRANSPARENT);
    gantt->Draw(dc, {0, 0, whole.width(), whole.height()}, whole.height());
  }
  const bool picture = SavePng(whole, outDir + "/gantt_picture.png");
  // Both saves have already run, so one failed file does not stop the other.
  return window && picture;
}

bool FlowPicture(const std::string& outDir) {
  vcl::TForm form(nullptr);
  form.SetCaption("流程图");
  form.SetBounds(40, 40, 760, 300);
  auto* chart = new TVXFlowChartEx(&form);
  chart->SetParent(&form);
  chart->SetAlign(vcl::alClient);
  TVXFlowNodeEx* start = chart->NewFlowNode();
  start->Text = "立项";
  chart->NewFlowNode()->Text = "设计";
  TVXFlowNodeEx* build = chart->NewFlowNode();
  build->Text = "施工";
  chart->SetSelectedNode(start);
  chart->NewFlowNode()->Text = "采购";
  TVXFlowNodeEx* check = chart->NewFlowNode();
  check->Text = "验收";
  // The fifth node gets the third as its predecessor; the other nodes are left unlinked.
  check->AddPrevNode(build);
  form.Show();
  QApplication::processEvents();
  return SavePng(chart->Widget()->grab().toImage(), outDir + "/flow_chart.png");
}

// A plan of n tasks in layers of 20, each after the first layer following
// one or two tasks of the layer before.
void BuildLayeredPlan(TVXProject& project, int n) {
  // Task i lies in layer i / 20, and layerStart is the first index of the layer before it. For i =
  // 45, layerStart is 20; the first predecessor is T35 (315 % 20 = 15), and since 45 is odd a
  // second is T30 (590 % 20 = 10).
  constexpr int kWidth = 20;
  project.BeginUpdate();
  for (int i = 0; i < n; ++i) {
    TVXPrjObject* t = project.InsertChild(project.ChildCount(), ttTask);
    t->SetTaskID("T" + std::to_string(i));
    t->SetName("工序" + std::to_string(i + 1));
    if (i < kWidth) continue;
    const int layerStart = i / kWidth * kWidth - kWidth;
    t->AddFrontTaskImpl("T" + std::to_string(layerStart + (i * 7) % kWidth));
    if (i % 2) t->AddFrontTaskImpl("T" + std::to_string(layerStart + (i * 13 + 5) % kWidth));
    // Marks the first task of each layer from the second layer on, since tasks of the first layer
    // continue before this line.
    t->Critical = i % kWidth == 0;
  }
  project.EndUpdate();
}

bool NetworkPictures(const std::string& outDir) {
  TVXProject house;
  BuildProgressedHousePlan(house, sys::EncodeDate(2026, 10, 20));
  vcl::TForm form(nullptr);
  form.SetCaption("网络图");
  form.SetBounds(40, 40, 1180, 620);
  auto* chart = new TVXNetChart(&form);
  chart->SetParent(&form);
  chart->SetAlign(vcl::alClient);
  chart->SetProject(&house);
  const auto started = std::chrono::steady_clock::now();
  // Only the automatic layout is timed.
  chart->AutoAlign();
  const double houseMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  house.SetSelected(house.GetChild(2));
  form.Show();
  QApplication::processEvents();
  bool ok = SavePng(chart->Widget()->grab().toImage(), outDir + "/network_chart.png");

  // The whole chart as a printer gets it: no selection marks.
  QImage whole(chart->GetTotalWidth(), chart->GetTotalHeight(), QImage::Format_RGB32);
  whole.fill(Qt::white);
  {
    gdi::ImageDc dc(whole);
    dc.SetBkMode(gdi::TRANSPARENT);
    chart->Draw(dc, {0, 0, whole.width(), whole.height()}, false);
  }
  // ok is placed last so that the save runs even after an earlier failure.
  ok = SavePng(whole, outDir + "/network_picture.png") && ok;

  // The large plan with its overview at the right.
  chart->SetAlign(vcl::alNone);
  // Fixed bounds leave room on the right for the overview at x = 910.
  chart->SetBounds(0, 0, 900, 620);
  auto* overview = new TNavigationImage(&form);
  overview->SetBounds(910, 10, 260, 200);
  overview->SetShowing(true);
  chart->SetNavigationImage(overview);
  TVXProject large;
  BuildLayeredPlan(large, 2000);
  chart->SetProject(&large);
  const auto before = std::chrono::steady_clock::now();
  chart->AutoAlign();
  const double largeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
  // Waits up to 2 s for the overview's resize timer Tag to return to 0; a timeout only prints a
  // warning, and the pictures are still saved.
  if (!QTest::qWaitFor([&] { return overview->ResizeTimer->Tag == 0; }, 2000))
    std::fprintf(stderr, "network chart: the overview's sizing did not settle within 2 s\n");
  chart->ShowNavigation();
  // Looks up the task named for index 1010, since names count from 1.
  chart->FindTaskByName("工序1011");
  QApplication::processEvents();
  ok = SavePng(chart->Widget()->grab().toImage(), outDir + "/network_2000.png") && ok;
  ok = SavePng(overview->Widget()->grab().toImage(), outDir + "/network_overview.png") && ok;
  std::printf("network chart laid out: the house plan (%d tasks) in %.1f ms, 2,000 tasks in %.1f ms\n",
              house.ChildCount(), houseMs, largeMs);
  // Detaches the overview and the projects before returning; large is destroyed before the form,
  // so the chart must not keep pointing at it.
  chart->SetNavigationImage(nullptr);
  chart->SetProject(nullptr);
  return ok;
}

// The house plan as an activity-on-arrow network, with its overview beside it.
bool DoubleCodePictures(const std::string& outDir) {
  TVXProject project;
  BuildHousePlan(project, true);
  vcl::TForm form(nullptr);
  form.SetCaption("双代号网络图");
  form.SetBounds(40, 40, 1200, 460);
  auto* chart = new TVXDblCode(&form);
  chart->SetParent(&form);
  chart->SetBounds(0, 0, 900, 460);
  auto* overview = new TNavigationImage(&form);
  overview->SetBounds(910, 10, 280, 200);
  overview->SetShowing(true);
  chart->SetNavigationImage(overview);
  form.Show();
  QApplication::processEvents();
  const auto start = std::chrono::steady_clock::now();
  // The time for SetProject is what is printed as the layout time.
  chart->SetProject(&project);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("double-code chart: %d tasks laid out in %.1f ms\n", project.TaskIterator.Count(), ms);
  // Selects the middle task by task order, so the selection shows in both pictures.
  project.SetSelected(project.TaskIterator[project.TaskIterator.Count() / 2]);
  chart->Invalidate();
  // The overview shows its picture once its sizing has settled.
  if (!QTest::qWaitFor([&] { return overview->ResizeTimer->Tag == 0; }, 2000))
    std::fprintf(stderr, "double-code chart: the overview's sizing did not settle within 2 s\n");
  QApplication::processEvents();
  const bool window = SavePng(chart->Widget()->grab().toImage(), outDir + "/double_code.png");
  const bool picture = SavePng(overview->Widget()->grab().toImage(), outDir + "/double_code_overview.png");
  return window && picture;
}

}  // namespace

int RunChartsDemo(const std::string& outDir) {
  std::puts("== The planning charts in a real window");
  const bool ok =
      GanttPictures(outDir) && FlowPicture(outDir) && NetworkPictures(outDir) && DoubleCodePictures(outDir);
  if (ok)
    std::printf("gantt.png, gantt_picture.png, flow_chart.png, network_chart.png, network_picture.png, "
                "network_2000.png, network_overview.png, double_code.png and double_code_overview.png "
                "written to %s\n",
                outDir.c_str());
  // The exit status is 0 only when every picture function succeeded.
  return ok ? 0 : 1;
}
