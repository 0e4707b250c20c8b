/*
 * Turns a level request and the data range into a LevelPlan. PlanLevels takes the first of list,
 * interval and count that is given, else picks a step itself. Evenly spaced levels end in
 * EvenSeries, which derives them from the Real6 start and step kept in the plan; a list is rounded
 * value by value. ParseLevelList makes such a list from typed text.
 */
#include "isocontour/levels.h"

#include <algorithm>
#include <cmath>

#include "contour/engine.h"
#include "isocontour/text.h"
#include "numtext/numtext.h"

namespace {

std::string Text(long double x) { return ShortNumber(static_cast<double>(x)); }

std::string Counted(std::size_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string TooMany(long double n) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0Lf", n);
  return std::string(text) + " levels asked for; at most " + std::to_string(kMaxPlannedLevels) +
         " are taken (a larger step or fewer levels)";
}

// count levels from first every step, each as isoliner computes level r of
// a run with these Minimum and Increment.
void EvenSeries(long double first, long double step, std::int64_t count, LevelPlan& plan) {
  // Start and step are rounded before the loop, so the pair kept in the plan reproduces the values
  // in levels.
  plan.even = true;
  plan.minimum = ToReal6(first);
  plan.increment = ToReal6(step);
  plan.levels.reserve(static_cast<std::size_t>(count));
  for (std::int64_t r = 0; r < count; ++r) {
    plan.levels.push_back(EvenLevel(plan.minimum, plan.increment, static_cast<int>(r)));
  }
}

// Levels offset + k * step, k whole, from minimum to maximum.
void SteppedLevels(long double offset, long double step, double minimum, double maximum, LevelPlan& plan) {
  // Whole multiples within the closed range: offset 0, step 5 and data 3 to 21 give lo 1 and hi 4,
  // so 5, 10, 15, 20.
  const long double lo = std::ceil((minimum - offset) / step);
  const long double hi = std::floor((maximum - offset) / step);
  if (!(hi >= lo)) return;
  if (hi - lo + 1 > kMaxPlannedLevels) {
    plan.error = TooMany(hi - lo + 1);
    return;
  }
  EvenSeries(offset + lo * step, step, static_cast<std::int64_t>(hi - lo) + 1, plan);
}

}  // namespace

long double NiceStep(long double step) {
  if (!(step > 0) || !std::isfinite(step)) return 1;
  const int exponent = static_cast<int>(std::floor(std::log10(step)));
  // A negative power as a quotient: 1/10 is nearer 0.1 than 10^-1 computed by pow.
  const long double power = exponent >= 0 ? std::pow(10.0L, exponent) : 1 / std::pow(10.0L, -exponent);
  for (int m : {1, 2, 5, 10}) {
    // Step 0.3 has power 0.1; 0.1 and 0.2 fall short, so 0.5 is taken. The tolerance keeps a step
    // a rounding error above 2 from jumping to 5.
    if (m * power >= step * (1 - 1e-12L)) return m * power;
  }
  return 10 * power;
}

LevelPlan PlanLevels(const LevelRequest& request, double minimum, double maximum) {
  LevelPlan plan;
  if (!request.list.empty()) {
    // Rounding comes before sort and unique, so two typed values that store alike count once.
    for (long double v : request.list) plan.levels.push_back(Real6ToDouble(ToReal6(v)));
    std::sort(plan.levels.begin(), plan.levels.end());
    plan.levels.erase(std::unique(plan.levels.begin(), plan.levels.end()), plan.levels.end());
    if (static_cast<std::int64_t>(plan.levels.size()) > kMaxPlannedLevels) {
      plan.error = TooMany(static_cast<long double>(plan.levels.size()));
      plan.levels.clear();
    }
    plan.how = Counted(plan.levels.size(), "level") + " from the list";
  } else if (request.interval) {
    const long double offset = request.offset.value_or(0);
    SteppedLevels(offset, *request.interval, minimum, maximum, plan);
    plan.how = Counted(plan.levels.size(), "level") + " every " + Text(*request.interval) + " from offset " +
               Text(offset);
  } else if (request.count) {
    // The range is cut into count + 1 parts: 4 levels over 0 to 10 give step 2 and levels 2, 4, 6,
    // 8, neither end included.
    const long double step = (static_cast<long double>(maximum) - minimum) / (*request.count + 1);
    if (step > 0) EvenSeries(minimum + step, step, *request.count, plan);
    plan.how = Counted(plan.levels.size(), "level") + " evenly inside the data range";
  } else {
    const long double step = NiceStep((static_cast<long double>(maximum) - minimum) / 10);
    // Flat data gets step 1 from NiceStep, which could still hit its single value (5 to 5 would
    // give level 5); this test leaves the plan empty.
    if (maximum > minimum) SteppedLevels(0, step, minimum, maximum, plan);
    plan.how = Counted(plan.levels.size(), "level") + " every " + Text(step);
  }
  return plan;
}

bool ParseLevelList(const std::string& text, std::vector<long double>& levels, std::string& bad) {
  std::size_t start = 0;
  // The <= lets an empty last item reach the check, so "1,2," and an empty text both fail. Values
  // read before a bad item stay in levels.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const RealParse parsed = ParseReal(item);
    if (parsed.errorPos != 0 || item.empty() || !std::isfinite(parsed.value)) {
      bad = item;
      return false;
    }
    levels.push_back(parsed.value);
    start = end + 1;
  }
  return true;
}
