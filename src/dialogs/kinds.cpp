// The dialog kinds: the Next/Cancel and Retry/Cancel pages, the message box, the
// list choice, the error report, the wait notice and the completion dialog.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "common/format.hpp"
#include "common/i18n.hpp"
#include "dialogs/blocks.hpp"
#include "dialogs/screen.hpp"

namespace {

// From this many lines on the message box scrolls instead of growing.
constexpr int MESSAGE_MAX_ROWS = 6;
constexpr int LIST_ROWS = 2;
// The completion row's buttons, label plus 5 columns each, end at column 58.
constexpr int COMPLETION_SPARE = 48;

// Runs a page's form until its run ends other than through `cancel`, or through it
// with the cancel confirmed; true for a confirmed cancel. A declined cancel runs the
// same form again, its focus still on "Cancel".
bool cancel_confirmed(newtComponent form, newtComponent cancel) {
    for (;;) {
        if (run_form(form) != cancel) return false;
        if (confirm_cancel()) return true;
    }
}

int ask_pair(const char* title, const char* text, const char* first_label) {
    newtComponent first = nullptr;
    newtComponent cancel = nullptr;
    newtGrid row = button_pair_row(ROW_WIDTH, first_label, _("Cancel"), &first, &cancel);
    dialog_window dialog = text_window(title, text, row);
    newtFormSetCurrent(dialog.form.get(), first);
    return cancel_confirmed(dialog.form.get(), cancel) ? 0 : 1;
}

// " Exit " alone, or " Exit " and "Reboot" side by side, at the row's right.
newtGrid completion_row(int reboot_offer, newtComponent* exit_button,
                        newtComponent* reboot_button) {
    const char* exit_label = _(" Exit ");
    if (!reboot_offer) {
        newtGrid row = newtCreateGrid(1, 1);
        *exit_button = newtButton(-1, -1, exit_label);
        *reboot_button = nullptr;
        newtGridSetField(row, 0, 0, NEWT_GRID_COMPONENT, *exit_button,
                         COMPLETION_SPARE - label_columns(exit_label), 0, 0, 0, NEWT_ANCHOR_RIGHT,
                         0);
        return row;
    }
    const char* reboot_label = _("Reboot");
    newtGrid row = newtCreateGrid(2, 1);
    *exit_button = newtButton(-1, -1, exit_label);
    *reboot_button = newtButton(-1, -1, reboot_label);
    const int pad = COMPLETION_SPARE - label_columns(exit_label) - label_columns(reboot_label);
    newtGridSetField(row, 0, 0, NEWT_GRID_COMPONENT, *exit_button, pad, 0, 0, 0, NEWT_ANCHOR_RIGHT,
                     0);
    newtGridSetField(row, 1, 0, NEWT_GRID_COMPONENT, *reboot_button, 0, 0, 0, 0, NEWT_ANCHOR_RIGHT,
                     0);
    return row;
}

}  // namespace

int ask_next_cancel(const char* title, const char* text) {
    return ask_pair(title, text, _("Next >"));
}

int ask_retry_cancel(const char* title, const char* text) {
    return ask_pair(title, text, _("Retry"));
}

void show_message(const char* text, const char* button_label, const char* title) {
    newtComponent box = reflowed_textbox(text, MESSAGE_MAX_ROWS);
    if (title == nullptr) title = _("Message");
    run_button_dialog(title, nullptr, box, button_label, nullptr, 0);
}

void show_error(const char* title, const char* text, const char* button_label) {
    run_button_dialog(title, text, nullptr, button_label, nullptr, 0);
}

int choose_from_list(const char* title, const char* text, const choice_item* items, int selected) {
    std::string copy(text);
    newtComponent textbox = newtTextboxReflowed(1, 1, copy.data(), TEXT_WIDTH, 0, 0, 0);
    newtComponent listbox = newtListbox(0, 0, LIST_ROWS, NEWT_FLAG_RETURNEXIT);
    newtGrid area = list_area(listbox, items, items[selected].label);
    newtComponent next = nullptr;
    newtComponent cancel = nullptr;
    newtGrid row = next_cancel_row(ROW_WIDTH, &next, &cancel);

    grid_handle grid(newtCreateGrid(1, 3));
    newtGridSetField(grid.get(), 0, 0, NEWT_GRID_COMPONENT, textbox, 0, 0, 0, 0, 0, 0);
    newtGridSetField(grid.get(), 0, 1, NEWT_GRID_SUBGRID, area, 0, 0, 0, 0, 0, 0);
    newtGridSetField(grid.get(), 0, 2, NEWT_GRID_SUBGRID, row, 0, 1, 0, -1, 0,
                     NEWT_GRID_FLAG_GROWX);

    newtComponent form = newtForm(nullptr, nullptr, 0);
    newtGridAddComponentsToForm(grid.get(), form, 1);
    screen_follow_resize();
    newtGridWrappedWindow(grid.get(), const_cast<char*>(title));
    dialog_window dialog{window_guard{}, form_handle(form)};
    grid.reset();

    // No focus is set: the run starts on the list, the form's first focusable item.
    if (cancel_confirmed(form, cancel)) return -1;
    // Read while the form, and so the list, still exists.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(newtListboxGetCurrent(listbox)));
}

void show_wait_notice(int width, int height, const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = format_whole_v(format, args);
    va_end(args);

    screen_follow_resize();
    newtCenteredWindow(width, height, title);
    newtComponent textbox = newtTextbox(1, 1, width - 2, height - 2, NEWT_FLAG_WRAP);
    newtTextboxSetText(textbox, text.c_str());
    text.clear();
    text.shrink_to_fit();

    // A form only to draw the text box once; the window stays open without it.
    form_handle form(newtForm(nullptr, nullptr, 0));
    newtFormAddComponent(form.get(), textbox);
    newtDrawForm(form.get());
    newtRefresh();
}

void close_wait_notice() { newtPopWindow(); }

void close_wait_notice_no_refresh() { newtPopWindowNoRefresh(); }

int show_completion(const char* title, const char* text, int reboot_offer) {
    newtComponent exit_button = nullptr;
    newtComponent reboot_button = nullptr;
    newtGrid row = completion_row(reboot_offer, &exit_button, &reboot_button);
    dialog_window dialog = text_window(title, text, row);
    newtFormSetCurrent(dialog.form.get(), reboot_offer ? reboot_button : exit_button);
    newtComponent ended = run_form(dialog.form.get());
    return reboot_button != nullptr && ended == reboot_button ? 1 : 0;
}
