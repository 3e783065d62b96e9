#pragma once

// One line per figure, the shape scripts/bench collects into its table:
//   FIGURE<TAB>name<TAB>value<TAB>goal<TAB>ratio<TAB>pass|miss
// value and goal carry their units ("1512.3 ms", "<= 1.01 x 1500 ms");
// ratio is value against goal or against the baseline measured in the same
// run, whichever the goal is stated in.

#include <algorithm>
#include <cstdio>
#include <vector>

namespace BenchFigure {

inline void print(const char* pszName, const char* pszValue, const char* pszGoal, double dRatio, bool bPass)
{
    std::printf("FIGURE\t%s\t%s\t%s\t%.4f\t%s\n", pszName, pszValue, pszGoal, dRatio, bPass ? "pass" : "miss");
    std::fflush(stdout);
}

// The middle of a run's figures (the upper middle for an even count); 0 for
// none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace BenchFigure
