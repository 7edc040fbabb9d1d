// The words of the console lines that the window and the program entry
// report; the run's own lines are the download layer's.
#pragma once

#include <string>
#include <string_view>

namespace kalvora {

// Returns "Could not add the link: {reason}".
std::string link_not_added_line(std::string_view reason);

// Returns "Error in '{button}': {reason}", for a failure that escaped a
// button's action.
std::string button_failure_line(std::string_view button, std::string_view reason);

// Returns "The console may pause the program while text is selected in it:
// {reason}", when QuickEdit could not be turned off.
std::string console_may_pause_line(std::string_view reason);

// Returns "Closing the console will end the program without cleaning up:
// {reason}", when closing the console could not be tied to the window.
std::string console_close_unheld_line(std::string_view reason);

}  // namespace kalvora
