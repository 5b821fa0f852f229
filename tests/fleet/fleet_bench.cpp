// The fleet's timings: a first installation and an unchanged second run on 3 and on
// 10 guests at once over ssh (the fleet rig, the stand-in package manager). Prints
// the figures and fails only when a run fails. QVX_FLEET_BASELINE may name another
// checkout's ansible/ folder: its role then runs on fresh guests beside this one, and
// the ratios are printed too.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fleet_rig.hpp"
#include "support/guest_roots.hpp"
#include "support/temp_dir.hpp"

namespace {

struct Timing {
    double first = -1;
    double unchanged = -1;
};

// Both the role's variable for the release folder and the one of earlier versions.
const char* const BENCH = R"SH(
t0=$(date +%s.%N)
play first "$ansible/install-quorvex-tools.yml" -e "quorvex_tools_release_src=$dist" -e "quorvex_tools_dist_dir=$dist"
t1=$(date +%s.%N)
play unchanged "$ansible/install-quorvex-tools.yml" -e "quorvex_tools_release_src=$dist" -e "quorvex_tools_dist_dir=$dist"
t2=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN { printf "seconds %.2f %.2f\n", b - a, c - b }'

)SH";

bool measure(const std::string& ansible, int count, Timing& timing, std::string& error) {
    rig::TempDir work("qvx-fleet-bench");
    const std::string dist = fleet::release_with_stand_ins(work.path(), "dist", error);
    if (dist.empty()) return false;
    std::vector<fleet::Guest> guests;
    for (int i = 1; i <= count; ++i)
        guests.push_back({"g" + std::to_string(i), i % 2 ? "fleet12-ssh" : "fleet11-ssh", ""});
    fleet::Run run = fleet::run_fleet(work, guests, BENCH, dist, error, ansible);
    if (!error.empty()) return false;
    std::istringstream out(run.result.out);
    std::string line, word;
    bool played = false;
    while (std::getline(out, line)) {
        if (line == "first: 0" || line == "unchanged: 0") continue;
        std::istringstream words(line);
        if (words >> word && word == "seconds" && words >> timing.first >> timing.unchanged) {
            played = true;
            continue;
        }
        error = "a run failed: " + line;
    }
    if (!error.empty() || !played) {
        if (error.empty()) error = "no timings";
        error += "\n" + run.all();
        return false;
    }
    return true;
}

}  // namespace

int main() {
    if (::geteuid() != 0) {
        std::printf("skipped: %s\n", rig::kRootsNeedRoot);
        return 77;
    }
    const char* baseline = std::getenv("QVX_FLEET_BASELINE");
    for (int count : {3, 10}) {
        std::string error;
        Timing now, before;
        if (!measure(fleet::ANSIBLE, count, now, error)) {
            std::printf("fleet bench: %d guests: %s\n", count, error.c_str());
            return 1;
        }
        std::printf("fleet bench: %d guests: first installation %.1f s, unchanged run %.1f s\n",
                    count, now.first, now.unchanged);
        if (baseline && *baseline) {
            if (!measure(baseline, count, before, error)) {
                std::printf("fleet bench: baseline, %d guests: %s\n", count, error.c_str());
                return 1;
            }
            std::printf(
                "fleet bench: %d guests, baseline %s: first installation %.1f s, unchanged run "
                "%.1f s; this role takes %.2f and %.2f times as long\n",
                count, baseline, before.first, before.unchanged, now.first / before.first,
                now.unchanged / before.unchanged);
        }
        std::fflush(stdout);
    }
    return 0;
}
