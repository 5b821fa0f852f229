// The common acts of a scripted session and the loop that plays them.
#include "support/session.hpp"

#include "support/newt_screen.hpp"

namespace rig {

using namespace std::chrono_literals;

namespace {

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// Looks at the screen as last read, without waiting; callers that need fresh output wrap it in
// wait_for().
bool has_focus(const Terminal& term, const std::string& label) {
    return focused_buttons(term).count(label) != 0;
}

}  // namespace

// The left list is a copy, so adding a list to itself inserts from the untouched original.
Acts operator+(Acts a, const Acts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds the act without touching a terminal. The lambda keeps copies of the text and the timeout,
// because it runs later, when the arguments of this call are gone.
Act see(std::string text, std::chrono::milliseconds timeout) {
    return {"see " + in_quotes(text), [text, timeout](Terminal& t) -> std::string {
                return t.wait_for_text(text, timeout) ? "" : "not shown";
            }};
}

Act see_lines(std::vector<std::string> lines, std::chrono::milliseconds timeout) {
    std::string what = "see lines";
    for (const auto& line : lines) what += " [" + line + "]";
    return {what, [lines, timeout](Terminal& t) -> std::string {
                return t.wait_for([&] { return shows_lines(t, lines); }, timeout) ? ""
                                                                                  : "not shown";
            }};
}

Act absent(std::string text) {
    return {"absent " + in_quotes(text), [text](Terminal& t) -> std::string {
                t.wait_for([] { return false; }, 0ms);  // take in what has arrived
                return t.find(text) ? "shown" : "";
            }};
}

Act gone(std::string text, std::chrono::milliseconds timeout) {
    return {"gone " + in_quotes(text), [text, timeout](Terminal& t) -> std::string {
                return t.wait_for_gone(text, timeout) ? "" : "still shown";
            }};
}

Act focus(std::string label, std::chrono::milliseconds timeout) {
    return {"focus " + in_quotes(label), [label, timeout](Terminal& t) -> std::string {
                return t.wait_for([&] { return has_focus(t, label); }, timeout) ? ""
                                                                                : "not in focus";
            }};
}

// Focus is tested before each Tab, so a button that already has it gets no key press. Eight
// presses are the limit, which at the default 2 s a move bounds the waiting at about 16 s.
Act tab_to(std::string label, std::chrono::milliseconds per_tab) {
    return {"tab to " + in_quotes(label), [label, per_tab](Terminal& t) -> std::string {
                for (int i = 0; i < 8 && !has_focus(t, label); ++i) {
                    // Taken before the press, so that the wait ends as soon as the focused set
                    // differs. A Tab that changes nothing costs the full per_tab, and then the
                    // next one is pressed.
                    auto before = focused_buttons(t);
                    t.press(Key::Tab);
                    t.wait_for([&] { return focused_buttons(t) != before; }, per_tab);
                }
                // Asked once more, as the loop can also end on its count with the eighth Tab
                // having reached the button.
                return has_focus(t, label) ? "" : "not reached by Tab";
            }};
}

Act press(Key key) {
    // Indexed by the value of the key, so the order here must match the Key enumeration, and a key
    // added there needs its name here.
    static const char* const names[] = {"Enter", "Tab",  "BackTab", "Space", "Up",
                                        "Down",  "Left", "Right",   "F12",   "Escape"};
    return {std::string("press ") + names[static_cast<int>(key)],
            [key](Terminal& t) -> std::string {
                t.press(key);
                if (key == Key::Escape) {
                    // newt reads on for a moment after an Escape to tell the key from
                    // the start of a key sequence, and swallows what comes within it.
                    // An ignored Escape changes nothing on the screen, so there is
                    // nothing to wait for: pause as a person would, output flowing.
                    t.wait_for([] { return false; }, 1500ms);
                }
                return "";
            }};
}

Act custom(std::string what, std::function<std::string(Terminal&)> run) {
    return {std::move(what), std::move(run)};
}

::testing::AssertionResult perform(Terminal& term, const Act& act) {
    // An empty string means the act held; any other text is the reason it failed.
    std::string why = act.run(term);
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << act.what << ": " << why << "\n" << term.dump();
}

::testing::AssertionResult play(Terminal& term, const Acts& acts) {
    // Stops at the first act that does not hold, since the later ones count on the screen it
    // should have led to. The dump is taken right then and shows the screen at the failure.
    for (std::size_t i = 0; i < acts.size(); ++i) {
        std::string why = acts[i].run(term);
        if (!why.empty()) {
            // Acts are numbered from 1 in the message: index 2 of 5 acts reads "act 3 of 5".
            return ::testing::AssertionFailure() << "act " << i + 1 << " of " << acts.size() << ", "
                                                 << acts[i].what << ": " << why << "\n"
                                                 << term.dump();
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace rig
