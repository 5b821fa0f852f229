// The dialog kinds on a real terminal: each one's answers and cancel loop through
// real keys, the message box and its scrolling from seven lines on, the wait notice,
// and the completion dialog's buttons.
#include <gtest/gtest.h>

#include <ostream>

#include "support/dialog_run.hpp"
#include "support/newt_screen.hpp"
#include "support/screen_texts.hpp"
#include "support/session.hpp"
#include "support/terminal.hpp"

namespace {

using namespace rig::texts;
using namespace rig::acts;
using rig::Terminal;

const std::vector<std::string> LIST = {
    "list", "Upgrade components", "Choose what to do.", "0", "Upgrade", "1", "Remove", "2"};

struct AnswerCase {
    const char* name;
    std::vector<std::string> args;
    rig::Acts steps;
    const char* answer;
};
// Names the case in failure messages.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class Answers : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, ComeFromTheKeysPressed) {
    const AnswerCase& c = GetParam();
    Terminal term(rig::dialog(c.args));
    ASSERT_TRUE(rig::play(term, c.steps));
    ASSERT_EQ(term.wait_exit(), 0) << term.dump();
    EXPECT_EQ(rig::dialog_answer(term), c.answer) << term.dump();
}

const std::vector<std::string> PAGE = {"next-cancel", "Welcome", "Welcome to the installer."};
const std::vector<std::string> RETRY = {"retry-cancel", "Components installation",
                                        "Another package manager is running."};

INSTANTIATE_TEST_SUITE_P(
    NextCancel, Answers,
    testing::Values(
        AnswerCase{"NextAtOnce", PAGE, {focus("Next >"), press(Key::Enter)}, "1"},
        AnswerCase{"CancelThenYes",
                   PAGE,
                   {focus("Next >"), press(Key::Tab), focus("Cancel"), press(Key::Enter),
                    see(CONFIRM), press(Key::Tab), focus("Yes"), press(Key::Enter)},
                   "0"},
        // A declined cancel shows the same page again, its focus still on "Cancel".
        AnswerCase{"CancelThenNoThenNext",
                   PAGE,
                   {focus("Next >"), press(Key::Tab), press(Key::Enter), see(CONFIRM), focus("No"),
                    press(Key::Enter), gone(CONFIRM), focus("Cancel"), press(Key::BackTab),
                    focus("Next >"), press(Key::Enter)},
                   "1"},
        AnswerCase{"F12GoesOn", PAGE, {focus("Next >"), press(Key::F12)}, "1"},
        // Escape neither ends the page nor the question above it.
        AnswerCase{
            "EscapeIsIgnored",
            PAGE,
            {focus("Next >"), press(Key::Escape), press(Key::Tab), focus("Cancel"),
             press(Key::Enter), see(CONFIRM), press(Key::Escape), press(Key::Enter), gone(CONFIRM),
             focus("Cancel"), press(Key::Tab), focus("Next >"), press(Key::Enter)},
            "1"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    RetryCancel, Answers,
    testing::Values(AnswerCase{"RetryAtOnce", RETRY, {focus("Retry"), press(Key::Enter)}, "1"},
                    AnswerCase{"CancelThenYes",
                               RETRY,
                               {focus("Retry"), press(Key::Tab), press(Key::Enter), see(CONFIRM),
                                press(Key::Tab), press(Key::Enter)},
                               "0"}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> list_from(const char* index) {
    std::vector<std::string> args = LIST;
    args[3] = index;
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    List, Answers,
    testing::Values(
        AnswerCase{
            "EnterOnTheList", LIST, {see_lines({"Upgrade", "Remove"}), press(Key::Enter)}, "1"},
        AnswerCase{"DownThenEnter",
                   LIST,
                   {see_lines({"Upgrade", "Remove"}), press(Key::Down), press(Key::Enter)},
                   "2"},
        AnswerCase{
            "StartsOnTheGivenIndex", list_from("1"), {see("Remove"), press(Key::Enter)}, "2"},
        AnswerCase{"NextReadsTheCurrentEntry",
                   LIST,
                   {see_lines({"Upgrade", "Remove"}), press(Key::Down), press(Key::Tab),
                    focus("Next >"), press(Key::Enter)},
                   "2"},
        AnswerCase{"F12ReadsTheCurrentEntry",
                   LIST,
                   {see_lines({"Upgrade", "Remove"}), press(Key::Down), press(Key::F12)},
                   "2"},
        AnswerCase{"CancelThenYes",
                   LIST,
                   {see_lines({"Upgrade", "Remove"}), press(Key::BackTab), focus("Cancel"),
                    press(Key::Enter), see(CONFIRM), press(Key::Tab), press(Key::Enter)},
                   "-1"},
        // After a declined cancel the list keeps its current entry.
        AnswerCase{
            "CancelThenNoKeepsTheEntry",
            LIST,
            {see_lines({"Upgrade", "Remove"}), press(Key::Down), press(Key::BackTab),
             focus("Cancel"), press(Key::Enter), see(CONFIRM), press(Key::Enter), gone(CONFIRM),
             focus("Cancel"), press(Key::BackTab), focus("Next >"), press(Key::Enter)},
            "2"},
        // Nothing is current in an empty list: "Next >" reads 0.
        AnswerCase{"EmptyTable",
                   {"list", "Upgrade components", "Nothing to choose.", "0"},
                   {see("Cancel"), press(Key::Tab), focus("Next >"), press(Key::Enter)},
                   "0"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Completion, Answers,
    testing::Values(AnswerCase{"RebootAtOnce",
                               {"completion", "Done", "Installation complete.", "1"},
                               {focus("Reboot"), press(Key::Enter)},
                               "1"},
                    AnswerCase{
                        "ExitBesideReboot",
                        {"completion", "Done", "Installation complete.", "1"},
                        {focus("Reboot"), press(Key::BackTab), focus("Exit"), press(Key::Enter)},
                        "0"},
                    AnswerCase{"F12IsNoReboot",
                               {"completion", "Done", "Installation complete.", "1"},
                               {focus("Reboot"), press(Key::F12)},
                               "0"},
                    AnswerCase{"ExitAlone",
                               {"completion", "Done", "Installation complete.", "0"},
                               {focus("Exit"), press(Key::Enter)},
                               "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The completion row: " Exit " and "Reboot" side by side with no column between them
// after a pad of 36; " Exit " alone at the right of the window.
TEST(Completion, PlacesItsButtonsAtTheRight) {
    {
        Terminal term(rig::dialog({"completion", "Done", "Installation complete.", "1"}));
        ASSERT_TRUE(term.wait_for_text("Reboot")) << term.dump();
        auto text = term.find("Installation complete.");
        auto exit_button = rig::find_button(term, " Exit ");
        auto reboot = rig::find_button(term, "Reboot");
        ASSERT_TRUE(text && exit_button && reboot) << term.dump();
        EXPECT_EQ(exit_button->left, text->second + 36) << term.dump();
        // Right after " Exit "'s shadow column.
        EXPECT_EQ(reboot->left, exit_button->right + 2) << term.dump();
        EXPECT_EQ(reboot->row, exit_button->row);
        // Its shadow in the last of the text's 58 columns.
        EXPECT_EQ(reboot->right + 1, text->second + 57) << term.dump();
        auto frame = rig::frame_around(term, "Installation complete.");
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->inner_width(), 58 + 2) << term.dump();
    }
    {
        Terminal term(rig::dialog({"completion", "Done", "Installation complete.", "0"}));
        ASSERT_TRUE(term.wait_for_text("Exit")) << term.dump();
        auto text = term.find("Installation complete.");
        auto exit_button = rig::find_button(term, " Exit ");
        ASSERT_TRUE(text && exit_button) << term.dump();
        EXPECT_FALSE(term.find("Reboot")) << term.dump();
        // Its row (pad 42 and the button) is narrower than the 58-column text; the
        // window keeps the text's width and newt puts the right-anchored button at its
        // right.
        EXPECT_EQ(exit_button->right + 1, text->second + 57) << term.dump();
        auto frame = rig::frame_around(term, "Installation complete.");
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->inner_width(), 58 + 2) << term.dump();
    }
}

std::string numbered_lines(int count) {
    static const char* names[] = {"one", "two", "three", "four", "five", "six", "seven", "eight"};
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(i ? "\n" : "") + "Line number " + names[i];
    return text;
}

// Up to six lines the box grows with its text; from seven on it stays six rows high,
// two columns wider for newt's scroll bar, takes the focus on Tab and scrolls.
TEST(Message, ScrollsFromSevenLinesOn) {
    Terminal six(rig::dialog({"message", numbered_lines(6), "Ok"}));
    ASSERT_TRUE(six.wait_for_text("Line number six")) << six.dump();
    auto six_frame = rig::frame_around(six, "Line number one");
    ASSERT_TRUE(six_frame) << six.dump();
    EXPECT_NE(six.row(six_frame->top).find("┤ Message ├"), std::string::npos) << six.dump();
    EXPECT_EQ(rig::focused_button(six), "Ok") << six.dump();

    Terminal seven(rig::dialog({"message", numbered_lines(7), "Ok", "Components installation"}));
    ASSERT_TRUE(seven.wait_for_text("Line number six")) << seven.dump();
    auto seven_frame = rig::frame_around(seven, "Line number one");
    ASSERT_TRUE(seven_frame) << seven.dump();
    EXPECT_NE(seven.row(seven_frame->top).find("┤ Components installation ├"), std::string::npos)
        << seven.dump();
    EXPECT_FALSE(seven.find("Line number seven")) << seven.dump();
    EXPECT_EQ(seven_frame->inner_height(), six_frame->inner_height()) << seven.dump();
    EXPECT_EQ(seven_frame->inner_width(), six_frame->inner_width() + 2) << seven.dump();
    EXPECT_EQ(rig::focused_button(seven), "Ok") << seven.dump();

    ASSERT_TRUE(rig::play(seven, {press(Key::Tab), press(Key::Down), see("Line number seven"),
                                  gone("Line number one")}));
    EXPECT_NE(rig::focused_button(seven), "Ok") << seven.dump();

    // In the six-line box Tab finds nothing else to focus.
    ASSERT_TRUE(
        rig::play(six, {press(Key::Tab), press(Key::Down), focus("Ok"), press(Key::Enter)}));
    EXPECT_EQ(six.wait_exit(), 0) << six.dump();
    EXPECT_EQ(rig::dialog_answer(six), "shown");
}

// The wait notice: 50 by 5 inside its frame, centred, its text wrapped in the 48 by 3
// box at (1, 1) and cut after three lines; it stays until it is closed.
TEST(WaitNotice, WrapsItsTextInThreeLines) {
    std::string words;
    for (int i = 0; i < 200; ++i) words += " word" + std::to_string(1000 + i);
    const std::string text = "Please wait while installing is in progress." + words;
    ASSERT_GT(text.size(), 1000u);
    Terminal term(rig::dialog({"wait", "50", "5", "", text}));
    ASSERT_TRUE(term.wait_for_text("Please wait while")) << term.dump();

    auto frame = rig::frame_around(term, "Please wait while");
    ASSERT_TRUE(frame) << term.dump();
    EXPECT_TRUE(rig::frame_intact(term, *frame)) << term.dump();
    EXPECT_EQ(frame->inner_width(), 50);
    EXPECT_EQ(frame->inner_height(), 5);
    EXPECT_EQ(frame->left + 1, (80 - 50) / 2) << term.dump();
    EXPECT_EQ(frame->top + 1, (24 - 5) / 2) << term.dump();
    EXPECT_EQ(term.row(frame->top).find("┤"), std::string::npos) << "no title\n" << term.dump();

    const int left = frame->left + 2;
    const int top = frame->top + 2;
    EXPECT_EQ(term.cells(top, left, 48), "Please wait while installing is in progress.    ")
        << term.dump();
    EXPECT_EQ(term.cells(top + 1, left, 48), "word1000 word1001 word1002 word1003 word1004    ")
        << term.dump();
    EXPECT_EQ(term.cells(top + 2, left, 48), "word1005 word1006 word1007 word1008 word1009    ")
        << term.dump();
    EXPECT_EQ(term.cells(top + 3, frame->left + 1, 50), std::string(50, ' ')) << term.dump();
    EXPECT_FALSE(term.find("word1010")) << term.dump();

    // It takes no input and stays until its pair call closes it.
    EXPECT_TRUE(term.running());
    term.press(Key::Space);
    ASSERT_EQ(term.wait_exit(), 0) << term.dump();
    EXPECT_EQ(rig::dialog_answer(term), "closed");
}

TEST(WaitNotice, ShowsAGivenTitle) {
    Terminal term(rig::dialog({"wait", "50", "5", "Working", "Please wait."}));
    ASSERT_TRUE(term.wait_for_text("Please wait.")) << term.dump();
    auto frame = rig::frame_around(term, "Please wait.");
    ASSERT_TRUE(frame) << term.dump();
    EXPECT_NE(term.row(frame->top).find("┤ Working ├"), std::string::npos) << term.dump();
}

}  // namespace
