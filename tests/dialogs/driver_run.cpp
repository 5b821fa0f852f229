/*
 * Runs the dialog driver on the rig's terminal and checks what it draws purely from the screen's
 * cells. The lookups take box-drawing characters as the edges of windows and buttons, on a screen
 * fixed at 80 columns by 24 rows, and give nullopt when no complete shape is found. Scripted steps
 * are plain values that play() carries out in order against the same terminal, stopping at the
 * first that fails.
 */
#include "dialogs/driver_run.hpp"

#include <thread>

#include "support/temp_dir.hpp"

namespace dlg {

using namespace std::chrono_literals;

namespace {

bool is(const rig::Terminal& term, int r, int c, const char* text) {
    return term.cell(r, c).text == text;
}

}  // namespace

// The program's path comes first, so the driver sees args[0] as the dialog kind.
rig::RunOptions driver(std::vector<std::string> args) {
    rig::RunOptions options;
    options.argv = {rig::dialog_driver()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return options;
}

std::string answer(const rig::Terminal& term) {
    // The driver ends its answer with a newline; stripping it lets callers compare with plain "1"
    // or "closed".
    std::string text = rig::read_file(term.state_dir() + "/answer");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Walks outwards from the text's first cell to the nearest vertical line on each side, then along
// the left line to both its ends. A 50-column notice centred on the screen gives left 14 and right
// 65.
std::optional<Frame> frame_around(const rig::Terminal& term, const std::string& text) {
    auto at = term.find(text);
    if (!at) return std::nullopt;
    auto [r, c] = *at;
    Frame frame;
    frame.left = c - 1;
    while (frame.left >= 0 && !is(term, r, frame.left, "│")) --frame.left;
    frame.right = c + 1;
    while (frame.right < 80 && !is(term, r, frame.right, "│")) ++frame.right;
    if (frame.left < 0 || frame.right >= 80) return std::nullopt;
    frame.top = r - 1;
    while (frame.top >= 0 && is(term, frame.top, frame.left, "│")) --frame.top;
    frame.bottom = r + 1;
    while (frame.bottom < 24 && is(term, frame.bottom, frame.left, "│")) ++frame.bottom;
    if (frame.top < 0 || frame.bottom >= 24) return std::nullopt;
    // Only the left corners are checked here; frame_intact() covers the right ones and the lines
    // between.
    if (!is(term, frame.top, frame.left, "┌") || !is(term, frame.bottom, frame.left, "└"))
        return std::nullopt;
    return frame;
}

bool frame_intact(const rig::Terminal& term, const Frame& f) {
    if (!is(term, f.top, f.left, "┌") || !is(term, f.top, f.right, "┐") ||
        !is(term, f.bottom, f.left, "└") || !is(term, f.bottom, f.right, "┘"))
        return false;
    // A title sits in the top line between "┤ " and " ├"; everything else is the line.
    bool in_title = false;
    for (int c = f.left + 1; c < f.right; ++c) {
        const std::string cell = term.cell(f.top, c).text;
        // Set before the check and cleared after it, so both title brackets pass while a lone "├"
        // fails.
        if (cell == "┤") in_title = true;
        if (!in_title && cell != "─") return false;
        if (cell == "├") in_title = false;
    }
    // A title that was opened but never closed.
    if (in_title) return false;
    for (int c = f.left + 1; c < f.right; ++c)
        if (!is(term, f.bottom, c, "─")) return false;
    for (int r = f.top + 1; r < f.bottom; ++r)
        if (!is(term, r, f.left, "│") || !is(term, r, f.right, "│")) return false;
    return true;
}

std::optional<Button> find_button(const rig::Terminal& term, const std::string& label) {
    auto at = term.find("│ " + label + " │");
    if (!at) return std::nullopt;
    // The right line is found by walking cells, since the label's byte length may differ from its
    // columns. " Exit " spans ten cells, so right is left + 9.
    Button button{at->first, at->second, at->second + 1};
    while (button.right < 80 && !is(term, button.row, button.right, "│")) ++button.right;
    return button;
}

Step press(rig::Key key) { return {Step::Kind::Press, key, {}}; }
// The key in the waiting steps is a filler; play() reads it for Press alone.
Step shows(std::string text) { return {Step::Kind::Shows, rig::Key::Enter, std::move(text)}; }
Step gone(std::string text) { return {Step::Kind::Gone, rig::Key::Enter, std::move(text)}; }
Step focus(std::string label) { return {Step::Kind::Focus, rig::Key::Enter, std::move(label)}; }

// An empty result means success. A press checks nothing itself, so follow it with a waiting step
// where its effect matters.
std::optional<std::string> play(rig::Terminal& term, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        const std::string where = "step " + std::to_string(i + 1) + ": ";
        switch (step.kind) {
            case Step::Kind::Press:
                term.press(step.key);
                if (step.key == rig::Key::Escape) {
                    // newt reads on for a moment after an Escape to tell the key from
                    // the start of a key sequence, and swallows what comes within it.
                    // An ignored Escape changes nothing on the screen, so there is
                    // nothing to wait for: pause as a person would, output flowing.
                    term.wait_for([] { return false; }, 1500ms);
                }
                break;
            case Step::Kind::Shows:
                if (!term.wait_for_text(step.text))
                    return where + "\"" + step.text + "\" not shown";
                break;
            case Step::Kind::Gone:
                if (!term.wait_for_gone(step.text))
                    return where + "\"" + step.text + "\" still shown";
                break;
            case Step::Kind::Focus:
                if (!term.wait_for([&] { return term.focused_button() == step.text; }))
                    return where + "focus not on \"" + step.text + "\"";
                break;
        }
    }
    return std::nullopt;
}

}  // namespace dlg
