// The site's implant templates as the station holds them: the current rows
// of ortho_component (no retired date), each parsed once through the
// template data manager, in file-name order. The table names no maker or
// model, so a model is the templates whose file names differ only in the
// size number that ends them ("stem_12.plt", "stem_14.plt"); a component
// of no listed model is a model of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/norva_database.h"

namespace hosted {
namespace implant {

struct implant_template {
    int32_t component_ref = 0;
    std::string file_name;
    // The drawing's extent, "38 x 150 mm" (plotter units of 0.025 mm).
    std::string size;
    // The model's number: its first component's reference.
    int32_t model = 0;
};

// The model key of a file name: the extension, the size number before it
// and the separators before that dropped, in lower case.
std::string model_key(const std::string& file_name);

class implant_catalogue {
public:
    // The current templates read anew: 0, or -1 (logged) with none kept
    // when the table cannot be read. Templates that cannot be parsed are
    // left out and counted in unreadable().
    int load(norva_database_class* db);

    const std::vector<implant_template>& templates() const { return templates_; }
    size_t unreadable() const { return unreadable_; }
    // The listed template of the component, or null.
    const implant_template* find(int32_t component_ref) const;

    // The two label texts of a component (listed or not, retired too): its
    // file name and its size; 0, or -1 when its row cannot be read.
    int labels(norva_database_class* db, int32_t component_ref, std::string* first, std::string* second) const;
    // The component's model, the model's count and the component at a
    // position within it (0 when there is none), its position (-1).
    int32_t model_of(int32_t component_ref) const;
    int32_t count_of(int32_t model) const;
    int32_t component_at(int32_t model, int32_t position) const;
    int32_t position_of(int32_t component_ref) const;

private:
    std::vector<implant_template> templates_;
    size_t unreadable_ = 0;
};

}  // namespace implant
}  // namespace hosted
