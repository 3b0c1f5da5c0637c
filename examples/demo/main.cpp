// The demo: what of the suite runs on this machine today, end to end.
//   1. a login request written in the envelope's text and packet forms and
//      read back, as the core and the server exchange it;
//   2. a project plan built with the project model and scheduled on its work
//      calendar (early and late dates, floats, critical path);
//   3. every input control in a real window, with its pop-ups, saved as PNG.
// Usage: kw-demo <output folder>
#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/net_packet.h"
#include "core/runtime/xml_stream.h"
#include "examples/demo/charts_demo.h"
#include "examples/demo/controls_demo.h"
#include "examples/demo/gantt_grid_demo.h"
#include "examples/demo/grid_demo.h"
#include "examples/demo/grid_menu_demo.h"
#include "examples/demo/grid_store_demo.h"
#include "examples/demo/house_plan.h"
#include "examples/demo/print_demo.h"
#include "examples/demo/views_demo.h"
#include "platform/base/date_time.h"
#include "platform/base/exception.h"
#include "tools/controls/lunar_date.h"
#include "tools/model/calculator.h"
#include "tools/model/model.h"

namespace {

// Writes one request in both the text and the packet form and reads it back from the packet,
// printing both sizes and the values read.
void ShowEnvelope() {
  std::puts("== A login request in the envelope's two forms");
  TXmlStream request;
  request.Operate = "300303";
  request.ClientId = "demo";
  request.SetValue("userid", "zhangsan");
  request.SetValue("accountbook", "演示账套");
  const char master[] = "binary </vxerp_msg> bytes";
  // sizeof takes the terminating zero too, so 26 bytes, including a run that looks like a closing
  // tag, go into the master stream.
  request.MasterStream.WriteBuffer(master, sizeof master);

  const std::string text = request.SaveToText();
  TvxNetPacketAllocator pool{1, 1 << 20};
  TvxNetPacket* packet = pool.Allocate();
  request.SaveToPacket(*packet);
  // The size is taken first; then the body is rewound to 0 so that LoadFromPacket reads it from
  // its start.
  const auto packetBytes = packet->Body().Size();
  packet->Body().SetPosition(0);
  TXmlStream received;
  received.LoadFromPacket(*packet);
  packet->Release();

  std::printf("text form: %zu bytes; packet form: %lld bytes\n", text.size(),
              static_cast<long long>(packetBytes));
  std::printf("read back: operate=%s userid=%s accountbook=%s master=%lld bytes\n\n",
              received.Operate.c_str(), received.GetValue("userid").c_str(),
              received.GetValue("accountbook").c_str(),
              static_cast<long long>(received.MasterStream.Size()));
}

std::string Day(sys::TDateTime date) {
  return sys::FormatDateTime("yyyy-mm-dd", date) + " " + CnDateOfDateStr(date);
}

void ShowSchedule() {
  using namespace KWPrjStruct;
  std::puts("== A house plan scheduled on a Monday-to-Friday calendar with holidays");
  TVXProject project;
  // false: the last step lasts one day rather than being a milestone.
  BuildHousePlan(project, false);

  std::printf("%-2s %-10s %4s  %-24s %-24s %5s %5s %s\n", "", "task", "days", "early start",
              "late start", "total", "free", "critical");
  for (int i = 0; i < project.ChildCount(); ++i) {
    // Each child is printed with its early and late start, total float and free days.
    const TVXPrjObject* task = project.GetChild(i);
    std::printf("%-2s %-10s %4.0f  %-24s %-24s %5.0f %5.0f %s\n", task->TaskID.c_str(),
                task->Name.c_str(), task->CostDays, Day(task->ASAP_StartDate).c_str(),
                Day(task->ALAP_StartDate).c_str(), task->TotalDiff, task->FreeDays,
                task->Critical ? "yes" : "");
  }
  std::printf("project: %s to %s\n\n", Day(project.StartDate).c_str(), Day(project.EndDate).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument the pictures go to the current folder.
  const std::string outDir = argc > 1 ? argv[1] : ".";
  std::filesystem::create_directories(outDir);
  // The QApplication is made before any demo step, as the window demos need one.
  QApplication app(argc, argv);
  // Only the envelope and schedule steps are inside the try; a sys::Exception there ends the demo
  // with 1 before any window demo runs.
  try {
    ShowEnvelope();
    ShowSchedule();
  } catch (const sys::Exception& e) {
    std::fprintf(stderr, "demo failed: %s\n", e.what());
    return 1;
  }
  std::puts("== The input controls in a real window");
  // Bitwise OR runs both demos whatever the first returns; result is nonzero if either failed.
  int result = RunControlsDemo(outDir) | RunChartsDemo(outDir);
  std::puts("== The project grid beside the Gantt chart");
  // Each later step runs only while result is still 0, so the first nonzero code is the one
  // returned and the remaining demos are skipped.
  if (result == 0) result = RunGanttGridDemo(outDir);
  std::puts("== The data-entry grid");
  if (result == 0) result = RunGridDemo(outDir);
  if (result == 0) result = RunGridStoreDemo(outDir);
  if (result == 0) result = RunGridMenuDemo(outDir);
  std::puts("== The calendar views");
  if (result == 0) result = RunViewsDemo(outDir);
  std::puts("== Printing to PDF");
  if (result == 0) result = RunPrintDemo(outDir);
  if (result == 0) std::printf("pictures written to %s\n", outDir.c_str());
  return result;
}
