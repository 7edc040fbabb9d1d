// The screen on which the user enters links, one at a time.
#pragma once

namespace kalvora {

// The "Add Link" button's action: builds the add-link screen, the link
// field, "Submit Link" under it and "Back" in the window's top-left corner.
void add_link_to_ini();

// The "Submit Link" button's action: takes the field's whole text, empties
// the field and appends the text to the link list file. When the append
// fails, reports why and puts the text back, so the user's link is not lost.
void get_entry_text();

}  // namespace kalvora
