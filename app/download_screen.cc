#include "app/download_screen.h"

#include "app/window.h"

namespace kalvora {

void download_files() {
  clear_screen();
  main();
}

}  // namespace kalvora
