// The generic button dialog, the cancel confirmation, the text window, the button
// rows and the list area; and the form-run helper every dialog goes through.
#include "dialogs/blocks.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/i18n.hpp"
#include "dialogs/screen.hpp"
#include "runtime/exit_path.hpp"
#include "runtime/install_log.hpp"
#include "runtime/signals.hpp"

namespace {

// Texts in a wrapping text box are reflowed to 60 columns give or take 5.
constexpr int REFLOW_WIDTH = 60;
constexpr int REFLOW_FLEX = 5;

// newt's buttons are their label plus 5 columns wide; two of them, the column
// between them and the row's last column leave 12 columns to the labels' pad.
constexpr int BUTTON_PAIR_SPARE = 12;
constexpr int LIST_AREA_WIDTH = 40;
constexpr int LIST_AREA_GAP = 2;
// Rows of a button dialog besides its text: the root text and the help line left
// visible, the frame, the window's inner margins, the gap above the buttons and the
// buttons with their shadow.
constexpr int BUTTON_DIALOG_OTHER_ROWS = 2 + 2 + 2 + 1 + 4;
// How long a keyboard that can no longer be read waits for the hangup signal.
constexpr int HANGUP_WAIT_MS = 200;

// While a command runs, a question is closed unanswered by a termination signal or
// a terminal that is gone, instead of ending the run: the caller waits for the
// command first. Set only around the cancel confirmation asked then.
bool close_unanswered = false;
bool closed_unanswered = false;

// newt takes texts as char* but only reads them.
char* newt_text(const char* text) { return const_cast<char*>(text); }

// How many rows a button dialog's text may take on this screen.
int button_dialog_text_rows() {
    int columns = 0;
    int rows = 0;
    newtGetScreenSize(&columns, &rows);
    return std::max(rows - BUTTON_DIALOG_OTHER_ROWS, 1);
}

}  // namespace

newtComponent run_form(newtComponent form) {
    // A termination signal makes this descriptor readable, which ends the form's run
    // however long it has been waiting for a key.
    if (signal_wake_fd() >= 0) newtFormWatchFd(form, signal_wake_fd(), NEWT_FD_READ);
    if (continue_wake_fd() >= 0) newtFormWatchFd(form, continue_wake_fd(), NEWT_FD_READ);
    for (;;) {
        if (close_unanswered && signal_arrived()) {
            closed_unanswered = true;
            return nullptr;
        }
        exit_if_signalled();
        newtExitStruct end{};
        newtFormRun(form, &end);
        switch (end.reason) {
            case newtExitStruct::NEWT_EXIT_COMPONENT:
                return end.u.co;
            case newtExitStruct::NEWT_EXIT_HOTKEY:
                // This newt ends a run on Escape as if it were a hot key; the
                // dialogs do not react to it, so the same run simply goes on.
                if (end.u.key == NEWT_KEY_ESCAPE) continue;
                if (end.u.key == NEWT_KEY_F12) return form;
                return nullptr;
            case newtExitStruct::NEWT_EXIT_FDREADY:
                if (continued_since_last()) screen_resume();
                continue;  // a signal is taken at the top of the loop
            case newtExitStruct::NEWT_EXIT_TIMER:
                continue;
            default:
                // The keyboard can no longer be read (the terminal is gone): no
                // answer can come, and none may be taken as given. A hangup that
                // closed the terminal ends the run as the signal it is; the kernel
                // sends it just after the terminal reads as ended.
                if (signal_wake_fd() >= 0) {
                    pollfd hangup{signal_wake_fd(), POLLIN, 0};
                    poll(&hangup, 1, HANGUP_WAIT_MS);
                }
                if (close_unanswered) {
                    closed_unanswered = true;
                    return nullptr;
                }
                exit_if_signalled();
                log_write("The terminal can no longer be read.\n");
                exit_installer(1);
        }
    }
}

int label_columns(const char* label) {
    const int bytes = static_cast<int>(std::strlen(label));
    // Translated labels may hold characters that take more than one byte, or two
    // columns; newt sizes its buttons in columns, so the pad must count them too.
    std::size_t count = std::mbstowcs(nullptr, label, 0);
    if (count == static_cast<std::size_t>(-1)) return bytes;
    std::vector<wchar_t> wide(count + 1);
    std::mbstowcs(wide.data(), label, count + 1);
    int columns = wcswidth(wide.data(), count);
    return columns < 0 ? bytes : columns;
}

newtComponent reflowed_textbox(const char* text, int max_rows) {
    std::string copy(text);
    int width = 0;
    int height = 0;
    char* reflowed =
        newtReflowText(copy.data(), REFLOW_WIDTH, REFLOW_FLEX, REFLOW_FLEX, &width, &height);
    int flags = NEWT_FLAG_WRAP;
    if (height > max_rows) {
        height = max_rows;
        flags |= NEWT_FLAG_SCROLL;
    }
    newtComponent textbox = newtTextbox(-1, -1, width, height, flags);
    newtTextboxSetText(textbox, reflowed);
    std::free(reflowed);
    return textbox;
}

int run_button_dialog(const char* title, const char* text, newtComponent body,
                      const char* first_label, const char* second_label, int focus_second) {
    // A text too tall for the screen would push the window's title and its buttons
    // off it: such a text scrolls in a box that fits instead.
    newtComponent textbox =
        text != nullptr ? reflowed_textbox(text, button_dialog_text_rows()) : nullptr;

    newtComponent first = nullptr;
    newtComponent second = nullptr;
    newtGrid buttons = second_label != nullptr
                           ? newtButtonBar(newt_text(first_label), &first, newt_text(second_label),
                                           &second, nullptr)
                           : newtButtonBar(newt_text(first_label), &first, nullptr);

    newtComponent form = newtForm(nullptr, nullptr, 0);
    grid_handle grid(newtCreateGrid(1, 3));
    if (textbox != nullptr)
        newtGridSetField(grid.get(), 0, 0, NEWT_GRID_COMPONENT, textbox, 0, 0, 0, 0,
                         NEWT_ANCHOR_LEFT, 0);
    if (body != nullptr)
        newtGridSetField(grid.get(), 0, 1, NEWT_GRID_COMPONENT, body, 0, 1, 0, 0, 0, 0);
    newtGridSetField(grid.get(), 0, 2, NEWT_GRID_SUBGRID, buttons, 0, 1, 0, 0, 0,
                     NEWT_GRID_FLAG_GROWX);

    screen_follow_resize();
    newtGridWrappedWindow(grid.get(), newt_text(title));
    dialog_window dialog{window_guard{}, form_handle(form)};
    newtGridAddComponentsToForm(grid.get(), form, 1);
    grid.reset();

    newtFormSetCurrent(form, focus_second && second != nullptr ? second : first);
    newtComponent ended = run_form(form);
    // Compared while the form, and so the button, still exists.
    return second != nullptr && ended == second ? 1 : 0;
}

int confirm_cancel() {
    int declined = run_button_dialog(_("Warning"), _("      Are you sure you want to cancel?"),
                                     nullptr, _(" Yes "), _(" No "), 1);
    return declined ? 0 : 1;
}

int cancel_key_confirmed() {
    // Everything typed so far is read, so that a key held down asks once.
    bool cancel_key = false;
    unsigned char keys[64];
    for (pollfd typed{STDIN_FILENO, POLLIN, 0}; poll(&typed, 1, 0) > 0;) {
        ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
        if (n <= 0) break;
        // Escape alone (not the start of a function key's sequence), or Ctrl-C.
        if (n == 1 && keys[0] == 0x1b) cancel_key = true;
        if (std::memchr(keys, 0x03, static_cast<std::size_t>(n)) != nullptr) cancel_key = true;
    }
    if (!cancel_key) return 0;
    close_unanswered = true;
    closed_unanswered = false;
    const int confirmed = confirm_cancel();
    close_unanswered = false;
    return closed_unanswered ? 0 : confirmed;
}

dialog_window text_window(const char* title, const char* text, newtGrid row) {
    std::string copy(text);
    // A text too tall for the screen (a long list of missing packages) would push the
    // window's frame and its buttons off it: it scrolls in a box that fits instead.
    int width = 0;
    int height = 0;
    char* reflowed = newtReflowText(copy.data(), TEXT_WIDTH, 0, 0, &width, &height);
    newtComponent textbox = nullptr;
    if (height > button_dialog_text_rows()) {
        textbox = newtTextbox(-1, -1, width, button_dialog_text_rows(),
                              NEWT_FLAG_WRAP | NEWT_FLAG_SCROLL);
        newtTextboxSetText(textbox, reflowed);
    } else {
        textbox = newtTextboxReflowed(-1, -1, copy.data(), TEXT_WIDTH, 0, 0, 0);
    }
    std::free(reflowed);

    grid_handle grid(newtCreateGrid(1, 2));
    newtGridSetField(grid.get(), 0, 0, NEWT_GRID_COMPONENT, textbox, 0, 0, 0, 0, NEWT_ANCHOR_LEFT,
                     0);
    newtGridSetField(grid.get(), 0, 1, NEWT_GRID_SUBGRID, row, 0, 1, 0, -1, 0,
                     NEWT_GRID_FLAG_GROWX);

    form_handle form(newtForm(nullptr, nullptr, 0));
    newtGridAddComponentsToForm(grid.get(), form.get(), 1);
    screen_follow_resize();
    newtGridWrappedWindow(grid.get(), newt_text(title));
    grid.reset();
    return dialog_window{window_guard{}, std::move(form)};
}

newtGrid button_pair_row(int width, const char* first_label, const char* second_label,
                         newtComponent* first, newtComponent* second) {
    newtGrid row = newtCreateGrid(2, 1);
    *first = newtButton(-1, -1, first_label);
    *second = newtButton(-1, -1, second_label);
    const int pad =
        width - BUTTON_PAIR_SPARE - label_columns(first_label) - label_columns(second_label);
    newtGridSetField(row, 0, 0, NEWT_GRID_COMPONENT, *first, pad, 0, 0, 0, NEWT_ANCHOR_RIGHT, 0);
    newtGridSetField(row, 1, 0, NEWT_GRID_COMPONENT, *second, 1, 0, 0, 0, NEWT_ANCHOR_RIGHT, 0);
    return row;
}

newtGrid next_cancel_row(int width, newtComponent* next, newtComponent* cancel) {
    return button_pair_row(width, _("Next >"), _("Cancel"), next, cancel);
}

newtGrid list_area(newtComponent listbox, const choice_item* items, const char* select_label) {
    int count = 0;
    for (const choice_item* item = items; item->label != nullptr; ++item, ++count) {
        bool selected = select_label != nullptr && std::strcmp(item->label, select_label) == 0;
        newtListboxAppendEntry(listbox, item->label,
                               reinterpret_cast<void*>(static_cast<std::intptr_t>(item->value)));
        if (selected) newtListboxSetCurrent(listbox, count);
    }

    // The area is 40 columns wide and a row per entry high, with a 2-column gap at
    // its right. It is made of padding around the list: an empty form drawn there
    // instead would be placed at the window's corner and paint over its frame, and
    // newt sizes forms from their components, so a form's own width does not hold.
    int width = 0;
    int height = 0;
    newtComponentGetSize(listbox, &width, &height);
    const int pad_right = std::max(LIST_AREA_WIDTH - width, 0) + LIST_AREA_GAP;
    const int pad_bottom = std::max(count - height, 0);
    newtGrid area = newtCreateGrid(1, 1);
    newtGridSetField(area, 0, 0, NEWT_GRID_COMPONENT, listbox, 0, 0, pad_right, pad_bottom,
                     NEWT_ANCHOR_LEFT | NEWT_ANCHOR_TOP, 0);
    return area;
}
