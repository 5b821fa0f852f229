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

#include "support/catalogues.hpp"
#include "support/first_installation.hpp"
#include "support/fixture_package.hpp"
#include "support/newt_screen.hpp"
#include "support/terminal.hpp"

namespace {

using namespace std::chrono_literals;
using rig::FixturePackage;
using rig::in_window;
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

// Walks one run from the welcome page to its end, checking each screen against
// `expected`; leaves the run through " Exit ", so nothing reboots.
rig::FirstInstallationRows first_installation_in(const Screens& expected) {
    FixturePackage package;
    EXPECT_TRUE(rig::add_catalogues(package.root()));
    RunOptions options = package.run_options();
    options.env = {{"LANGUAGE", expected.language}};
    Terminal t(options);
    const rig::FirstInstallationLabels labels = {expected.welcome_text, expected.next,
                                                 expected.cancel,       expected.completion_title,
                                                 expected.exit,         expected.reboot};
    auto on_welcome = [&] {
        EXPECT_EQ(t.row(0).rfind(expected.root_text, 0), 0u) << t.dump();
        EXPECT_EQ(t.row(t.rows() - 1).rfind(expected.help_line, 0), 0u) << t.dump();
        EXPECT_TRUE(in_window(t, rig::window_title(expected.welcome_title))) << t.dump();
    };
    auto on_completion = [&] { EXPECT_TRUE(in_window(t, expected.completion_text)) << t.dump(); };
    return rig::walk_first_installation(t, labels, 10s, on_welcome, on_completion);
}

void PrintTo(const Screens& screens, std::ostream* out) { *out << screens.language; }

class TranslatedRun : public ::testing::TestWithParam<Screens> {};

TEST_P(TranslatedRun, ShowsItsLanguageThroughTheCompletionDialog) {
    auto english = first_installation_in(ENGLISH);
    auto translated = first_installation_in(GetParam());
    EXPECT_EQ(translated.next_cancel, english.next_cancel);
    EXPECT_EQ(translated.exit_reboot, english.exit_reboot);
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslatedRun, ::testing::ValuesIn(TRANSLATED),
                         [](const auto& info) { return std::string(info.param.language); });

TEST(UntranslatedRun, AnUnknownLanguageShowsTheTextsAsWritten) { first_installation_in(ENGLISH); }

}  // namespace
