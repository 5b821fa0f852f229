// Translated screens of a whole first installation, on the terminal rig with the
// real installer in the sandbox: the default fixture (no X server, nothing missing,
// the install script succeeds, no driver entry) walks from the welcome page to the
// completion dialog. Each language shows its own welcome page, backdrop, buttons and
// completion dialog; an unknown language shows the texts as written. Button rows are
// laid out by the columns their labels take, so a translated row has the English
// row's geometry: its two buttons stand as far apart and it ends at the same column,
// also when the labels are made of double-width characters. (Laid out by bytes, a
// row of such labels comes out narrower, and newt widens the gap between its
// buttons to fill the window.) The cancel question, asked over the welcome page or
// the action list, stands inside that window in every language.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "support/catalogues.hpp"
#include "support/first_installation.hpp"
#include "support/fixture_package.hpp"
#include "support/newt_screen.hpp"
#include "support/session.hpp"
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
    {"es", "Instalador de Quorvex Tools - ",
     "  <Tab> para cambiar de elemento  |  <Espacio> para seleccionar",
     "Instalador de Quorvex Tools", "¡Bienvenido al instalador de Quorvex Tools!", "Siguiente >",
     "Cancelar", "Instalación de Quorvex Tools completada", "Reinicie su máquina virtual.", "Salir",
     "Reiniciar"},
    {"fr", "Programme d'installation de Quorvex Tools - ",
     "  <Tab> pour changer d'élément  |  <Espace> pour sélectionner",
     "Programme d'installation de Quorvex Tools", "Bienvenue dans l'installation de Quorvex Tools",
     "Suivant >", "Annuler", "Installation de Quorvex Tools terminée",
     "Veuillez redémarrer votre machine virtuelle.", "Quitter", "Redémarrer"},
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

// ---- the cancel question over the welcome page ----------------------------------------

std::string trimmed(const std::string& s) {
    std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The columns of the corners of the window whose title line holds `title`.
std::optional<std::pair<int, int>> title_line_ends(const Terminal& t, const std::string& title) {
    auto at = t.find(rig::window_title(title));
    if (!at) return std::nullopt;
    auto [row, column] = *at;
    int left = column;
    while (left >= 0 && t.cell(row, left).text != "┌") --left;
    int right = column;
    while (right < t.cols() && t.cell(row, right).text != "┐") ++right;
    if (left < 0 || right >= t.cols()) return std::nullopt;
    return std::pair{left, right};
}

// The pages the question is asked over: the welcome page, and the action list when
// the tools are installed, a window laid out by its own list rather than by a text.
enum class Page { Welcome, ActionList };

struct Asked {
    std::string language;
    Page page;
};

void PrintTo(const Asked& asked, std::ostream* out) {
    *out << asked.language << (asked.page == Page::Welcome ? " welcome" : " action list");
}

class CancelQuestion : public ::testing::TestWithParam<Asked> {};

// The question's box stands between the side lines of the page it is asked over, its
// frame whole: a question too wide for the page grows its box onto the page's frame.
// (Over the short action list the box reaches below the list's window in every
// language, English too: that is the confirmation's own height, not a text's.)
TEST_P(CancelQuestion, StandsWithinItsPagesWidth) {
    using namespace rig::acts;
    const std::string lang = GetParam().language;
    const bool over_list = GetParam().page == Page::ActionList;
    auto text = [&](const char* msgid) { return rig::translate(lang, msgid); };
    std::string page_title = text("%s Installer");
    page_title.replace(page_title.find("%s"), 2, "Quorvex Tools");
    if (over_list) page_title = text("Upgrade components");
    const std::string question = trimmed(text("      Are you sure you want to cancel?"));

    FixturePackage package;
    ASSERT_TRUE(rig::add_catalogues(package.root()));
    RunOptions options = package.run_options();
    options.env = {{"LANGUAGE", lang}};
    if (over_list) {
        options.sandbox.installed = "file";
        options.sandbox.installed_from = package.installed_copy_script("--remove", {{}});
    }
    Terminal t(options);
    rig::Acts acts = {focus(text("Next >"))};
    if (over_list) acts = acts + rig::Acts{press(Key::Enter), see(rig::window_title(page_title))};
    acts = acts + rig::Acts{tab_to(text("Cancel")), press(Key::Enter),
                            see(rig::window_title(text("Warning"))), see(question)};
    ASSERT_TRUE(rig::play(t, acts));

    auto page = title_line_ends(t, page_title);
    ASSERT_TRUE(page.has_value()) << t.dump();
    auto box = rig::frame_around(t, question);
    ASSERT_TRUE(box.has_value()) << t.dump();
    EXPECT_TRUE(rig::frame_intact(t, *box)) << t.dump();
    EXPECT_GT(box->left, page->first) << t.dump();
    EXPECT_LT(box->right, page->second) << t.dump();

    // Yes ends the run as a cancel does: status 0, nothing rebooted.
    ASSERT_TRUE(rig::play(t, {tab_to(trimmed(text(" Yes "))), press(Key::Enter)}));
    EXPECT_EQ(t.wait_exit(), std::optional<int>(0)) << t.dump();
    EXPECT_EQ(t.shutdown_calls(), "") << t.dump();
}

std::vector<Asked> every_page_and_language() {
    std::vector<std::string> langs = rig::languages();
    langs.push_back("xx");
    std::vector<Asked> asked;
    for (Page page : {Page::Welcome, Page::ActionList})
        for (const std::string& lang : langs) asked.push_back({lang, page});
    return asked;
}

INSTANTIATE_TEST_SUITE_P(Languages, CancelQuestion, ::testing::ValuesIn(every_page_and_language()),
                         [](const auto& info) {
                             return info.param.language +
                                    (info.param.page == Page::Welcome ? "_Welcome" : "_ActionList");
                         });

}  // namespace
