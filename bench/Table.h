#pragma once

// One table for every benchmark figure: ours beside its floor from the same
// run, the verdict computed from those figures, and how each was measured.

#include "Clock.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct Verdict {
    std::string goal;         // "" for a figure shown for information only
    std::optional<bool> met;  // none: no verdict
};

inline Verdict goal(const std::string &text, bool met)
{
    return {text, met};
}

inline Verdict information()
{
    return {"(information)", std::nullopt};
}

// min / max of per-block ratios, for figures measured in alternating blocks.
struct Spread {
    double low = 0, high = 0;
};

inline Spread spreadOf(const std::vector<double> &ratios)
{
    const Stats s = statsOf(ratios);
    return {s.min, s.max};
}

inline std::vector<std::string> &methods()
{
    static std::vector<std::string> all;
    return all;
}

inline void tableHeader()
{
    std::printf("| %-40s | %9s | %9s | %9s | %9s | %9s | %5s | %-11s | %-26s | %-4s |\n", "figure", "median", "p99/max",
                "floor med", "floor p99", "minus fl.", "ratio", "ratio range", "goal", "");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(7, '-').c_str(), std::string(13, '-').c_str(),
                std::string(28, '-').c_str(), std::string(6, '-').c_str());
    std::fflush(stdout);
}

// spread: the ratio's range over interleaved blocks, when it has one.
inline void row(const std::string &figure, const Stats &ours, const Stats &floor, const Verdict &verdict,
                const std::string &method, std::optional<Spread> spread = std::nullopt)
{
    char range[32] = "";
    if (spread)
        std::snprintf(range, sizeof range, "%.2f-%.2f", spread->low, spread->high);
    const char *mark = !verdict.met ? "" : *verdict.met ? "met" : "MISS";
    std::printf("| %-40s | %9.3f | %9.3f | %9.3f | %9.3f | %9.3f | %5.2f | %-11s | %-26s | %-4s |\n", figure.c_str(),
                ours.median, ours.p99, floor.median, floor.p99, ours.median - floor.median,
                floor.median > 0 ? ours.median / floor.median : 0.0, range, verdict.goal.c_str(), mark);
    std::fflush(stdout);
    methods().push_back(figure + ": " + method);
}

// Rows whose repeated runs are few: the largest run stands in the p99 column.
inline Stats overRuns(const std::vector<double> &v)
{
    Stats s = statsOf(v);
    s.p99 = s.max;
    return s;
}

inline void printMethods()
{
    std::printf("\nHow each row is measured:\n");
    for (const std::string &m : methods())
        std::printf("- %s\n", m.c_str());
    std::fflush(stdout);
}
