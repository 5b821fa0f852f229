// Text-mode dialogs on newt: the screen itself (start, backdrop, end) and every
// dialog the installer shows. Callers pass titles and texts already translated;
// the fixed labels are looked up here. Only this folder talks to newt.
#pragma once

// One entry of a choice table; a table ends with an entry whose label is null.
struct choice_item {
    const char* label;
    int value;
};

// ---- the screen -----------------------------------------------------------------
// newtInit, newtCls; from then on every end of the run takes the screen down
// (newtFinished) and a fatal error is shown in the Error dialog.
void screen_start();
// Pushes the help line, then draws the root text at column 0, row 0; no refresh.
void screen_backdrop(const char* root_text, const char* help_line);

// ---- dialog kinds -------------------------------------------------------------------
// "Are you sure you want to cancel?": 1 when confirmed, 0 for " No ".
int confirm_cancel();
// What was typed while a wait notice is up, read at once: 1 when it is Escape or
// Ctrl-C and the cancel is then confirmed; 0 for any other key and for " No ". A
// termination signal or a terminal gone while it asks closes the question with 0:
// the command that runs is waited for before the run ends.
int cancel_key_confirmed();
int ask_next_cancel(const char* title, const char* text);   // 1 Next, 0 confirmed cancel
int ask_retry_cancel(const char* title, const char* text);  // 1 Retry, 0 confirmed cancel
// A message box with one button; `title` null gives "Message".
void show_message(const char* text, const char* button_label, const char* title);
// The fatal-error report: `text` reflowed in a window of its own above one button.
void show_error(const char* title, const char* text, const char* button_label);
// Returns the value of the entry current when the user goes on, -1 after a
// confirmed cancel. `selected` is the index of the entry selected first.
int choose_from_list(const char* title, const char* text, const choice_item* items, int selected);
// Opens a notice that stays on the screen until close_wait_notice; its text is
// formatted whole, never cut. `title` may be null.
void show_wait_notice(int width, int height, const char* title, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void close_wait_notice();
// Closes the notice without refreshing the screen (between two spinner frames).
void close_wait_notice_no_refresh();
// Completion dialog: " Exit " alone, or " Exit " and "Reboot" with the focus on
// "Reboot" when `reboot_offer` is non-zero. Returns 1 when "Reboot" was chosen.
int show_completion(const char* title, const char* text, int reboot_offer);
