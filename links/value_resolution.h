// Turning a stored value into the text it stands for: "%%" escapes and
// "%(name)s" references.
#pragma once

#include <QString>

#include <string_view>

#include "links/ini_document.h"

namespace kalvora {

// Returns `text` with every "%" doubled, so that it reads back as it is.
QString escape_percent(const QString& text);

// Returns the value of `entry`, read in `section` (which inherits DEFAULT's
// entries from `document`), with "%%" turned into "%" and references
// resolved; a reference's name is lower-cased and the section's own entry
// wins over DEFAULT's. Throws link_file_error, with a message beginning
// "<file_name>: key '<key>' in section '<name>': ", for a "%" that is neither
// doubled nor a reference, a reference to a missing key, or a chain of more
// than ten values that each hold a "%".
QString resolve_value(const ini_document& document, const ini_section& section,
                      const ini_entry& entry, std::string_view file_name);

}  // namespace kalvora
