// The program's one window, its title label and the screen slots.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "app/screen_slot.h"
#include "app/stacking_layout.h"

namespace kalvora {

// The main window and its title label; both live as long as the program.
// The window owns every widget; the slots below only refer to them.
extern QWidget* root;
extern QLabel* label;

extern screen_slot<QLineEdit> add_link;
extern screen_slot<QPushButton> button1;
extern screen_slot<QPushButton> button2;
extern screen_slot<QPushButton> submit_button;
extern screen_slot<QPushButton> back_button1;

// Creates the window titled "Kalvora", 600 by 400 pixels inside, with the
// title label, and builds the main screen. The caller owns the window and
// shows it; the globals above refer into it until it is destroyed.
std::unique_ptr<QWidget> create_window();

// The window's stacking layout, which holds every widget but "Back".
stacking_layout* window_layout();

// Destroys the widgets of the five screen slots that still exist.
void clear_screen();

// Builds the main screen: "Add Link" and "Download Files". The name is the
// screen's, not the process entry point's.
void main();

// Creates a push button with `text` on the window whose click runs `action`.
// A failure that escapes `action` is printed as one console line and the
// window goes on serving events.
QPushButton* create_button(const QString& text, void (*action)());

// Sizes `button` to hold `characters` average characters of its font across
// and `lines` text lines down, plus the frame that the style draws.
void size_button_in_characters(QPushButton* button, int characters, int lines);

}  // namespace kalvora
