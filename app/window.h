// The program's one window, its title label and the screen slots.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>

#include "app/run_announcer.h"
#include "app/screen_slot.h"
#include "app/stacking_layout.h"
#include "download/download_run.h"

namespace kalvora {

// The main window and its title label; both live as long as the program.
// The window owns every widget; the slots below only refer to them.
extern QWidget* root;
extern QLabel* label;

// The screen slots, each filled when its screen is built.
extern screen_slot<QLineEdit> add_link;          // the add-link screen's link field
extern screen_slot<QPushButton> button1;         // "Add Link" on the main screen
extern screen_slot<QPushButton> button2;         // "Download Files" on the main screen
extern screen_slot<QPushButton> submit_button;   // "Submit Link" under the link field
extern screen_slot<QPushButton> back_button1;    // "Back" in the window's top-left corner

// What the window's actions read, write and say: the run's files, folders
// and system, which a submitted link is appended through too, the reporter
// that every console line goes to, and the clock that paces what a screen
// reader is told of a run.
struct window_inputs {
  download_run_inputs run;
  std::function<void(std::string_view)> report;
  clock_reading now;
};

// Creates the window titled "Kalvora", 600 by 400 pixels inside, with the
// title label, and builds the main screen; its actions work with `inputs`,
// whose system must outlive the window.
// The caller owns the window and shows it; the globals above refer into it
// until it is destroyed.
std::unique_ptr<QWidget> create_window(window_inputs inputs);

// Returns the inputs the window was last created with.
const window_inputs& current_inputs();

// The window's stacking layout, which holds every widget but "Back".
stacking_layout* window_layout();

// Takes the screen down: destroys the widgets of the five screen slots that
// still exist.
void clear_screen();

// The main screen's builder and the "Back" button's action: "Add Link" and
// "Download Files". The name is the screen's, not the process entry point's.
void main();

// Creates a push button with `text` on the window whose click runs `action`.
// A failure that escapes `action` is reported as one console line and the
// window goes on serving events.
QPushButton* create_button(const QString& text, void (*action)());

// Sizes `button` to hold `characters` average characters of its font across
// and `lines` text lines down, plus the frame that the style draws.
void size_button_in_characters(QPushButton* button, int characters, int lines);

}  // namespace kalvora
