#include "app/window.h"

namespace kalvora {

void main() {}

}  // namespace kalvora
