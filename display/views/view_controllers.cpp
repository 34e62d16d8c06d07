/*
 * Keeps the views of a patient, its studies, their series and images in step with the model tree.
 * A rebuild binds the tree's nodes to slots in tree order, lets a hanging protocol sort the slots
 * where one is applied, then writes each slot back into its node as view position and goes down to
 * the child views. rebuild_view_if_needed binds again when the slots are empty or their number
 * differs from the tree's. Study and series views also look up the protocol that applies now,
 * through the shared view_services. Sorting must precede the writing back, because the default
 * protocols sort by those positions.
 */
#include "display/views/view_controllers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/norva_log.h"
#include "display/layout/user_modality.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"

// The local static is built on the first call and later calls return the same object, so a service
// set through the reference is there for the next protocol lookup.
view_services& get_view_services() {
    static view_services services;
    return services;
}

// Asks the registered factory first and falls back to a protocol that has just the name, either
// because no factory is set or because it returned null. The result is therefore never null, which
// keep_protocol_current needs when it dereferences the protocol it retrieved.
hanging_protocol_ref make_description_protocol(const char* name, const hanging_protocol_entry& entry) {
    view_services& s = get_view_services();
    if (s.description_protocol) {
        hanging_protocol_ref made = s.description_protocol(name, entry);
        if (made) return made;
    }
    return hanging_protocol_ref(new named_hanging_protocol_class(name));
}

// Returns 1 with the view's name or 0 with an empty string, so out never keeps what the caller had
// in it.
int view_controller_class::get_view_name(norva_string_class& out) const {
    if (!view_name.empty()) {
        out = view_name;
        return 1;
    }
    out = "";
    return 0;
}

// Growing appends null slots and shrinking drops the views at the end, so code that walks the
// slots has to expect null ones.
void resize_views(view_vector& views, size_t n) { views.resize(n); }

// Finds the slot by comparing node pointers, so another node for the same series does not match. A
// null tree gives 0, and position is written just on success; callers must test the result for 1
// before they use it.
int study_view_base_class::get_series_element_position_by_tree(const base_tree_class* tree, int32_t& position) {
    for (size_t i = 0; tree && i < child_views.size(); ++i)
        if (child_views[i] && child_views[i]->get_model().get() == tree) {
            position = static_cast<int32_t>(i);
            return 1;
        }
    return 0;
}

// The position is that of the image inside the series view that shows it, not the slot of that
// series in the study. Children that are not series views are skipped and the first match wins. An
// image in slot 4 of the second series view gives 4; without a match the result is 0 and position
// is -1.
int study_view_base_class::get_series_element_position(const base_tree_class* image, int32_t& position) {
    position = -1;
    for (const auto& child : child_views) {
        auto* series = dynamic_cast<series_view_controller_class*>(child.get());
        if (!image || !series) continue;
        const view_vector& images = series->get_image_views();
        for (size_t i = 0; i < images.size(); ++i)
            if (images[i] && images[i]->get_model().get() == image) {
                position = static_cast<int32_t>(i);
                return 1;
            }
    }
    return 0;
}

int study_view_base_class::insert_series_element(const base_tree_class* moved, const base_tree_class* before) {
    int32_t from = 0, to = 0;
    // Both slots are looked up before anything moves, so a result of -1 leaves the order
    // untouched.
    if (moved == before || get_series_element_position_by_tree(moved, from) != 1 ||
        get_series_element_position_by_tree(before, to) != 1)
        return -1;
    view_controller_ref view = child_views[static_cast<size_t>(from)];
    child_views.erase(child_views.begin() + from);
    // Erasing an earlier slot moves the target down by one. With A, B, C, D and A to go before C,
    // from is 0 and to is 2; after the erase C is in slot 1, so A is inserted there and the order
    // is B, A, C, D. Moving D before B needs no correction, as B stays in slot 1.
    if (from < to) --to;
    child_views.insert(child_views.begin() + to, view);
    return 0;
}

int study_view_base_class::swap_series_elements(const base_tree_class* a, const base_tree_class* b) {
    static const char name[] = "study_view_base_class::swap_series_elements";
    int32_t first = 0, second = 0;
    if (get_series_element_position_by_tree(a, first) != 1 || get_series_element_position_by_tree(b, second) != 1) {
        norva_log_error() << name << ": no element of the view shows the series" << norva_log_eol;
        return -1;
    }
    // Only the slots change places; the nodes keep their view positions until the next recurse
    // writes the slots into them.
    std::swap(child_views[static_cast<size_t>(first)], child_views[static_cast<size_t>(second)]);
    return 0;
}

int study_view_base_class::move_series_element_to_end(const base_tree_class* moved) {
    int32_t from = 0;
    if (get_series_element_position_by_tree(moved, from) != 1) return -1;
    view_controller_ref view = child_views[static_cast<size_t>(from)];
    child_views.erase(child_views.begin() + from);
    child_views.push_back(view);
    return 0;
}

namespace {

// These give walk_and_bind the number by which two different node objects count as the same study
// or series.
long study_identity(study_tree_class* s) { return s->get_study_ref(); }
long series_identity(series_tree_class* s) { return s->get_series_ref(); }

// Resizes the children to the model's children, then binds each child node
// to the view in its slot when that view shows a node of the same identity,
// or puts a new view for it there. False when the model has no first child.
template <class Child, class View>
bool walk_and_bind(const char* name, const char* missing, base_tree_class* tree_node, view_vector& child_views,
                   long (*identity)(Child*)) {
    // tree_node must not be null, which the callers test first. The resize comes before the check
    // for a first child, so a failed call may already have cut or grown the slots.
    int32_t n = tree_node->get_number_of_children();
    resize_views(child_views, static_cast<size_t>(n));
    if (!dynamic_cast<Child*>(tree_node->child_at(0))) {
        norva_log_error() << name << missing << norva_log_eol;
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        Child* node = dynamic_cast<Child*>(tree_node->child_at(i));
        // A child of another type leaves its slot as it is, which can be null after growing;
        // recurse skips such a slot.
        if (!node) continue;
        node->set_view_position(i);
        view_controller_class* view = child_views[i].get();
        Child* old = view ? dynamic_cast<Child*>(view->get_model().get()) : nullptr;
        // Just slot i is compared and no search is made. If slot 1 shows the series with reference
        // 7 and child 1 is a new node with reference 7, the view stays and takes the new node. A
        // view that a protocol had sorted into another slot does not match there, and a new view
        // is made for the node.
        if (old && identity(old) == identity(node))
            view->set_model(base_tree_ref(node));
        else
            child_views[i] = new View(norva_ref_ptr<Child>(node));
    }
    return true;
}

// Each slot's model takes the slot as its view position, then the view
// rebuilds (force) or checks (not force) itself.
void recurse(view_vector& child_views, bool force) {
    for (size_t j = 0; j < child_views.size(); ++j) {
        view_controller_ref view = child_views[j];
        if (!view) continue;
        // The sorted order becomes the position in each node, so another sort by ascending
        // position leaves it alone. Done before sorting, this would record the wrong order.
        if (view->get_model()) view->get_model()->set_view_position(static_cast<int32_t>(j));
        if (force)
            view->force_rebuild();
        else
            view->rebuild_view_if_needed();
    }
}

// Null means that no protocol is set, and the views keep the order they have.
void apply_protocol(const hanging_protocol_ref& protocol, view_vector& child_views) {
    if (protocol) protocol->apply(child_views);
}

// Replaces the protocol by the one that applies now when their names
// differ, and orders the views by the new one.
template <class View>
void keep_protocol_current(View& view, hanging_protocol_ref& protocol, view_vector& views) {
    hanging_protocol_ref now;
    view.retrieve_hanging_protocol(now);
    // The protocol in place makes the comparison, so its class decides what counts as the same:
    // ordering protocols compare names, while a plain root object accepts any other and stays. now
    // can be dereferenced because retrieve_hanging_protocol sets it on every path in both the
    // study and the series view.
    if (!protocol || !protocol->is_same_as(*now)) {
        protocol = now;
        apply_protocol(protocol, views);
    }
}

// Puts the view into slot p: one slot more, or up to p when p is beyond the end.
void place_view_at(view_vector& views, size_t p, const view_controller_ref& view) {
    const size_t n = views.size();
    // With 3 views and p 5 the vector grows to 6, slots 3 and 4 stay null and the view goes into
    // slot 5. With p 3 it grows to 4 and the view becomes the last.
    resize_views(views, n < p ? p + 1 : n + 1);
    views[p] = view;
}

void send_study_view_rebuilt() {
    message_router_class* router = get_message_router();
    if (router) router->send_message(study_view_rebuilt_message, 0, 0);
}

// Gives null for an empty slot, a view without a model and a model that is not a study, which lets
// find_by_uid pass over them.
const char* study_uid_of(const view_controller_ref& view) {
    if (!view) return nullptr;
    study_tree_class* s = dynamic_cast<study_tree_class*>(view->get_model().get());
    return s ? s->get_study_uid() : nullptr;
}

}  // namespace

// ---- patient view ----

study_view_controller_class* patient_view_controller_class::study_view_at(size_t i) const {
    return i < child_views.size() ? dynamic_cast<study_view_controller_class*>(child_views[i].get()) : nullptr;
}

// Compares the text of the uids and returns the lowest matching slot. A null uid gives -1 like an
// unknown one, so callers need not test it first.
int32_t patient_view_controller_class::find_by_uid(const char* uid) const {
    if (!uid) return -1;
    for (size_t i = 0; i < child_views.size(); ++i) {
        const char* shown = study_uid_of(child_views[i]);
        if (shown && std::strcmp(shown, uid) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

bool patient_view_controller_class::bind_studies(const char* name) {
    return walk_and_bind<study_tree_class, study_view_controller_class>(name, ": could not get first study", patient(),
                                                                        child_views, study_identity);
}

// Whatever protocol was in place is dropped for a new default, also one given through
// set_study_hanging_protocol. That default first sorts when a later call applies it.
void patient_view_controller_class::force_rebuild() {
    if (!patient()) return;
    if (!bind_studies("patient_view_controller_class::force_rebuild")) return;
    // Not applied: the views stay in the patient's order.
    study_hanging_protocol = new study_hanging_protocol_base_class;
    recurse(child_views, true);
}

// With an equal number of studies nothing is bound or sorted, and the study views just check
// themselves through recurse. A protocol already set is kept here, unlike in force_rebuild.
void patient_view_controller_class::rebuild_view_if_needed() {
    if (!patient()) return;
    size_t n = static_cast<size_t>(patient()->get_number_of_children());
    if (!child_views.empty() && child_views.size() != n)
        norva_log_debug() << "patient_view_controller_class::rebuild_view_if_needed"
                          << ":detected a changing number of studies " << norva_log_eol;
    if (child_views.empty() || child_views.size() != n) {
        if (!bind_studies("patient_view_controller_class::rebuild_view_if_needed")) return;
        if (!study_hanging_protocol) study_hanging_protocol = new study_hanging_protocol_base_class;
        apply_protocol(study_hanging_protocol, child_views);
    }
    recurse(child_views, false);
}

// The study has to be a child of the patient already, because the number of slots comes from the
// patient's children. With 3 views and 4 children the vector grows to 4 and the new view takes the
// last slot, from where the protocol sorts it into place. A uid that is already shown leads to a
// full rebuild instead.
void patient_view_controller_class::add_new_study(const study_tree_ref& study) {
    static const char name[] = "patient_view_controller_class::add_new_study";
    if (!study || !patient()) return;
    if (find_by_uid(study->get_study_uid()) >= 0) {
        force_rebuild();
        return;
    }
    int32_t n = patient()->get_number_of_children();
    if (n <= 0) {
        norva_log_error() << name << ": could not get first study" << norva_log_eol;
        return;
    }
    // All children get fresh positions, since the sort at the end compares the new study with the
    // older ones by them.
    for (int32_t i = 0; i < n; ++i)
        if (base_tree_class* s = patient()->child_at(i)) s->set_view_position(i);
    resize_views(child_views, static_cast<size_t>(n));
    child_views.back() = new study_view_controller_class(study);
    // This must come before the sort, after which back() may be another view.
    child_views.back()->rebuild_view_if_needed();
    apply_protocol(study_hanging_protocol, child_views);
}

// A study that is already shown stays where it is, whatever position is asked for. The new view is
// neither rebuilt nor sorted here, so it holds the requested slot until a protocol is next
// applied.
void patient_view_controller_class::add_study_view_at_position(int32_t position, const study_tree_ref& study) {
    static const char name[] = "patient_view_controller_class::add_study_view_at_position";
    if (!study || position < 0) {
        norva_log_error() << name << ": no study or a negative position" << norva_log_eol;
        return;
    }
    if (find_by_uid(study->get_study_uid()) >= 0) return;
    place_view_at(child_views, static_cast<size_t>(position), new study_view_controller_class(study));
}

void patient_view_controller_class::remove_study_view(const study_tree_ref& study) {
    if (!study) return;
    int32_t i = find_by_uid(study->get_study_uid());
    // The slot itself goes, so the views after it move up by one.
    if (i >= 0) child_views.erase(child_views.begin() + i);
}

// Returns 0 whether or not the study is shown, so callers must look at position, which is -1 when
// it is not. The result is -1 just for a null study. The match is by study reference, not by uid
// as in find_by_uid.
int patient_view_controller_class::find_study_position(const study_tree_ref& study, int32_t& position) {
    position = -1;
    if (!study) return -1;
    long ref = study->get_study_ref();
    for (size_t i = 0; i < child_views.size(); ++i) {
        study_tree_class* shown =
            child_views[i] ? dynamic_cast<study_tree_class*>(child_views[i]->get_model().get()) : nullptr;
        if (shown && shown->get_study_ref() == ref) {
            position = static_cast<int32_t>(i);
            break;
        }
    }
    return 0;
}

int patient_view_controller_class::pin_study_view_by_uid(const char* study_uid, int32_t& position) {
    position = find_by_uid(study_uid);
    study_view_controller_class* view = position >= 0 ? study_view_at(static_cast<size_t>(position)) : nullptr;
    if (!view) {
        // A failure reports one past the last slot instead of -1: with 4 views, an unknown uid
        // gives position 4 and the result -1.
        position = static_cast<int32_t>(child_views.size());
        return -1;
    }
    view->set_pinned(1);
    return 0;
}

int patient_view_controller_class::clear_study_view_pinned(const study_tree_ref& study) {
    int32_t i = study ? find_by_uid(study->get_study_uid()) : -1;
    study_view_controller_class* view = i >= 0 ? study_view_at(static_cast<size_t>(i)) : nullptr;
    if (!view) return -1;
    view->set_pinned(0);
    return 0;
}

void patient_view_controller_class::clear_all_study_views_pinned() {
    for (size_t i = 0; i < child_views.size(); ++i)
        if (study_view_controller_class* view = study_view_at(i)) view->set_pinned(0);
}

// A slot that is out of range, empty or not a study view counts as unpinned, so the two searches
// below can stop at an empty slot.
int patient_view_controller_class::is_study_view_pinned_at(int32_t position) {
    if (position < 0) return 0;
    study_view_controller_class* view = study_view_at(static_cast<size_t>(position));
    return view ? view->is_pinned() : 0;
}

// The search includes position itself. With slots 1 and 2 of 4 pinned, a start at 1 gives 3. A
// start outside the slots or a search without a hit sets out to 4 and returns -1.
int patient_view_controller_class::find_unpinned_at_or_after(int32_t position, int32_t& out) {
    int32_t n = static_cast<int32_t>(child_views.size());
    out = n;
    if (position < 0 || position >= n) return -1;
    for (int32_t i = position; i < n; ++i)
        if (!is_study_view_pinned_at(i)) {
            out = i;
            return 0;
        }
    return -1;
}

// Goes down to slot 0, yet a miss still sets out to the number of views. With slots 0 and 1 of 4
// pinned, a start at 3 gives 3 and a start at 1 gives 4 with the result -1.
int patient_view_controller_class::find_unpinned_at_or_before(int32_t position, int32_t& out) {
    int32_t n = static_cast<int32_t>(child_views.size());
    out = n;
    if (position < 0 || position >= n) return -1;
    for (int32_t i = position; i >= 0; --i)
        if (!is_study_view_pinned_at(i)) {
            out = i;
            return 0;
        }
    return -1;
}

// A null protocol is stored too and leaves the order alone; rebuild_view_if_needed makes a default
// when it next binds the studies.
void patient_view_controller_class::set_study_hanging_protocol(const hanging_protocol_ref& protocol) {
    study_hanging_protocol = protocol;
    apply_protocol(study_hanging_protocol, child_views);
}

// ---- study view ----

namespace {

// Whether two series are the same: multiframe ones by the image_object_ref
// of their first images, the others by series_ref.
bool same_series(series_tree_class* candidate, series_tree_class* old) {
    // The candidate alone picks the comparison. get_first_image returns 0 on success, so when
    // either series has no first image the two count as different and the references are not read.
    if (candidate->is_multiframe()) {
        image_tree_ref a, b;
        if (candidate->get_first_image(a) != 0 || old->get_first_image(b) != 0) return false;
        return a->get_image_object_ref() == b->get_image_object_ref();
    }
    return candidate->get_series_ref() == old->get_series_ref();
}

series_tree_class* series_of(const view_controller_ref& view) {
    return view ? dynamic_cast<series_tree_class*>(view->get_model().get()) : nullptr;
}

}  // namespace

bool study_view_controller_class::bind_series(const char* name) {
    return walk_and_bind<series_tree_class, series_view_controller_class>(name, ": could not get first series",
                                                                          study(), child_views, series_identity);
}

// Gives each view the current node of its series while the views keep their order. True ends
// force_rebuild; false sends it on to a full bind in tree order.
bool study_view_controller_class::rebind_in_place() {
    for (size_t i = 0; i < child_views.size(); ++i) {
        series_tree_class* s = series_of(child_views[i]);
        if (!s) continue;
        // A multiframe series, or two neighbours with the same series reference, ends the attempt
        // with true before any matching. The views then keep the nodes they have and are not
        // rebuilt.
        if (s->is_multiframe()) return true;
        series_tree_class* before = i > 0 ? series_of(child_views[i - 1]) : nullptr;
        if (before && before->get_series_ref() == s->get_series_ref()) return true;
    }
    // Match every view first, so that a lost series leaves nothing half done.
    std::vector<series_tree_class*> matches(child_views.size(), nullptr);
    int32_t n = study()->get_number_of_children();
    for (size_t i = 0; i < child_views.size(); ++i) {
        series_tree_class* old = series_of(child_views[i]);
        if (!old) continue;
        for (int32_t k = 0; k < n && !matches[i]; ++k) {
            series_tree_class* candidate = dynamic_cast<series_tree_class*>(study()->child_at(k));
            if (candidate && same_series(candidate, old)) matches[i] = candidate;
        }
        if (!matches[i]) return false;
    }
    for (size_t i = 0; i < child_views.size(); ++i) {
        if (!matches[i]) continue;
        // The new node takes over the old node's position. It has to be read before set_model,
        // after which the view no longer leads to the old node.
        matches[i]->set_view_position(child_views[i]->get_model()->get_view_position());
        child_views[i]->set_model(base_tree_ref(matches[i]));
        child_views[i]->force_rebuild();
    }
    return true;
}

void study_view_controller_class::rebuild_after_count_change() {
    // Taken before the bind, which gives the nodes new positions and may replace the first view.
    // If the first slot has no model, current_position keeps its former value.
    if (!child_views.empty() && child_views[0] && child_views[0]->get_model())
        current_position = child_views[0]->get_model()->get_view_position();
    if (!bind_series("study_view_controller_class::force_rebuild")) return;
    // A protocol in place is used without asking whether it still applies; that check is left to
    // rebuild_view_if_needed.
    if (!series_hanging_protocol) retrieve_hanging_protocol(series_hanging_protocol);
    apply_protocol(series_hanging_protocol, child_views);
    recurse(child_views, true);
    int32_t p = current_position;
    // Slot 0 and slot p change places: with p 2, the order A, B, C, D becomes C, B, A, D. As
    // recurse has already run, the nodes keep the positions from before the swap. A p beyond the
    // slots, as after a shrink, changes nothing.
    if (p >= 0 && static_cast<size_t>(p) < child_views.size()) std::swap(child_views[0], child_views[p]);
}

void study_view_controller_class::force_rebuild() {
    if (!study()) return;
    // The numbers are compared first because rebind_in_place looks for a node for each view and
    // would not notice an additional series that has no view.
    if (child_views.size() == static_cast<size_t>(study()->get_number_of_children()) && rebind_in_place()) return;
    rebuild_after_count_change();
}

void study_view_controller_class::rebuild_view_if_needed() {
    // A study without series leaves the present views as they are.
    if (!study() || study()->get_number_of_children() == 0) return;
    size_t n = static_cast<size_t>(study()->get_number_of_children());
    bool changed = false;
    if (!child_views.empty() && child_views.size() != n) {
        norva_log_debug() << "study_view_controller_class::rebuild_view_if_needed"
                          << ":detected a changing number of series " << norva_log_eol;
        changed = true;
    }
    if (child_views.empty() || child_views.size() != n) {
        if (!bind_series("study_view_controller_class::rebuild_view_if_needed")) return;
        // The member is its own out argument: a protocol handed in from outside comes back
        // unchanged, while a default or description protocol is chosen anew.
        retrieve_hanging_protocol(series_hanging_protocol);
        apply_protocol(series_hanging_protocol, child_views);
    }
    // Right after a bind the names agree and nothing is sorted twice. The call matters when the
    // number of series is unchanged but another protocol applies, for instance because the table
    // now has an entry.
    keep_protocol_current(*this, series_hanging_protocol, child_views);
    recurse(child_views, false);
    // Sent last, when the children are already up to date. Filling an empty view for the first
    // time does not count as a change and sends nothing.
    if (changed) send_study_view_rebuilt();
}

int study_view_controller_class::retrieve_hanging_protocol(hanging_protocol_ref& out) {
    static const char name[] = "study_view_controller_class::retrieve_hanging_protocol";
    if (!study()) {
        out = new series_hanging_protocol_base_class;
        return 0;
    }
    // Any name other than the two this method gives out itself marks a protocol set from outside,
    // which takes precedence over the table.
    if (series_hanging_protocol && series_hanging_protocol->get_name() != series_description_protocol_name &&
        series_hanging_protocol->get_name() != "series_hanging_protocol_base_class") {
        out = series_hanging_protocol;
        return 0;
    }
    // The study's modality and its study_body_part pick the table's entry.
    view_services& s = get_view_services();
    const char* modality = study()->get_modality();
    hanging_protocol_entry entry;
    // A result of 0 means that entry was filled. A missing table is tested first so that it is
    // never dereferenced, and either failure ends in the default order by position.
    if (!s.hanging_table || s.hanging_table->get_modality_hanging_protocol(modality, study()->get_study_body_part(),
                                                                           s.database, s.user_id.c_str(), entry) != 0) {
        norva_log_debug() << name << ": could not get modality hanging protocol for " << modality << norva_log_eol;
        out = new series_hanging_protocol_base_class;
        return 0;
    }
    out = make_description_protocol(series_description_protocol_name, entry);
    return 0;
}

// Null leaves the order alone and does not last: when rebuild_view_if_needed next gets as far as
// its protocol check, it retrieves one.
void study_view_controller_class::set_series_hanging_protocol(const hanging_protocol_ref& protocol) {
    series_hanging_protocol = protocol;
    apply_protocol(series_hanging_protocol, child_views);
}

void study_view_controller_class::add_series_view_at_position(int32_t position, const series_tree_ref& series) {
    static const char name[] = "study_view_controller_class::add_series_view_at_position";
    if (!series || position < 0) {
        norva_log_error() << name << ": no series or a negative position" << norva_log_eol;
        return;
    }
    // Compares node pointers, not series references, so a different node for the same series still
    // gets a view.
    for (const view_controller_ref& v : child_views)
        if (v && v->get_model().get() == series.get()) return;
    place_view_at(child_views, static_cast<size_t>(position), new series_view_controller_class(series));
}

int study_view_controller_class::reset_series_order() {
    static const char name[] = "study_view_controller_class::reset_series_order";
    if (!study()) {
        norva_log_error() << name << ": the view has no study" << norva_log_eol;
        return -1;
    }
    // A view whose series left the study keeps its place after the others.
    auto index = [this](const view_controller_ref& v) {
        // INT32_MAX sorts behind every real index, and null slots get it too. Such views tie, so
        // the sort must be stable to keep their present order. For a study with S1, S2, S3 and the
        // views S3, null, S1, S2, the keys are 2, INT32_MAX, 0, 1 and the sort gives S1, S2, S3,
        // null.
        int32_t position = INT32_MAX;
        if (v && v->get_model()) study()->get_child_position(v->get_model(), position);
        return position;
    };
    std::stable_sort(child_views.begin(), child_views.end(),
                     [&](const view_controller_ref& a, const view_controller_ref& b) { return index(a) < index(b); });
    apply_protocol(series_hanging_protocol, child_views);
    return 0;
}

// ---- series view ----

bool series_view_controller_class::build_image_views(const char* name) {
    int32_t n = series()->get_number_of_children();
    // Resizing before the check means that a series without images ends with no slots even though
    // the call fails.
    resize_views(image_views, static_cast<size_t>(n));
    if (n <= 0 || !series()->child_at(0)) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return false;
    }
    // Image views are always made anew, never re-bound.
    for (int32_t i = 0; i < n; ++i) {
        base_tree_class* image = series()->child_at(i);
        // Tree order is the starting point for the protocol's sort; recurse later overwrites it
        // with the final slot.
        image->set_view_position(i);
        image_views[i] = new view_controller_class(base_tree_ref(image));
    }
    return true;
}

// Does not look up which protocol applies: one in place is used as it is and a missing one becomes
// the default. A later rebuild_view_if_needed replaces that default if the series is to be ordered
// by description.
void series_view_controller_class::force_rebuild() {
    if (!series()) return;
    if (!build_image_views("series_view_controller_class::force_rebuild")) return;
    if (!image_hanging_protocol) image_hanging_protocol = new image_hanging_protocol_base_class;
    apply_protocol(image_hanging_protocol, image_views);
    recurse(image_views, true);
}

void series_view_controller_class::rebuild_view_if_needed() {
    if (!series()) return;
    // Every image hidden or gone: no view keeps showing one.
    if (series()->get_number_of_children() == 0) {
        resize_views(image_views, 0);
        return;
    }
    size_t n = static_cast<size_t>(series()->get_number_of_children());
    if (!image_views.empty() && image_views.size() != n)
        norva_log_debug() << "series_view_controller_class::rebuild_view_if_needed"
                          << ":detected a changing number of images " << norva_log_eol;
    if (image_views.empty() || image_views.size() != n) {
        if (!build_image_views("series_view_controller_class::rebuild_view_if_needed")) return;
        retrieve_hanging_protocol(image_hanging_protocol);
        apply_protocol(image_hanging_protocol, image_views);
    }
    keep_protocol_current(*this, image_hanging_protocol, image_views);
    recurse(image_views, false);
}

// Each path sets out and returns 0, so a caller gets a usable protocol even when the study, the
// table or its entry is missing.
int series_view_controller_class::retrieve_hanging_protocol(hanging_protocol_ref& out) {
    static const char name[] = "series_view_controller_class::retrieve_hanging_protocol";
    if (!series()) {
        out = new image_hanging_protocol_base_class;
        return 0;
    }
    // The strict name belongs in this test because the method can choose it below. Without it, a
    // strict protocol would pass for one set from outside and stay after the regroup setting or
    // the profile had changed.
    if (image_hanging_protocol && image_hanging_protocol->get_name() != image_description_protocol_name &&
        image_hanging_protocol->get_name() != "image_hanging_protocol_base_class" &&
        image_hanging_protocol->get_name() != strict_image_description_protocol_name) {
        out = image_hanging_protocol;
        return 0;
    }
    // Only radiographs (series_modality CR, DR, DX) order by description.
    norva_string_class modality = series()->get_series_modality();
    if (modality != "CR" && modality != "DR" && modality != "DX") {
        out = new image_hanging_protocol_base_class;
        return 0;
    }
    study_tree_class* study = dynamic_cast<study_tree_class*>(series()->parent());
    if (!study) {
        norva_log_error() << name << ": no study " << norva_log_eol;
        out = new image_hanging_protocol_base_class;
        return 0;
    }
    view_services& s = get_view_services();
    // The holding study's study_body_part.
    norva_string_class body_part = study->get_study_body_part();
    hanging_protocol_entry entry;
    if (!s.hanging_table || s.hanging_table->get_modality_hanging_protocol(modality.c_str(), body_part.c_str(),
                                                                           s.database, s.user_id.c_str(), entry) != 0) {
        norva_log_debug() << name << ": could not get modality hanging protocol for " << modality.c_str()
                          << norva_log_eol;
        out = new image_hanging_protocol_base_class;
        return 0;
    }
    // Stays 0 when there is no user_modality, which rules out the strict protocol.
    int32_t regroup = 0;
    if (s.user_modality) s.user_modality->regroup_series(modality, body_part, regroup);
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    // All three conditions must hold: a profile, the setting at exactly 1 and a regroup other than
    // 0. With the setting at 1 and regroup 0, the plain description name is used.
    bool strict = profile && profile->strict_cr_hanging_protocols == 1 && regroup;
    out = make_description_protocol(strict ? strict_image_description_protocol_name : image_description_protocol_name,
                                    entry);
    return 0;
}

// Sorts the present image views at once. After a null protocol the order stays, and the next
// rebuild fills the gap: force_rebuild with the default, rebuild_view_if_needed with the one that
// applies.
void series_view_controller_class::set_image_hanging_protocol(const hanging_protocol_ref& protocol) {
    image_hanging_protocol = protocol;
    apply_protocol(image_hanging_protocol, image_views);
}
