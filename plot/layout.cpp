#include "plot/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The smallest plot area side, and the most one side may be longer than
// the other: a frame of any registered shape stays visible.
constexpr double kLeastArea = 100, kMostAspect = 1000;
// The plot area fits a box as tall as this part of its width.
constexpr double kAreaBoxHeight = 0.8;
constexpr double kTitleSize = 14;

// Ticks along an axis of pixels length for range r, as many as fit: each
// label's extent along the axis (room(label)) with a gap between them.
template <typename Room>
std::vector<Tick> FittingTicks(const Range& r, double pixels, bool reversed, const Room& room) {
  std::vector<Tick> ticks;
  for (int count = std::clamp(static_cast<int>(pixels / 40), 1, 12); count >= 1; --count) {
    double step = 0;
    const std::vector<double> values = AxisTicks(r.lo, r.hi, count, step);
    ticks.clear();
    double widest = 0;
    const double slack = 0.01;  // a tick on the area's edge, up to rounding
    for (double v : values) {
      double at = (v - r.lo) / (r.hi - r.lo) * pixels;
      if (reversed) at = pixels - at;
      if (at < -slack || at > pixels + slack) continue;
      ticks.push_back({at, TickLabel(v, step)});
      widest = std::max(widest, room(ticks.back().label));
    }
    const double spacing = step / std::fabs(r.hi - r.lo) * pixels;
    if (ticks.size() < 2 || spacing >= widest + 2 * kCharWidth) break;
  }
  return ticks;
}

// The plot area's width over its height.
double AreaAspect(const PlotAxes& axes, const PlotOptions& options, const Range& x, const Range& y) {
  double aspect = 1;
  PlotAspect kind = options.aspect;
  if (kind == PlotAspect::kAuto) kind = axes.geographic ? PlotAspect::kGeo : PlotAspect::kEqual;
  switch (kind) {
    case PlotAspect::kFrame:
      aspect = options.frameWidth / options.frameHeight;
      break;
    case PlotAspect::kGeo: {
      // A degree of longitude is cos(latitude) of one of latitude; at the
      // poles a hundredth keeps the area from vanishing.
      const double middle = (y.lo + y.hi) / 2 * M_PI / 180;
      aspect = (x.hi - x.lo) * std::max(0.01, std::cos(middle)) / (y.hi - y.lo);
      break;
    }
    case PlotAspect::kAuto:
    case PlotAspect::kEqual:
      aspect = (x.hi - x.lo) / (y.hi - y.lo);
      break;
  }
  if (!std::isfinite(aspect) || aspect <= 0) return 1;
  return std::clamp(aspect, 1 / kMostAspect, kMostAspect);
}

double WidestLabel(const std::vector<Tick>& ticks) {
  double widest = 0;
  for (const Tick& t : ticks) widest = std::max(widest, TextWidth(t.label));
  return widest;
}

// How far the x labels reach beyond the area's sides.
double XOverhang(const std::vector<Tick>& ticks, double width) {
  double half = 0;
  for (const Tick& t : ticks) {
    half = std::max({half, TextWidth(t.label) / 2 - t.pixel, t.pixel + TextWidth(t.label) / 2 - width});
  }
  return half;
}

void PlaceTicks(Layout& l) {
  l.xTicks = FittingTicks(l.x, l.area.width, false, TextWidth);
  l.yTicks = FittingTicks(l.y, l.area.height, true, [](const std::string&) { return kFontSize; });
}

}  // namespace

Range Widened(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {0, 1};
  if (lo > hi) std::swap(lo, hi);
  if (lo == hi) return {lo - std::max(1.0, std::fabs(lo) * 0.05), hi + std::max(1.0, std::fabs(hi) * 0.05)};
  return {lo, hi};
}

Layout MakeLayout(const PlotAxes& axes, const PlotOptions& options, const LayoutSides& sides) {
  Layout l;
  l.x = Widened(axes.xMin, axes.xMax);
  l.y = Widened(axes.yMin, axes.yMax);
  const double aspect = AreaAspect(axes, options, l.x, l.y);
  const double yLabelRoom = axes.yLabel.empty() ? 0 : kLineHeight + 4;
  const double width = std::max(options.width, 1);
  Box& a = l.area;
  a.top = kMargin + kFontSize / 2 + (options.title.empty() ? 0 : kTitleSize + 12);
  // The area's size from the room its labels leave, then its ticks; once
  // more with the room the ticks' labels really take.
  double left = kMargin + yLabelRoom + 6 * kCharWidth + kTickGap + kTick;
  double right = kSideGap + sides.sideWidth + kMargin;
  for (int pass = 0; pass < 2; ++pass) {
    const double room = std::max(kLeastArea, width - left - right);
    a.width = std::min(room, room * kAreaBoxHeight * aspect);
    a.height = a.width / aspect;
    a.left = left;
    PlaceTicks(l);
    const double overhang = XOverhang(l.xTicks, a.width);
    left = std::max(kMargin + yLabelRoom + WidestLabel(l.yTicks) + kTickGap + kTick, kMargin + overhang);
    right = std::max(kSideGap, overhang + kMargin) + sides.sideWidth + kMargin;
  }
  a.left = left;
  l.xScale = a.width / (l.x.hi - l.x.lo);
  l.yScale = a.height / (l.y.hi - l.y.lo);
  l.titleBaseline = kMargin + kTitleSize;
  l.yLabelX = kMargin + kFontSize;
  const double xTickBaseline = a.Bottom() + kTick + kFontSize + 1;
  l.xLabelBaseline = xTickBaseline + kLineHeight + 2;
  l.footerBaseline = (axes.xLabel.empty() ? xTickBaseline : l.xLabelBaseline) + 24;
  l.side = {a.Right() + right - sides.sideWidth - kMargin, a.top, 0, 0};
  double footerWidth = 0;
  for (const std::string& line : sides.footer) footerWidth = std::max(footerWidth, TextWidth(line));
  const double footerBottom = sides.footer.empty() ? xTickBaseline + (axes.xLabel.empty() ? 0 : kLineHeight + 2)
                                                   : l.footerBaseline + kLineHeight * (sides.footer.size() - 1) + 4;
  l.view = {0, 0,
            std::max({width, l.side.Right() + kMargin, kMargin + footerWidth + kMargin,
                      kMargin + TextWidth(options.title) * kTitleSize / kFontSize + kMargin}),
            footerBottom + kMargin};
  FitSide(l, sides);
  return l;
}

void FitSide(Layout& l, const LayoutSides& sides) {
  const double height = sides.sideFollowsArea ? std::max(l.area.height, sides.sideHeight) + sides.sideBelow
                                              : sides.sideHeight;
  l.side.width = std::max(l.side.width, sides.sideWidth);
  l.side.height = std::max(l.side.height, height);
  l.view.width = std::max(l.view.width, l.side.Right() + kMargin);
  l.view.height = std::max(l.view.height, l.side.Bottom() + kMargin);
}

std::vector<double> AxisTicks(double lo, double hi, int count, double& step) {
  if (lo > hi) std::swap(lo, hi);
  step = 0;
  if (!(hi > lo) || !std::isfinite(hi - lo) || count < 1) return {lo};
  const double raw = (hi - lo) / count;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  step = magnitude * (norm < 1.5 ? 1 : norm < 3.5 ? 2 : norm < 7.5 ? 5 : 10);
  std::vector<double> ticks;
  const double first = std::ceil(lo / step - 1e-9);
  for (double k = first; k * step <= hi + step * 1e-9 && ticks.size() < 100; ++k) {
    ticks.push_back(k * step);
  }
  return ticks;
}

std::string TickLabel(double value, double step) {
  if (step > 0 && std::fabs(value) < step * 1e-6) value = 0;
  char text[40];
  if (step <= 0 || step < 1e-6 || std::fabs(value) >= 1e9) {
    std::snprintf(text, sizeof text, "%.6g", value);
  } else {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
  }
  return text;
}
