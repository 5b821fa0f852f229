// The building blocks on a real terminal: the button rows' placement (untranslated
// and with translated labels wider than their bytes suggest), the text window, the
// cancel confirmation and how a form run's end is read (F12, Escape), and the list
// area inside the window's frame.
#include <gtest/gtest.h>

#include <ostream>

#include "support/catalogues.hpp"
#include "support/dialog_run.hpp"
#include "support/newt_screen.hpp"
#include "support/screen_texts.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::texts;
using namespace rig::acts;
using rig::Terminal;

const std::string PAGE_TEXT =
    "The installer will now guide you through the installation of the guest tools on "
    "this virtual machine.";

struct PairCase {
    const char* name;
    const char* kind;
    const char* first;   // the first button's label as shown
    const char* second;  // the second button's label as shown
    int first_columns;
    int second_columns;
    bool translated;
};
// Names the case in failure messages.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

class ButtonPairRow : public testing::TestWithParam<PairCase> {};

// The row is 59 columns wide from the text's column on: the first button after a pad of
// 60 - 12 - the labels' columns, the second one column after the first's shadow, and
// its shadow in the row's last column.
TEST_P(ButtonPairRow, EndsAtTheRightOfTheWindow) {
    const PairCase& c = GetParam();
    rig::TempDir catalogue("qvx-dialogs-mo");
    rig::RunOptions options = rig::dialog({c.kind, "Welcome", PAGE_TEXT});
    if (c.translated) {
        rig::write_catalogue(catalogue.path(), {{"Next >", c.first}, {"Cancel", c.second}});
        options.env = {{"LANGUAGE", "xx"}, {"QVX_TEST_LOCALEDIR", catalogue.path()}};
    }
    Terminal term(options);
    ASSERT_TRUE(term.wait_for_text(c.second)) << term.dump();

    auto text = term.find("The installer will now");
    auto first = rig::find_button(term, c.first);
    auto second = rig::find_button(term, c.second);
    ASSERT_TRUE(text && first && second) << term.dump();
    const int text_col = text->second;
    const int pad = 60 - 12 - c.first_columns - c.second_columns;
    EXPECT_EQ(first->left, text_col + pad) << term.dump();
    EXPECT_EQ(first->right, first->left + c.first_columns + 3) << term.dump();
    EXPECT_EQ(second->left, first->right + 3) << term.dump();
    EXPECT_EQ(second->right + 1, text_col + 58) << term.dump();
    EXPECT_EQ(first->row, second->row);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ButtonPairRow,
    testing::Values(PairCase{"NextCancel", "next-cancel", "Next >", "Cancel", 6, 6, false},
                    PairCase{"RetryCancel", "retry-cancel", "Retry", "Cancel", 5, 6, false},
                    // Two columns per character, three bytes each: a pad counted in
                    // bytes would push the buttons apart and off the row's right.
                    PairCase{"WideLabels", "next-cancel", "次へ >", "キャンセル", 6, 10, true},
                    PairCase{"AccentedLabels", "next-cancel", "Suivant >", "Arrêter", 9, 7, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The text window: the title in the frame, the text reflowed to 58 columns at the
// left, the window centred on the 80x24 screen.
TEST(TextWindow, ReflowsTheTextInACentredWindow) {
    Terminal term(rig::dialog({"next-cancel", "Welcome", PAGE_TEXT}));
    ASSERT_TRUE(term.wait_for_text("Cancel")) << term.dump();

    auto frame = rig::frame_around(term, "The installer will now");
    ASSERT_TRUE(frame) << term.dump();
    EXPECT_TRUE(rig::frame_intact(term, *frame)) << term.dump();
    EXPECT_NE(term.row(frame->top).find("┤ Welcome ├"), std::string::npos) << term.dump();
    // 58 columns of text against a 59-column button row: the row sets the width.
    EXPECT_EQ(frame->inner_width(), 59 + 2) << term.dump();
    EXPECT_EQ(frame->left + 1, (80 - frame->inner_width()) / 2) << term.dump();
    EXPECT_EQ(frame->top + 1, (24 - frame->inner_height()) / 2) << term.dump();

    auto text = term.find("The installer will now");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->second, frame->left + 2);
    const std::string first_line = "The installer will now guide you through the installation";
    const std::string second_line = "of the guest tools on this virtual machine.";
    EXPECT_EQ(term.cells(text->first, text->second, 59),
              first_line + std::string(59 - first_line.size(), ' '))
        << term.dump();
    EXPECT_EQ(term.find(second_line), std::make_pair(text->first + 1, text->second)) << term.dump();
}

// The confirmation opens above the page that asked it, its focus on " No ".
TEST(ConfirmCancel, OpensAboveThePageWithTheFocusOnNo) {
    Terminal term(rig::dialog({"next-cancel", "Welcome", PAGE_TEXT}));
    ASSERT_TRUE(rig::play(term, {see("Cancel"), press(Key::Tab), focus("Cancel"), press(Key::Enter),
                                 see(CONFIRM), focus("No")}));

    auto confirm = rig::frame_around(term, CONFIRM);
    ASSERT_TRUE(confirm) << term.dump();
    EXPECT_TRUE(rig::frame_intact(term, *confirm)) << term.dump();
    EXPECT_NE(term.row(confirm->top).find("┤ Warning ├"), std::string::npos) << term.dump();
    // The text keeps its six leading blanks.
    EXPECT_EQ(term.find("Are you sure")->second, confirm->left + 2 + 6) << term.dump();
    EXPECT_TRUE(rig::find_button(term, " Yes ")) << term.dump();
    // The page stays drawn around it.
    EXPECT_EQ(term.cell(7, 8).text, "┌") << term.dump();
    EXPECT_EQ(term.cell(9, 8).text, "│") << term.dump();
}

struct ConfirmCase {
    const char* name;
    rig::Acts steps;
    const char* answer;
};
// Names the case in failure messages.
void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << c.name; }

class ConfirmAnswers : public testing::TestWithParam<ConfirmCase> {};

TEST_P(ConfirmAnswers, ReadTheRunsEnd) {
    Terminal term(rig::dialog({"confirm"}));
    rig::Acts steps = {see("Are you sure"), focus("No")};
    steps.insert(steps.end(), GetParam().steps.begin(), GetParam().steps.end());
    ASSERT_TRUE(rig::play(term, steps));
    ASSERT_EQ(term.wait_exit(), 0) << term.dump();
    EXPECT_EQ(rig::dialog_answer(term), GetParam().answer) << term.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfirmAnswers,
    testing::Values(ConfirmCase{"EnterAtOnceDeclines", {press(Key::Enter)}, "0"},
                    ConfirmCase{
                        "YesConfirms", {press(Key::Tab), focus("Yes"), press(Key::Enter)}, "1"},
                    ConfirmCase{"F12Confirms", {press(Key::F12)}, "1"},
                    // Escape leaves the question open: the Enter after it still
                    // answers " No ".
                    ConfirmCase{"EscapeIsIgnored", {press(Key::Escape), press(Key::Enter)}, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The list area: the list at the left of a 42-column area (40 for the list, a
// 2-column gap), centred under the text, a row per entry, inside an untouched frame
// and title.
TEST(ListArea, SitsInsideTheWindowsFrame) {
    Terminal term(rig::dialog({"list", "Upgrade components",
                               "The tools are installed. Choose what to do with them.", "0",
                               "Upgrade", "1", "Remove", "2"}));
    ASSERT_TRUE(term.wait_for_text("Cancel")) << term.dump();

    auto frame = rig::frame_around(term, "The tools are installed.");
    ASSERT_TRUE(frame) << term.dump();
    EXPECT_TRUE(rig::frame_intact(term, *frame)) << term.dump();
    EXPECT_NE(term.row(frame->top).find("┤ Upgrade components ├"), std::string::npos)
        << term.dump();
    EXPECT_EQ(frame->inner_width(), 59 + 2) << term.dump();

    auto text = term.find("The tools are installed.");
    ASSERT_TRUE(text);
    const int list_col = text->second + (59 - 42) / 2;
    EXPECT_EQ(term.cells(text->first + 1, list_col - 1, 9), " Upgrade ") << term.dump();
    EXPECT_EQ(term.cells(text->first + 2, list_col - 1, 9), " Remove  ") << term.dump();
    // Below the list, the button row's blank line and the buttons.
    auto next = rig::find_button(term, "Next >");
    ASSERT_TRUE(next) << term.dump();
    EXPECT_EQ(next->row, text->first + 2 + 1 + 2) << term.dump();
}

// The list is two rows high however many entries there are; the rest scroll in.
TEST(ListArea, ShowsTwoEntriesAtATime) {
    Terminal term(rig::dialog({"list", "Upgrade components", "Choose.", "0", "Upgrade", "1",
                               "Remove", "2", "Repair", "3"}));
    ASSERT_TRUE(term.wait_for_text("Cancel")) << term.dump();
    auto text = term.find("Choose.");
    ASSERT_TRUE(text);
    auto at = [&](int r) { return term.cells(r, 0, 80).find("Upgrade") != std::string::npos; };
    EXPECT_TRUE(at(text->first + 1)) << term.dump();
    EXPECT_FALSE(term.find("Repair")) << term.dump();

    ASSERT_TRUE(rig::play(term, {press(Key::Down), press(Key::Down), see("Repair")}));
    EXPECT_EQ(term.find("Remove")->first, text->first + 1) << term.dump();
    EXPECT_EQ(term.find("Repair")->first, text->first + 2) << term.dump();
    EXPECT_FALSE(at(text->first + 1)) << term.dump();
}

}  // namespace
