#include "isocontour/levels.h"

#include <algorithm>
#include <cmath>

#include "isocontour/text.h"
#include "numtext/numtext.h"

namespace {

long double Stored(long double x) { return FromReal6(ToReal6(x)); }

std::string Text(long double x) { return ShortNumber(static_cast<double>(x)); }

// Runs of at most 20 levels from a first level and a step, numbered on.
void EvenRuns(long double first, long double step, int count, LevelPlan& plan) {
  for (int done = 0; done < count; done += kLevelsPerRun) {
    LevelRun run;
    run.minimum = Stored(first + done * step);
    run.increment = Stored(step);
    run.count = std::min(kLevelsPerRun, count - done);
    run.firstLevel = static_cast<int>(plan.levels.size());
    for (int r = 0; r < run.count; ++r) plan.levels.push_back(RunLevel(run, r));
    plan.runs.push_back(run);
  }
}

// Levels first + k * step, k whole, from minimum to maximum.
void SteppedLevels(long double offset, long double step, double minimum, double maximum, LevelPlan& plan) {
  const long double lo = std::ceil((minimum - offset) / step);
  const long double hi = std::floor((maximum - offset) / step);
  if (hi >= lo) EvenRuns(offset + lo * step, step, static_cast<int>(hi - lo) + 1, plan);
}

// Whether isoliner's level r of run stands for wanted: equal to within a
// millionth of the step, as a list typed in decimals (0.1, 0.2, 0.3) is
// evenly spaced although its stored values are not exactly so.
bool Fits(const LevelRun& run, int r, long double wanted) {
  return std::fabs(RunLevel(run, r) - wanted) <= std::fabs(run.increment) * 1e-6L;
}

// A list: the longest evenly spaced groups, in order, each made by
// isoliner from its first level and step.
void ListRuns(std::vector<long double> list, LevelPlan& plan) {
  for (long double& v : list) v = Stored(v);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::size_t i = 0;
  while (i < list.size()) {
    LevelRun run;
    run.minimum = list[i];
    run.increment = i + 1 < list.size() ? Stored(list[i + 1] - list[i]) : 1;
    run.count = 1;
    while (run.count < kLevelsPerRun && i + static_cast<std::size_t>(run.count) < list.size() &&
           Fits(run, run.count, list[i + static_cast<std::size_t>(run.count)])) {
      ++run.count;
    }
    if (run.count == 1) run.increment = 1;
    run.firstLevel = static_cast<int>(plan.levels.size());
    for (int r = 0; r < run.count; ++r) plan.levels.push_back(RunLevel(run, r));
    plan.runs.push_back(run);
    i += static_cast<std::size_t>(run.count);
  }
}

std::string Counted(std::size_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

}  // namespace

long double RunLevel(const LevelRun& run, int r) { return Stored(run.minimum + r * run.increment); }

long double NiceStep(long double step) {
  if (!(step > 0) || !std::isfinite(step)) return 1;
  const int exponent = static_cast<int>(std::floor(std::log10(step)));
  // A negative power as a quotient: 1/10 is nearer 0.1 than 10^-1 computed by pow.
  const long double power = exponent >= 0 ? std::pow(10.0L, exponent) : 1 / std::pow(10.0L, -exponent);
  for (int m : {1, 2, 5, 10}) {
    if (m * power >= step * (1 - 1e-12L)) return m * power;
  }
  return 10 * power;
}

LevelPlan PlanLevels(const LevelRequest& request, double minimum, double maximum) {
  LevelPlan plan;
  if (!request.list.empty()) {
    ListRuns(request.list, plan);
    plan.how = Counted(plan.levels.size(), "level") + " from the list";
  } else if (request.interval) {
    SteppedLevels(request.offset, *request.interval, minimum, maximum, plan);
    plan.how = Counted(plan.levels.size(), "level") + " every " + Text(*request.interval) + " from offset " +
               Text(request.offset);
  } else if (request.count) {
    const long double step = (static_cast<long double>(maximum) - minimum) / (*request.count + 1);
    if (step > 0) EvenRuns(minimum + step, step, *request.count, plan);
    plan.how = Counted(plan.levels.size(), "level") + " evenly inside the data range";
  } else {
    const long double step = NiceStep((static_cast<long double>(maximum) - minimum) / 10);
    if (maximum > minimum) SteppedLevels(0, step, minimum, maximum, plan);
    plan.how = Counted(plan.levels.size(), "level") + " every " + Text(step);
  }
  if (plan.runs.size() > 1) plan.how += ", in " + Counted(plan.runs.size(), "run");
  return plan;
}

bool ParseLevelList(const std::string& text, std::vector<long double>& levels, std::string& bad) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const RealParse parsed = ParseReal(item);
    if (parsed.errorPos != 0 || item.empty()) {
      bad = item;
      return false;
    }
    levels.push_back(parsed.value);
    start = end + 1;
  }
  return true;
}
