// The program's one window and its screen slots.
#pragma once

namespace kalvora {

// Builds the main screen.
void main();

}  // namespace kalvora
