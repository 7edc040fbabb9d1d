/*
 * Sorts a status code by range, with the Location mattering only for 3xx.
 */
#include "download/fetch/response_meaning.h"

namespace kalvora {

response_meaning meaning_of(long status, bool has_location) {
  // A 304 without a Location ends here, so it is not taken for a file.
  if (status >= 300 && status <= 399)
    return has_location ? response_meaning::redirect : response_meaning::redirect_without_target;
  if (status >= 400 && status <= 599) return response_meaning::error;
  if (status >= 200 && status <= 299 && status != 204 && status != 205)
    return response_meaning::file;
  return response_meaning::no_file;
}

}  // namespace kalvora
