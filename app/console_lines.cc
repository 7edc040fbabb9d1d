/*
 * Joins fixed words to the caller's reason and passes the whole sentence, not the reason alone,
 * through platform::one_line.
 */
#include "app/console_lines.h"

#include "platform/text/message_line.h"

namespace kalvora {

// The view is copied into a std::string because operator+ can't join a literal to a string_view;
// the result doesn't refer to `reason`.
std::string link_not_added_line(std::string_view reason) {
  return platform::one_line("Could not add the link: " + std::string(reason));
}

std::string button_failure_line(std::string_view button, std::string_view reason) {
  return platform::one_line("Error in '" + std::string(button) + "': " + std::string(reason));
}

std::string console_may_pause_line(std::string_view reason) {
  return platform::one_line("The console may pause the program while text is selected in it: " +
                            std::string(reason));
}

std::string console_close_unheld_line(std::string_view reason) {
  return platform::one_line("Closing the console will end the program without cleaning up: " +
                            std::string(reason));
}

}  // namespace kalvora
