// Translated screens of a whole first installation, on the terminal rig with the
// real installer in the sandbox: the default fixture (no X server, nothing missing,
// the install script succeeds, no driver entry) walks from the welcome page to the
// completion dialog. Each language shows its own welcome page, backdrop, buttons and
// completion dialog; an unknown language shows the texts as written. Button rows are
// laid out by the columns their labels take, so a translated row has the English
// row's geometry: its two buttons stand as far apart and it ends at the same column,
// also when the labels are made of double-width characters. (Laid out by bytes, a
// row of such labels comes out narrower, and newt widens the gap between its
// buttons to fill the window.)
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "i18n/screen_reading.hpp"
#include "support/catalogues.hpp"
#include "support/fixture_package.hpp"
#include "support/terminal.hpp"

namespace {

using i18n_test::in_window;
using i18n_test::lowest;
using i18n_test::Span;
using rig::FixturePackage;
using rig::Key;
using rig::RunOptions;
using rig::Terminal;

struct Screens {
    const char* language;  // the LANGUAGE of the run
    const char* root_text;
    const char* help_line;
    const char* welcome_title;
    const char* welcome_text;
    const char* next;
    const char* cancel;
    const char* completion_title;
    const char* completion_text;
    const char* exit;    // without its padding blanks
    const char* reboot;  // the button in focus
};

const Screens ENGLISH = {"xx",
                         "Quorvex Tools Installer - ",
                         "  <Tab> to switch between elements  |  <Space> to select",
                         "Quorvex Tools Installer",
                         "Welcome to Quorvex Tools Installer!",
                         "Next >",
                         "Cancel",
                         "Quorvex Tools Installation Completed",
                         "Please restart your virtual machine.",
                         "Exit",
                         "Reboot"};

const Screens TRANSLATED[] = {
    {"de", "Installationsprogramm für Quorvex Tools - ",
     "  <Tab> wechselt zwischen Elementen  |  <Leertaste> wählt aus",
     "Installationsprogramm für Quorvex Tools", "Willkommen beim Installationsprogramm für",
     "Weiter >", "Abbrechen", "Installation von Quorvex Tools abgeschlossen",
     "Bitte starten Sie Ihre virtuelle Maschine neu.", "Beenden", "Neu starten"},
    {"ru", "Программа установки Quorvex Tools - ",
     "  <Tab> — переход между элементами  |  <Пробел> — выбор", "Программа установки Quorvex Tools",
     "Добро пожаловать в программу установки", "Далее >", "Отмена",
     "Установка Quorvex Tools завершена", "Перезагрузите виртуальную машину.", "Выход",
     "Перезагрузить"},
    {"ja", "Quorvex Tools インストーラー - ", "  <Tab> 項目の切り替え  |  <スペース> 選択",
     "Quorvex Tools インストーラー", "インストーラーへようこそ！", "次へ >", "キャンセル",
     "Quorvex Tools のインストールが完了しました", "仮想マシンを再起動してください。", "終了",
     "再起動"},
    {"zh_CN", "Quorvex Tools 安装程序 - ", "  <Tab> 在元素之间切换  |  <空格> 选择",
     "Quorvex Tools 安装程序", "欢迎使用 Quorvex Tools 安装程序！", "下一步 >", "取消",
     "Quorvex Tools 安装完成", "请重新启动您的虚拟机。", "退出", "重新启动"},
};

// A button row as its labels show it: each label sits a fixed number of columns
// inside its button, whatever the label, so the columns from the end of the first
// label to the start of the second measure the gap between the buttons, and the end
// of the second label stands for the row's right end.
struct Row {
    int gap = -1;
    int end = -1;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << "{gap " << row.gap << ", end " << row.end << "}";
}

std::optional<Row> row_of(const Terminal& t, const std::string& first, const std::string& second) {
    std::optional<Span> a = lowest(t, first);
    std::optional<Span> b = lowest(t, second);
    if (!a || !b || a->row != b->row || a->end >= b->first) return std::nullopt;
    return Row{b->first - a->end, b->end};
}

struct Rows {
    std::optional<Row> next_cancel;  // the welcome page
    std::optional<Row> exit_reboot;  // the completion dialog
};

// Walks one run from the welcome page to its end, checking each screen against
// `expected`; leaves the run through " Exit ", so nothing reboots.
Rows walk_first_installation(const Screens& expected) {
    FixturePackage package;
    EXPECT_TRUE(rig::add_catalogues(package.root()));
    RunOptions options;
    options.argv = {package.installer()};
    options.env = {{"LANGUAGE", expected.language}};
    options.rows = i18n_test::ROWS;
    options.cols = i18n_test::COLS;
    Terminal t(options);
    Rows rows;

    EXPECT_TRUE(t.wait_for([&] {
        return in_window(t, expected.welcome_text) && t.focused_button() == expected.next;
    })) << t.dump();
    EXPECT_EQ(t.row(0).rfind(expected.root_text, 0), 0u) << t.dump();
    EXPECT_EQ(t.row(i18n_test::ROWS - 1).rfind(expected.help_line, 0), 0u) << t.dump();
    EXPECT_TRUE(in_window(t, expected.welcome_title)) << t.dump();
    rows.next_cancel = row_of(t, expected.next, expected.cancel);
    EXPECT_TRUE(rows.next_cancel) << t.dump();

    t.press(Key::Enter);
    EXPECT_TRUE(t.wait_for([&] {
        return in_window(t, expected.completion_title) && t.focused_button() == expected.reboot;
    })) << t.dump();
    EXPECT_TRUE(in_window(t, expected.completion_text)) << t.dump();
    rows.exit_reboot = row_of(t, expected.exit, expected.reboot);
    EXPECT_TRUE(rows.exit_reboot) << t.dump();

    t.press(Key::Tab);
    EXPECT_TRUE(t.wait_for([&] { return t.focused_button() == expected.exit; })) << t.dump();
    t.press(Key::Enter);
    EXPECT_EQ(t.wait_exit(), std::optional<int>(0)) << t.dump();
    EXPECT_EQ(t.shutdown_calls(), "") << t.dump();
    return rows;
}

void PrintTo(const Screens& screens, std::ostream* out) { *out << screens.language; }

class TranslatedRun : public ::testing::TestWithParam<Screens> {};

TEST_P(TranslatedRun, ShowsItsLanguageThroughTheCompletionDialog) {
    Rows english = walk_first_installation(ENGLISH);
    Rows translated = walk_first_installation(GetParam());
    EXPECT_EQ(translated.next_cancel, english.next_cancel);
    EXPECT_EQ(translated.exit_reboot, english.exit_reboot);
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedRun, ::testing::ValuesIn(TRANSLATED),
                         [](const auto& info) { return std::string(info.param.language); });

TEST(UntranslatedRun, AnUnknownLanguageShowsTheTextsAsWritten) { walk_first_installation(ENGLISH); }

}  // namespace
