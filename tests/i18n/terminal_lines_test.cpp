// The installer's lines on the terminal in every language, from the real installer in
// the sandbox without a terminal: the help fits 80 columns with the program's name and
// the log's path filled in, and the unattended run's errors come out as whole
// sentences, on as many lines as the English ones (the line breaks a catalogue makes
// inside its sentences for a dialog's width stay in the dialog).
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "support/catalogues.hpp"
#include "support/fixture_package.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/temp_dir.hpp"

namespace {

using rig::FixturePackage;
using Lines = std::vector<std::string>;

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the package's installer with `args` in `lang`, in the sandbox, with no terminal
// at all and standard input from /dev/null.
Output run_installer(FixturePackage& package, const std::string& lang, const Lines& args) {
    EXPECT_TRUE(rig::add_catalogues(package.root()));
    rig::TempDir state("qvx-terminal-lines");
    Lines argv = {package.installer()};
    argv.insert(argv.end(), args.begin(), args.end());
    rig::CommandOptions options;
    options.env = {{"LANGUAGE", lang}};
    options.new_session = true;
    options.separate_err = true;
    options.timeout = std::chrono::seconds(60);
    rig::CommandResult r =
        rig::run_command(rig::sandboxed_command({}, state.path() + "/state", argv), options);
    return {r.timed_out ? -1 : r.status, r.out, r.err};
}

Lines lines_of(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Terminal columns of UTF-8 `line`; -1 when it does not read as text.
int columns(const std::string& line) {
    std::setlocale(LC_ALL, "C.UTF-8");
    std::size_t count = std::mbstowcs(nullptr, line.c_str(), 0);
    if (count == static_cast<std::size_t>(-1)) return -1;
    std::vector<wchar_t> wide(count + 1);
    std::mbstowcs(wide.data(), line.c_str(), count + 1);
    return wcswidth(wide.data(), count);
}

Lines every_language_and_english() {
    Lines langs = rig::languages();
    langs.push_back("xx");
    return langs;
}

class TerminalLines : public ::testing::TestWithParam<std::string> {};

TEST_P(TerminalLines, HelpFitsEightyColumns) {
    FixturePackage package;
    Output help = run_installer(package, GetParam(), {"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    ASSERT_GT(lines_of(help.out).size(), 20u) << help.out;
    for (const std::string& line : lines_of(help.out)) {
        const int width = columns(line);
        EXPECT_TRUE(width >= 0 && width <= 80) << width << " columns: " << line;
    }
    EXPECT_NE(help.out.find("/var/log/quorvex-tools-install.log"), std::string::npos) << help.out;
    if (GetParam() != "xx") {
        FixturePackage english_package;
        EXPECT_NE(help.out, run_installer(english_package, "xx", {"--help"}).out)
            << "the help is not translated";
    }
}

// The failures of an unattended run whose messages come from the dialogs: the
// requirement check (a sentence and the log's path) and the package manager's (a
// sentence, the list, another sentence).
struct Failure {
    const char* name;
    std::vector<rig::ScriptRule> scripts;
};
const Failure FAILURES[] = {
    {"Requirements", {rig::requirement_check({{1, "too small\n"}})}},
    {"Packages", {rig::pm_check({{0, "m gcc\n"}}), rig::pm_install({{1, "m gcc\n"}})}},
};

Output failed_run(const Failure& failure, const std::string& lang) {
    FixturePackage package;
    for (const rig::ScriptRule& rule : failure.scripts) package.on(rule);
    return run_installer(package, lang, {"--unattended"});
}

TEST_P(TerminalLines, UnattendedErrorsHaveTheEnglishLines) {
    for (const Failure& failure : FAILURES) {
        SCOPED_TRACE(failure.name);
        Output english = failed_run(failure, "xx");
        Output shown = failed_run(failure, GetParam());
        ASSERT_EQ(english.status, 1) << english.err;
        ASSERT_EQ(shown.status, 1) << shown.err;
        EXPECT_EQ(lines_of(shown.err).size(), lines_of(english.err).size()) << shown.err;
        if (GetParam() != "xx") {
            EXPECT_NE(shown.err, english.err) << "not translated";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, TerminalLines,
                         ::testing::ValuesIn(every_language_and_english()),
                         [](const auto& info) { return info.param; });

}  // namespace
