// The shape registry. This library's shapes are listed in a table that the
// lookup refers to, not registered from static initialisers: the linker drops
// such a file from a static library when nothing else of it is used.
#include <strings.h>

#include <cstring>
#include <new>
#include <vector>

#include "base/norva_critical.h"
#include "markup/captions/caption_anchor_text.h"
#include "markup/captions/caption_angle.h"
#include "markup/captions/caption_arrows.h"
#include "markup/captions/caption_caliper.h"
#include "markup/captions/caption_ellipse.h"
#include "markup/captions/caption_freeform.h"
#include "markup/captions/caption_item.h"
#include "markup/captions/caption_ortho_caliper.h"
#include "markup/captions/caption_profile.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_spline.h"
#include "markup/captions/caption_text.h"

namespace {

struct registry_entry {
    // Room for 32 characters and the terminator. Lookup compares 32 characters, so longer names
    // that agree in those are the same name.
    char name[33];
    int32_t type_number;
    caption_creator_function creator;
};

// Gives every shape the same creator signature. T needs a default constructor and must derive from
// base_caption_item_class.
template <class T>
base_caption_item_class* make_caption() {
    return new T();
}

// Entries ahead of every registered one, as if filed first at start-up.
const registry_entry k_builtin_types[] = {
    {"text", CAPTION_TYPE_TEXT, make_caption<caption_text_class>},
    {"caliper", CAPTION_TYPE_CALIPER, make_caption<caption_caliper_class>},
    {"angle", CAPTION_TYPE_ANGLE, make_caption<caption_angle_class>},
    {"arrow", CAPTION_TYPE_ARROW, make_caption<caption_arrow_class>},
    {"line_arrow", CAPTION_TYPE_LINE_ARROW, make_caption<caption_line_arrow_class>},
    {"ortho_caliper", CAPTION_TYPE_ORTHO_CALIPER, make_caption<caption_ortho_caliper_class>},
    {"anchor_point_text", CAPTION_TYPE_ANCHOR_POINT_TEXT, make_caption<caption_anchor_pt_text_class>},
    {"ellipse", CAPTION_TYPE_ELLIPSE, make_caption<caption_ellipse_class>},
    {"rectangle", CAPTION_TYPE_RECTANGLE, make_caption<caption_rectangle_class>},
    {"freeform", CAPTION_TYPE_FREEFORM, make_caption<caption_freeform_class>},
    {"profile", CAPTION_TYPE_PROFILE, make_caption<caption_profile_class>},
    {"spline", CAPTION_TYPE_SPLINE, make_caption<caption_spline_class>},
};

// Built on first use, so it is ready even when another file registers a type from a static
// initialiser.
norva_critical_section_class& registry_lock() {
    static norva_critical_section_class lock;
    return lock;
}

// Built on first use for the same reason. Hold registry_lock while using the list.
std::vector<registry_entry>& registered_types() {
    static std::vector<registry_entry> entries;
    return entries;
}

}  // namespace

// Duplicates are not refused: the entry is appended, and lookup takes the first match. A null name
// is stored as an empty one.
int register_caption_type(int32_t type_number, const char* name, caption_creator_function creator) {
    registry_entry e{};
    if (name) std::strncpy(e.name, name, 32);
    // strncpy writes no terminator when the name has 32 characters or more.
    e.name[32] = 0;
    e.type_number = type_number;
    e.creator = creator;
    norva_critical_section_guard guard(registry_lock());
    registered_types().push_back(e);
    return 0;
}

// Returns a new object, or null for a null or unknown name. Case is ignored.
base_caption_item_class* create_caption_by_type_name(const char* name) {
    if (!name) return nullptr;
    // The table is constant, so it is read without the lock. A registered type with a built-in
    // name is never reached.
    for (const registry_entry& e : k_builtin_types)
        if (strncasecmp(e.name, name, 32) == 0) return e.creator();
    // Only the function pointer is taken out under the lock. The creator runs after its release,
    // so it does not hold up other threads and can use the registry itself.
    caption_creator_function creator = nullptr;
    {
        norva_critical_section_guard guard(registry_lock());
        for (const registry_entry& e : registered_types()) {
            if (strncasecmp(e.name, name, 32) == 0) {
                creator = e.creator;
                break;
            }
        }
    }
    return creator ? creator() : nullptr;
}
