// The rows of a select as texts: the one read the outside controls share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_database.h"
#include "platform/qeb_parameters.h"

namespace hosted {

using text_rows = std::vector<std::vector<std::string>>;

// Every row of text (its values bound) as columns texts of at most width
// characters each (NULL reads as empty): 0, or -1 logged under name with
// out empty.
int read_text_rows(const char* name, norva_database_class* db, const char* text, const std::vector<qeb_value>& values,
                   int columns, int32_t width, text_rows* out);

}  // namespace hosted
