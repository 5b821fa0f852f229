// Dialog building blocks shared by the dialog kinds: the one form-run helper, the
// guards that release newt's windows, forms and grids, the text window and the
// button rows and list area it carries. Private to src/dialogs.
#pragma once

#include <newt.h>

#include <memory>

#include "dialogs/dialogs.hpp"

// Frees a grid and its sub-grids; never the components they arrange.
struct grid_free {
    void operator()(grid_s* grid) const { newtGridFree(grid, 1); }
};
using grid_handle = std::unique_ptr<grid_s, grid_free>;

// Destroys a form with every component added to it.
struct form_destroy {
    void operator()(newtComponent_struct* form) const { newtFormDestroy(form); }
};
using form_handle = std::unique_ptr<newtComponent_struct, form_destroy>;

// Pops the top window when it goes out of scope.
struct window_guard {
    window_guard() = default;
    window_guard(const window_guard&) = delete;
    window_guard& operator=(const window_guard&) = delete;
    ~window_guard() { newtPopWindow(); }
};

// An open window and its form, not yet run. Members are released in reverse order:
// the form first, then the window, as newt wants it.
struct dialog_window {
    window_guard window;
    form_handle form;
};

// Sizes every dialog shares: text windows and the list choice's text reflowed to
// exactly 58 columns, rows 60 wide.
inline constexpr int TEXT_WIDTH = 58;
inline constexpr int ROW_WIDTH = 60;

// A wrapping text box holding `text` reflowed to 60 columns give or take 5; a text of more than
// `max_rows` lines gets a box of `max_rows` rows that scrolls.
newtComponent reflowed_textbox(const char* text, int max_rows);

// Window with reflowed `text` (or none), an optional body component (destroyed with
// the dialog) and one or two buttons. Returns 1 when the run ended through the
// second button, else 0. `focus_second` puts the first focus on the second button.
int run_button_dialog(const char* title, const char* text, newtComponent body,
                      const char* first_label, const char* second_label, int focus_second);

// Runs `form` once. Returns the component that ended the run; the form itself for
// its hot key F12; nullptr for any other hot key. Escape is ignored: the run goes on as if it had
// not been pressed. A termination signal ends the run through exit_on_signal, a keyboard that can
// no longer be read through the exit path with status 1.
newtComponent run_form(newtComponent form);

// Width of `label` in terminal columns; its byte length when it is not valid text
// in the current locale.
int label_columns(const char* label);

// Window with `text` reflowed to 58 columns above `row`; the row is freed here.
dialog_window text_window(const char* title, const char* text, newtGrid row);

// Two buttons side by side at the right of a row `width` - 1 columns wide.
newtGrid button_pair_row(int width, const char* first_label, const char* second_label,
                         newtComponent* first, newtComponent* second);
// button_pair_row with "Next >" and "Cancel".
newtGrid next_cancel_row(int width, newtComponent* next, newtComponent* cancel);

// Fills `listbox` from `items` (current: the last entry labelled `select_label`) and
// returns the area that holds it: the list at the left of 40 columns, a 2-column gap
// beside it.
newtGrid list_area(newtComponent listbox, const choice_item* items, const char* select_label);
