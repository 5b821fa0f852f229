// Translated screens of a whole first installation, on the terminal rig with the
// real installer in the sandbox: the default fixture (no X server, nothing missing,
// the install script succeeds, no driver entry) walks from the welcome page to the
// completion dialog. Each language shows its own welcome page, backdrop, buttons and
// completion dialog; an unknown language shows the texts as written. Button rows are
// laid out by the columns their labels take, so a translated row ends where the
// English one does, also when its labels are made of double-width characters.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "i18n/screen_reading.hpp"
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
    {"ja", "Quorvex Tools インストーラー - ", "  <Tab> 項目の切り替え  |  <Space> 選択",
     "Quorvex Tools インストーラー", "インストーラーへようこそ！", "次へ >", "キャンセル",
     "Quorvex Tools のインストールが完了しました", "仮想マシンを再起動してください。", "終了",
     "再起動"},
    {"zh_CN", "Quorvex Tools 安装程序 - ", "  <Tab> 在元素之间切换  |  <空格> 选择",
     "Quorvex Tools 安装程序", "欢迎使用 Quorvex Tools 安装程序！", "下一步 >", "取消",
     "Quorvex Tools 安装完成", "请重新启动您的虚拟机。", "退出", "重新启动"},
};

// Where the right ends of the two button rows stand: the last button's label ends a
// fixed number of columns before its button does, whatever the label.
struct RowEnds {
    int next_cancel = -1;  // end of the "Cancel" label of the welcome page
    int exit_reboot = -1;  // end of the "Reboot" label of the completion dialog
};

// Walks one run from the welcome page to its end, checking each screen against
// `expected`; leaves the run through " Exit ", so nothing reboots.
RowEnds walk_first_installation(const Screens& expected) {
    FixturePackage package;
    EXPECT_TRUE(i18n_test::add_catalogues(package.root()));
    RunOptions options;
    options.argv = {package.installer()};
    options.env = {{"LANGUAGE", expected.language}};
    options.rows = i18n_test::ROWS;
    options.cols = i18n_test::COLS;
    Terminal t(options);
    RowEnds ends;

    EXPECT_TRUE(t.wait_for([&] {
        return in_window(t, expected.welcome_text) && t.focused_button() == expected.next;
    })) << t.dump();
    EXPECT_EQ(t.row(0).rfind(expected.root_text, 0), 0u) << t.dump();
    EXPECT_EQ(t.row(i18n_test::ROWS - 1).rfind(expected.help_line, 0), 0u) << t.dump();
    EXPECT_TRUE(in_window(t, expected.welcome_title)) << t.dump();
    std::optional<Span> next = lowest(t, expected.next);
    std::optional<Span> cancel = lowest(t, expected.cancel);
    EXPECT_TRUE(next && cancel && next->row == cancel->row && next->end < cancel->first)
        << t.dump();
    if (cancel) ends.next_cancel = cancel->end;

    t.press(Key::Enter);
    EXPECT_TRUE(t.wait_for([&] {
        return in_window(t, expected.completion_title) && t.focused_button() == expected.reboot;
    })) << t.dump();
    EXPECT_TRUE(in_window(t, expected.completion_text)) << t.dump();
    std::optional<Span> exit = lowest(t, expected.exit);
    std::optional<Span> reboot = lowest(t, expected.reboot);
    EXPECT_TRUE(exit && reboot && exit->row == reboot->row && exit->end < reboot->first)
        << t.dump();
    if (reboot) ends.exit_reboot = reboot->end;

    t.press(Key::Tab);
    EXPECT_TRUE(t.wait_for([&] { return t.focused_button() == expected.exit; })) << t.dump();
    t.press(Key::Enter);
    EXPECT_EQ(t.wait_exit(), std::optional<int>(0)) << t.dump();
    EXPECT_EQ(t.shutdown_calls(), "") << t.dump();
    return ends;
}

void PrintTo(const Screens& screens, std::ostream* out) { *out << screens.language; }

class TranslatedRun : public ::testing::TestWithParam<Screens> {};

TEST_P(TranslatedRun, ShowsItsLanguageThroughTheCompletionDialog) {
    RowEnds english = walk_first_installation(ENGLISH);
    RowEnds translated = walk_first_installation(GetParam());
    EXPECT_EQ(translated.next_cancel, english.next_cancel);
    EXPECT_EQ(translated.exit_reboot, english.exit_reboot);
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedRun, ::testing::ValuesIn(TRANSLATED),
                         [](const auto& info) { return std::string(info.param.language); });

TEST(UntranslatedRun, AnUnknownLanguageShowsTheTextsAsWritten) {
    RowEnds ends = walk_first_installation(ENGLISH);
    EXPECT_GT(ends.next_cancel, 0);
    EXPECT_GT(ends.exit_reboot, 0);
}

}  // namespace
