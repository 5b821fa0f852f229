// The screens of each operation in every language, on the terminal rig with the real
// installer in the sandbox: the action list (upgrade and removal) and the wait
// notice show no word that is only English, and each line of the notice's
// translation stands whole on one row; the completion dialog's title names the
// operation. An English run of the same screens is told apart by the same check, and
// so is the old notice that filled an English verb into a translated sentence.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/catalogues.hpp"
#include "support/fixture_package.hpp"
#include "support/newt_screen.hpp"
#include "support/terminal.hpp"

namespace {

using rig::FixturePackage;
using rig::in_window;
using rig::Key;
using rig::RunOptions;
using rig::ScriptStep;
using rig::Terminal;
using rig::translate;
using Words = std::set<std::string>;

// The English texts of the two screens, as the sources write them.
const std::vector<const char*> LIST_TEXTS = {"Upgrade components",
                                             "Please select action to perform: ",
                                             "Upgrade",
                                             "Remove",
                                             "Next >",
                                             "Cancel"};
const std::vector<const char*> NOTICE_TEXTS = {"Please wait while installing is in progress",
                                               "Please wait while upgrading is in progress",
                                               "Please wait while removing is in progress"};

// The completion dialog's title after each operation.
const std::vector<const char*> COMPLETION_TITLES = {
    "%s Installation Completed", "%s Updating Completed", "%s Removal Completed"};

// Words of these texts that a language writes the same way.
struct Shared {
    const char* language;
    const char* word;
};
const Shared SHARED[] = {{"fr", "action"}};

// The words of `text` that English could have put there: runs of three or more ASCII
// letters, in lower case. Two-letter words ("in", "is") are words of too many
// languages to tell anything.
Words words_of(const std::string& text) {
    Words words;
    std::string word;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
        if (c < 0x80 && std::isalpha(c)) {
            word += static_cast<char>(std::tolower(c));
            continue;
        }
        if (word.size() >= 3) words.insert(word);
        word.clear();
    }
    return words;
}

// The words of `english` that `shown` has, less those `lang` shares with English.
Words english_words_in(const std::string& shown, const std::vector<const char*>& english,
                       const std::string& lang) {
    Words english_words;
    for (const char* text : english) english_words.merge(words_of(text));
    for (const Shared& shared : SHARED)
        if (lang == shared.language) english_words.erase(shared.word);
    Words found;
    for (const std::string& word : words_of(shown))
        if (english_words.count(word)) found.insert(word);
    return found;
}

// The window area of the screen: every row between the root text and the help line.
std::string window_rows(const Terminal& t) {
    std::string rows;
    for (int r = 1; r < t.rows() - 1; ++r) rows += t.row(r) + "\n";
    return rows;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

std::string trimmed(const std::string& s) {
    std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

enum class Operation { Install, Upgrade, Remove };

struct Run {
    std::string language;
    Operation operation;
};

const char* name_of(Operation op) {
    return op == Operation::Install ? "Install" : op == Operation::Upgrade ? "Upgrade" : "Remove";
}

// What the screens of one run showed: the English words found on the action list
// (when there was one) and on the wait notice.
struct Seen {
    std::optional<Words> list;
    Words notice;
};

// One run of `run.operation` in `run.language`, from the welcome page to the
// completion dialog, left through " Exit ". The operation's command is held while
// the notice is read.
Seen walk(const Run& run) {
    const std::string lang = run.language;
    FixturePackage package;
    EXPECT_TRUE(rig::add_catalogues(package.root()));
    const std::vector<ScriptStep> held = {{0, "", true}};
    RunOptions options = package.run_options();
    options.env = {{"LANGUAGE", lang}};
    if (run.operation == Operation::Install) {
        package.on("install", "--install", held);
    } else {
        options.sandbox.installed = "file";
        options.sandbox.installed_from = package.installed_copy_script(
            "--remove", run.operation == Operation::Remove ? held : std::vector<ScriptStep>{{}});
        if (run.operation == Operation::Upgrade) package.on("install", "--install", held);
    }
    Terminal t(options);
    Seen seen;

    const std::string next = translate(lang, "Next >");
    EXPECT_TRUE(t.wait_for([&] { return rig::focused_button(t) == next; })) << t.dump();
    t.press(Key::Enter);

    if (run.operation != Operation::Install) {
        const std::string prompt = trimmed(translate(lang, "Please select action to perform: "));
        const std::string upgrade = translate(lang, "Upgrade");
        const std::string remove = translate(lang, "Remove");
        // The entries one under the other: the list's title holds the word "Upgrade" too.
        EXPECT_TRUE(t.wait_for([&] {
            return in_window(t, prompt) && rig::shows_lines(t, {upgrade, remove});
        })) << t.dump();
        seen.list = english_words_in(window_rows(t), LIST_TEXTS, lang);
        if (run.operation == Operation::Remove) t.press(Key::Down);
        t.press(Key::Enter);
    }

    const char* notice_msgid = NOTICE_TEXTS[static_cast<int>(run.operation)];
    const std::vector<std::string> notice = lines_of(translate(lang, notice_msgid));
    EXPECT_TRUE(t.wait_for([&] {
        for (const std::string& line : notice)
            if (!in_window(t, line)) return false;
        return true;
    })) << "each line of \""
        << translate(lang, notice_msgid) << "\" on a row of its own\n"
        << t.dump();
    seen.notice = english_words_in(window_rows(t), NOTICE_TEXTS, lang);
    package.release();

    const std::string reboot = translate(lang, "Reboot");
    const std::string exit = trimmed(translate(lang, " Exit "));
    EXPECT_TRUE(t.wait_for([&] { return rig::focused_button(t) == reboot; })) << t.dump();
    // The completion dialog's title names the operation that was done.
    std::string title = translate(lang, COMPLETION_TITLES[static_cast<int>(run.operation)]);
    title.replace(title.find("%s"), 2, "Quorvex Tools");
    EXPECT_TRUE(in_window(t, rig::window_title(title))) << t.dump();
    t.press(Key::Tab);
    EXPECT_TRUE(t.wait_for([&] { return rig::focused_button(t) == exit; })) << t.dump();
    t.press(Key::Enter);
    EXPECT_EQ(t.wait_exit(), std::optional<int>(0)) << t.dump();
    EXPECT_EQ(t.shutdown_calls(), "") << t.dump();
    return seen;
}

std::vector<Run> translated_runs() {
    std::vector<Run> runs;
    for (const std::string& lang : rig::languages())
        for (Operation op : {Operation::Install, Operation::Upgrade, Operation::Remove})
            runs.push_back({lang, op});
    return runs;
}

void PrintTo(const Run& run, std::ostream* out) {
    *out << run.language << " " << name_of(run.operation);
}

class OperationScreens : public ::testing::TestWithParam<Run> {};

TEST_P(OperationScreens, ShowNoEnglishWord) {
    Seen seen = walk(GetParam());
    if (GetParam().operation != Operation::Install) {
        ASSERT_TRUE(seen.list.has_value());
        EXPECT_EQ(*seen.list, Words{}) << "on the action list";
    } else {
        EXPECT_FALSE(seen.list.has_value());
    }
    EXPECT_EQ(seen.notice, Words{}) << "on the wait notice";
}

INSTANTIATE_TEST_SUITE_P(Languages, OperationScreens, ::testing::ValuesIn(translated_runs()),
                         [](const auto& info) {
                             return info.param.language + "_" + name_of(info.param.operation);
                         });

// The check sees English where it is: the untranslated screens, and a translated
// sentence with an English verb filled in, as the notice used to be.
TEST(EnglishWordCheck, FindsTheEnglishOfTheScreens) {
    Seen upgrade = walk({"xx", Operation::Upgrade});
    ASSERT_TRUE(upgrade.list.has_value());
    EXPECT_TRUE(upgrade.list->count("upgrade") && upgrade.list->count("remove"));
    EXPECT_TRUE(upgrade.notice.count("upgrading"));
    EXPECT_TRUE(walk({"xx", Operation::Remove}).notice.count("removing"));

    EXPECT_EQ(english_words_in("Bitte warten, Vorgang läuft: installing", NOTICE_TEXTS, "de"),
              Words{"installing"});
    EXPECT_EQ(english_words_in("│ Remove │", LIST_TEXTS, "fr"), Words{"remove"});
    EXPECT_EQ(english_words_in("Veuillez sélectionner l'action à effectuer", LIST_TEXTS, "fr"),
              Words{});
    EXPECT_EQ(english_words_in("Select the action", LIST_TEXTS, "de"), (Words{"action", "select"}));
}

}  // namespace
