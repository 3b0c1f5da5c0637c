#pragma once
// A network chart layout's host without a window: fixed metrics and zoom,
// the fixed-metrics test font, and nothing to scroll, repaint or report.

#include "tools/charts/net_chart_project.h"

namespace KWPrjStruct::testing {

class TFixedNetHost : public TNCHost {
 public:
  explicit TFixedNetHost(const TNCMetrics& metrics, int zoom = 8) : metrics_(metrics), zoom_(zoom) {
    font_.SetName(gdi::kTestFontFace);
    font_.SetHeight(-12);
  }
  TNCMetrics Metrics() override { return metrics_; }
  int Zoom() const override { return zoom_; }
  const vcl::TFont& ChartFont() const override { return font_; }
  void AdjustScrollBar(bool) override {}
  void ChartChanged() override {}
  void ShowNavigation() override {}
  bool IsVisible() const override { return true; }
  void TaskSelected(TVXProject*, TVXPrjObject*) override {}

 private:
  TNCMetrics metrics_;
  int zoom_;
  vcl::TFont font_;
};

}  // namespace KWPrjStruct::testing
