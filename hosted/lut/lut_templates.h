// The users' lookup-table templates (schema/norva_lut.sql), read and
// written through bound statements alone. Each call answers 0, or -1 after
// a line under its own name.
#pragma once
#include <string>
#include <vector>

#include "base/norva_database.h"

namespace hosted {
namespace lut {

struct lut_template {
    std::string name;
    std::string points;
    std::string low;
    std::string high;
};

enum : size_t { k_template_name_bytes = 64, k_template_points_bytes = 2048 };

// The user's templates by name.
int read_lut_templates(norva_database_class* db, const std::string& user, std::vector<lut_template>* out);
// The template kept under its name, replacing one of the same name, in one
// transaction; a name or curve past the table's columns is refused (-2).
int save_lut_template(norva_database_class* db, const std::string& user, const lut_template& t);

}  // namespace lut
}  // namespace hosted
