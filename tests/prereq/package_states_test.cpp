// The sentences of the package step's states: which state gets which sentence and
// status, the script's words filled in as text, and the busy texts with and without
// the holder.
#include "prereq/package_states.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Nothing derives rest from words here, so a case has to pass both in agreement: "4242 Web
// Content" goes with the three words 4242, Web and Content. The no-headers case leaves rest empty
// although it has words, so its sentence must be filled from words alone.
pm_state state(const std::string& name, std::vector<std::string> words, std::string rest = "") {
    return pm_state{name, std::move(words), std::move(rest)};
}

// Each case looks for a fragment of the report, not the whole text, so wording around it may
// change freely.
TEST(PackageStates, EachStateItsSentence) {
    struct Case {
        pm_state state;
        std::string contains;
        bool restart_needed;
    } cases[] = {
        {state("kernel-newer", {"6.1.0-28-amd64"}, "6.1.0-28-amd64"),
         "Restart the virtual machine into kernel 6.1.0-28-amd64", true},
        {state("no-headers", {"linux-headers-6.1.0-9-amd64", "6.1.0-9-amd64"}),
         "do not have linux-headers-6.1.0-9-amd64, the headers of the running Linux kernel "
         "6.1.0-9-amd64",
         false},
        {state("offline", {}), "local media:\n- gcc\n- dkms\n", false},
        {state("dpkg-interrupted", {}), "Run \"dpkg --configure -a\"", false},
        {state("untrusted-key", {"repo-oss"}, "repo-oss"),
         "The package repository repo-oss is signed with a key that is not trusted yet. Run "
         "\"zypper refresh\" once and accept the key",
         false},
        {state("rpmdb-corrupt", {}), "Run \"rpm --rebuilddb\"", false},
        // The manager's words are text: a % in them is never a format.
        {state("error", {"E:", "50%s", "done"}, "E: 50%s done"),
         "- gcc\n- dkms\n\nThe package manager said: E: 50%s done\nSee /var/log/x.log", false},
    };
    for (const Case& c : cases) {
        // Every state gets the same list. The offline and error cases expect it inside their text
        // with the markers turned into bullets: "m gcc\no dkms\n" becomes "- gcc\n- dkms\n".
        std::optional<package_state_report> report =
            package_state_text(c.state, std::string("m gcc\no dkms\n"), "/var/log/x.log");
        // Has to be an ASSERT, since the checks below dereference the report.
        ASSERT_TRUE(report.has_value()) << c.state.name;
        EXPECT_NE(report->text.find(c.contains), std::string::npos)
            << c.state.name << ": " << report->text;
        EXPECT_EQ(report->restart_needed, c.restart_needed) << c.state.name;
    }
}

TEST(PackageStates, AStateThisInstallerDoesNotKnowReadsAsTheFailureItWas) {
    EXPECT_FALSE(package_state_text(state("future-state", {}), std::nullopt, "/l").has_value());
    // A busy state gets no report here even with a holder; its wording comes from the busy
    // functions tested below.
    EXPECT_FALSE(package_state_text(state("busy", {"1", "apt"}), std::nullopt, "/l").has_value());
}

TEST(PackageStates, BusyTextsNameTheHolderWhenTheScriptDid) {
    // The first word is the process number and the remaining ones together are the name, giving
    // "Web Content (process 4242)".
    std::optional<pm_state> named = state("busy", {"4242", "Web", "Content"}, "4242 Web Content");
    EXPECT_NE(busy_question(named).find("Web Content (process 4242) holds its lock"),
              std::string::npos);
    EXPECT_NE(still_busy_text(named).find("Web Content (process 4242)"), std::string::npos);
    EXPECT_NE(busy_wait_line(named, 30).find("(30 min left)"), std::string::npos);
    // No state, a holder the script could not name, another state: the general texts.
    for (const std::optional<pm_state>& unnamed :
         {std::optional<pm_state>{},
          std::optional<pm_state>{state("busy", {"unknown", "unknown"}, "unknown unknown")},
          std::optional<pm_state>{state("offline", {})}}) {
        // Compared whole, unlike the named case, so that no trace of a holder such as "process
        // unknown" can slip into the general text.
        EXPECT_EQ(busy_question(unnamed),
                  "Failed to install required packages because another instance of package "
                  "manager is already running. You may retry or cancel installation.");
        EXPECT_EQ(still_busy_text(unnamed),
                  "The package manager is still busy: another instance of package manager is "
                  "running. Try again later.");
    }
}

}  // namespace
