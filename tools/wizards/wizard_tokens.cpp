/*
 * Turns token texts of the wizard scripts into study model nodes and back, and carries the error
 * reports of the script commands. Model tokens are looked up in a hash table tied to the
 * interpreter, where each entry made here owns a reference to its node; widget tokens are resolved
 * afresh through screen, study, series and image widgets. The single-node lookups feed the list
 * lookups, which pass a source they do not recognise on to the next level up and then expand the
 * children of what comes back. create_token_table must have run for an interpreter before model
 * tokens can be made or found in it.
 */
#include "tools/wizards/wizard_tokens.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/norva_log.h"
#include "study/base_tree.h"
#include "tools/wizards/widget_reference.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_master_base.h"

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this source file.
const char k_token_table_name[] = "display_tcl_hash_table";

namespace {

// Tcl calls this when the interpreter is deleted. The references go first, because
// Tcl_DeleteHashTable frees the entries but knows nothing of the nodes their values point to. It
// does not free the table structure either, hence the final delete.
void delete_token_table(ClientData data, Tcl_Interp*) {
    auto* table = static_cast<Tcl_HashTable*>(data);
    destroy_all_tokens(table);
    Tcl_DeleteHashTable(table);
    delete table;
}

Tcl_HashTable* fetch_table(Tcl_Interp* interp, const char* place) {
    Tcl_HashTable* table = get_token_table(interp);
    if (!table) report_script_error(interp, place, "Error retrieving Tcl hash table!");
    return table;
}

int make_token(Tcl_Interp* interp, char level, base_tree_class* node, norva_string_class& out) {
    out.clear();
    if (!node) return -1;
    char text[32];
    std::snprintf(text, sizeof text, "M%c%" PRId64, level, node->serial());
    Tcl_HashEntry* entry = generate_tcl_hash_entry(interp, text);
    if (!entry) return -1;
    // The table's own reference, given back in delete_token_entry. If the token existed already,
    // generate_tcl_hash_entry has just dropped the old reference to this same node, so the
    // caller's reference must keep the node alive up to here.
    node->add_ref();
    Tcl_SetHashValue(entry, node);
    out = text;
    return 0;
}

// The node a model token of the level names, or -1 with the report.
template <class T>
int node_from_table(Tcl_Interp* interp, const char* place, const char* token, norva_ref_ptr<T>& out) {
    // The stored value is a base_tree_class pointer and must be cast back from void* to exactly
    // that type; only then can dynamic_cast test whether the node has the wanted level. An unknown
    // token and a node of another class thus end in the same report.
    Tcl_HashEntry* entry = get_tcl_hash_entry(interp, token);
    T* node = entry ? dynamic_cast<T*>(static_cast<base_tree_class*>(Tcl_GetHashValue(entry))) : nullptr;
    if (!node) {
        report_script_error(interp, place, (std::string("No hash entry found for token: ") + token).c_str());
        return -1;
    }
    out = node;
    return 0;
}

// level_text is joined directly to "valid", so it has to begin with a space, as in " study token
// returned by get_studies.".
void report_invalid(Tcl_Interp* interp, const char* place, const char* level_text, const char* token) {
    report_script_error(interp, place,
                        (std::string("Invalid token encountered, must use a valid") + level_text + " token: " + token)
                            .c_str());
}

// A range test: it holds only while the widget and extended kinds are numbered without a gap from
// TOKEN_WIDGET_IMAGE to TOKEN_EXTENDED_STUDY.
bool is_widget_kind(int32_t kind) { return kind >= TOKEN_WIDGET_IMAGE && kind <= TOKEN_EXTENDED_STUDY; }

// Keeps the order of the children and skips any child that is null or not of the Child class, so
// the result can be shorter than get_number_of_children().
template <class Child, class Parent>
void append_children(const Parent& parent, std::vector<norva_ref_ptr<Child>>& out) {
    for (int32_t i = 0; i < parent->get_number_of_children(); ++i)
        if (auto* child = dynamic_cast<Child*>(parent->child_at(i))) out.emplace_back(child);
}

}  // namespace

Tcl_HashTable* get_token_table(Tcl_Interp* interp) {
    return interp ? static_cast<Tcl_HashTable*>(Tcl_GetAssocData(interp, k_token_table_name, nullptr)) : nullptr;
}

// Call it once per interpreter. Tcl_SetAssocData replaces an existing association without running
// its delete callback, so a second call would drop the first table together with the references it
// holds.
void create_token_table(Tcl_Interp* interp) {
    auto* table = new Tcl_HashTable;
    Tcl_InitHashTable(table, TCL_STRING_KEYS);
    Tcl_SetAssocData(interp, k_token_table_name, delete_token_table, table);
}

// A token that is not in the table gives null without a report here; node_from_table makes that
// report.
Tcl_HashEntry* get_tcl_hash_entry(Tcl_Interp* interp, const char* token) {
    Tcl_HashTable* table = fetch_table(interp, "get_tcl_hash_entry");
    return table && token ? Tcl_FindHashEntry(table, token) : nullptr;
}

Tcl_HashEntry* generate_tcl_hash_entry(Tcl_Interp* interp, const char* token) {
    Tcl_HashTable* table = fetch_table(interp, "generate_tcl_hash_entry");
    if (!table) return nullptr;
    int is_new = 0;
    Tcl_HashEntry* entry = Tcl_CreateHashEntry(table, token, &is_new);
    // Tcl_CreateHashEntry hands back the existing entry when the key is taken. Writing a new value
    // over it would lose the reference it owns, so the entry is deleted, which releases the node,
    // and then created again.
    if (entry && !is_new) {
        delete_token_entry(token, entry);
        entry = Tcl_CreateHashEntry(table, token, &is_new);
    }
    if (!entry) report_script_error(interp, "generate_tcl_hash_entry",
                                    (std::string("Unable to create hash entry at: ") + token).c_str());
    return entry;
}

// The token text decides how the entry's value is treated, so it must be the entry's own key. It
// is read before the entry is deleted, since destroy_tokens_but passes a pointer to the key stored
// inside the entry.
int delete_token_entry(const char* token, Tcl_HashEntry* entry) {
    const int32_t kind = get_token_kind(token);
    if (kind == TOKEN_NONE || !entry) return -1;
    // Only model kinds own a node. adopt takes over the table's reference without adding one, so
    // the end of this block releases it.
    if (kind <= TOKEN_MODEL_PATIENT) {
        base_tree_ref node;
        node.adopt(static_cast<base_tree_class*>(Tcl_GetHashValue(entry)));
    }
    Tcl_DeleteHashEntry(entry);
    return 0;
}

int destroy_all_tokens(Tcl_HashTable* table) { return destroy_tokens_but(table, {}); }

int destroy_tokens_but(Tcl_HashTable* table, const std::vector<std::string>& kept) {
    Tcl_HashSearch search;
    // Tcl allows the entry just returned by a search to be deleted before the next step, and no
    // other entry is touched inside the loop. An entry whose text is no token stays in the table,
    // because delete_token_entry refuses it.
    for (Tcl_HashEntry* entry = Tcl_FirstHashEntry(table, &search); entry; entry = Tcl_NextHashEntry(&search)) {
        const char* token = static_cast<const char*>(Tcl_GetHashKey(table, entry));
        if (std::find(kept.begin(), kept.end(), token) == kept.end()) delete_token_entry(token, entry);
    }
    return 0;
}

// Returns copies, so the names stay usable after entries are removed and can serve as the kept
// list of destroy_tokens_but. A null table gives an empty list.
std::vector<std::string> token_names(Tcl_HashTable* table) {
    std::vector<std::string> names;
    if (!table) return names;
    Tcl_HashSearch search;
    for (Tcl_HashEntry* entry = Tcl_FirstHashEntry(table, &search); entry; entry = Tcl_NextHashEntry(&search))
        names.emplace_back(static_cast<const char*>(Tcl_GetHashKey(table, entry)));
    return names;
}

int make_patient_token(Tcl_Interp* interp, const patient_tree_ref& node, norva_string_class& out) {
    return make_token(interp, 'P', node.get(), out);
}
int make_study_token(Tcl_Interp* interp, const study_tree_ref& node, norva_string_class& out) {
    return make_token(interp, 'T', node.get(), out);
}
int make_series_token(Tcl_Interp* interp, const series_tree_ref& node, norva_string_class& out) {
    return make_token(interp, 'E', node.get(), out);
}
int make_image_token(Tcl_Interp* interp, const image_tree_ref& node, norva_string_class& out) {
    return make_token(interp, 'I', node.get(), out);
}

// Works without an interpreter or a master; the log line is written in either case. When a lookup
// fails inside another, both report, and the outer message comes last and so is the one the master
// keeps.
void report_script_error(Tcl_Interp* interp, const char* place, const char* message) {
    norva_log_error() << place << ": " << message << norva_log_eol;
    if (interp) Tcl_AddErrorInfo(interp, message);
    if (wizard_master_base_class* master = the_wizard_master()) master->set_last_error(message);
}

void log_command_words(const char* place, const char* reason, int objc, Tcl_Obj* const objv[]) {
    norva_log_stream_class& line = norva_log_error();
    line << place << ": " << reason;
    for (int i = 0; i < objc; ++i) line << " " << Tcl_GetString(objv[i]);
    line << norva_log_eol;
}

// Tcl_WrongNumArgs puts the first keep words and the usage into the result: with keep 1, the
// command "wizutil" and the usage "name", it reads: wrong # args: should be "wizutil name". This
// path only logs and does not change the master's last error.
int wrong_command_arguments(Tcl_Interp* interp, const char* place, int keep, const char* usage, int objc,
                            Tcl_Obj* const objv[]) {
    Tcl_WrongNumArgs(interp, keep, objv, usage);
    log_command_words(place, "Wrong number of arguments:", objc, objv);
    return TCL_ERROR;
}

// Lets a command report and return in one statement. The message goes into the error information
// through report_script_error; the interpreter's result is not set here.
int fail_command(Tcl_Interp* interp, const char* place, const std::string& message) {
    report_script_error(interp, place, message.c_str());
    return TCL_ERROR;
}

int refuse_in_evaluation_mode(Tcl_Interp* interp, const char* place, int objc, Tcl_Obj* const objv[]) {
    std::string message = "Cannot execute this action in the current wizard evaluation mode. Command:";
    for (int i = 0; i < objc; ++i) message += std::string(" ") + Tcl_GetString(objv[i]);
    return fail_command(interp, place, message);
}

int32_t current_run_kind() {
    wizard_master_base_class* master = the_wizard_master();
    return master ? master->get_run_kind() : RUN_NONE;
}

void unwind_nested_tcl_list(Tcl_Interp* interp, Tcl_Obj* list, std::vector<norva_string_class>& out) {
    // Its own stack, not recursion: the nesting depth comes from the script.
    struct level {
        // Points into the element array owned by the Tcl list, so it is valid only while that list
        // is held.
        Tcl_Obj** items;
        int count;
        int next;
    };
    std::vector<level> stack;
    int count = 0;
    Tcl_Obj** items = nullptr;
    // The null interpreter keeps Tcl from leaving an error message, so a value that does not parse
    // as a list is passed over silently.
    if (Tcl_ListObjGetElements(nullptr, list, &count, &items) != TCL_OK) return;
    // Each level keeps its list alive while it is walked.
    std::vector<Tcl_Obj*> held{list};
    // Balanced when the outermost level is popped. A list that arrives with a reference count of
    // zero is therefore freed by this function.
    Tcl_IncrRefCount(list);
    stack.push_back({items, count, 0});
    while (!stack.empty()) {
        level& top = stack.back();
        // stack and held grow and shrink together, so held.back() is the list whose elements have
        // just run out. top no longer refers to anything after the pop, hence the continue.
        if (top.next >= top.count) {
            stack.pop_back();
            Tcl_DecrRefCount(held.back());
            held.pop_back();
            continue;
        }
        // next moves on before anything is pushed, because push_back may relocate the stack and
        // leave top dangling. On return to this level the walk goes on with the following element.
        Tcl_Obj* element = top.items[top.next++];
        if (!element) {
            norva_log_debug() << "unwind_nested_tcl_list: Could not get list object, continuing..." << norva_log_eol;
            continue;
        }
        int inner_count = 0;
        Tcl_Obj** inner = nullptr;
        // A plain word also parses as a list of one element, so descending needs at least two;
        // otherwise a word would be entered forever. The list "{a {b c}} d" yields a, b, c, d. An
        // empty element, or one that does not parse as a list, is a leaf, while a phrase of two
        // words becomes two leaves.
        if (Tcl_ListObjGetElements(nullptr, element, &inner_count, &inner) == TCL_OK && inner_count >= 2) {
            Tcl_IncrRefCount(element);
            held.push_back(element);
            stack.push_back({inner, inner_count, 0});
            continue;
        }
        norva_string_class text = Tcl_GetString(element);
        text.compact();
        out.push_back(text);
    }
    (void)interp;
}

// --- lookups -------------------------------------------------------------------

int get_patient_from_token(Tcl_Interp* interp, const char* token, patient_tree_ref& out) {
    static const char name[] = "get_patient_from_token";
    if (get_token_kind(token) == TOKEN_MODEL_PATIENT) return node_from_table(interp, name, token, out);
    report_invalid(interp, name, " patient token returned by get_patients.", token ? token : "");
    return -1;
}

// Accepts a widget token of any level, since only its screen and study number are used; the series
// and image lookups below build on this one. Failures are not reported here, so that
// node_from_token can word them for the level in question.
int get_widget_study_from_token(const char* token, widget_study_ref& out) {
    if (!is_widget_kind(get_token_kind(token))) return -1;
    widget_reference reference{norva_string_class(token)};
    widget_screen_ref screen;
    if (reference.get_screen_widget(screen) != 0 || !screen) return -1;
    return screen->get_study_widget_by_val(out, reference.study_number);
}

int get_widget_series_from_token(const char* token, widget_series_ref& out) {
    widget_study_ref study;
    if (get_widget_study_from_token(token, study) != 0) return -1;
    return study->get_series_widget_by_val(out, widget_reference(token).series_number);
}

int get_widget_image_from_token(const char* token, widget_image_ref& out) {
    widget_series_ref series;
    if (get_widget_series_from_token(token, series) != 0) return -1;
    return series->get_image_widget_by_val(out, widget_reference(token).image_number);
}

namespace {

// The texts of one level's lookup.
struct level_texts {
    const char* place;
    const char* invalid;         // after "must use a valid"
    const char* widget_missing;  // the widget token names no widget
    const char* widget_empty;    // the widget shows nothing of the level
};

// A model token of the level from the table, a widget token of the level
// through its widget (found, then asked for its node), else refused.
template <class Node, class Widget, class Find, class Shown>
int node_from_token(Tcl_Interp* interp, const char* token, int32_t model_kind, const level_texts& texts, Find find,
                    Shown shown, norva_ref_ptr<Node>& out) {
    // Widget tokens reach their node in two steps, each with its own report: find gets the widget,
    // shown asks it for the node. A shown that returns 0 but leaves the node null counts as a
    // failure too, as with a widget that displays nothing.
    const int32_t kind = get_token_kind(token);
    const std::string text = token ? token : "";
    if (kind == model_kind) return node_from_table(interp, texts.place, token, out);
    // W and X forms of the level are 5 and 8 more than the model kind.
    if (kind != model_kind + TOKEN_WIDGET_IMAGE && kind != model_kind + TOKEN_EXTENDED_IMAGE) {
        report_invalid(interp, texts.place, texts.invalid, text.c_str());
        return -1;
    }
    norva_ref_ptr<Widget> widget;
    if (find(token, widget) != 0) {
        report_script_error(interp, texts.place, (texts.widget_missing + text).c_str());
        return -1;
    }
    if (shown(widget, out) != 0 || !out) {
        report_script_error(interp, texts.place, (texts.widget_empty + text).c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int get_study_from_token(Tcl_Interp* interp, const char* token, study_tree_ref& out) {
    static const level_texts texts = {"get_study_from_token", " study token returned by get_studies.",
                                      "Failed to get a valid widget study for the given widget token: ",
                                      "Error getting study for given study widget token: "};
    return node_from_token<study_tree_class, widget_study_class>(
        interp, token, TOKEN_MODEL_STUDY, texts, get_widget_study_from_token,
        [](const widget_study_ref& w, study_tree_ref& o) { return w->get_associated_study(o); }, out);
}

int get_series_from_token(Tcl_Interp* interp, const char* token, series_tree_ref& out) {
    static const level_texts texts = {"get_series_from_token", " series token returned by get_series.",
                                      "Failed to get a valid series for the given widget token: ",
                                      "Error getting series for given series widget token: "};
    return node_from_token<series_tree_class, widget_series_class>(
        interp, token, TOKEN_MODEL_SERIES, texts, get_widget_series_from_token,
        [](const widget_series_ref& w, series_tree_ref& o) { return w->get_associated_series(o); }, out);
}

int get_image_from_token(Tcl_Interp* interp, const char* token, image_tree_ref& out) {
    static const level_texts texts = {"get_image_from_token", " image token returned by get_images.",
                                      "Failed to get a valid image for the given widget token: ",
                                      "Error getting image for given image widget token: "};
    // Studies and series are asked of the widget itself, but the image of a cell comes through the
    // display hooks.
    return node_from_token<image_tree_class, widget_image_class>(
        interp, token, TOKEN_MODEL_IMAGE, texts, get_widget_image_from_token,
        [](const widget_image_ref& w, image_tree_ref& o) { return get_wizard_display_hooks().get_associated_image(w, o); },
        out);
}

// Resolves the token at its own level first, then walks the tree to the wanted one. The check of
// wanted_level comes after the lookup, so a bad token is reported before a bad level. If both
// levels are equal, neither loop runs and the node is returned as found.
int get_base_tree_from_token(Tcl_Interp* interp, const char* token, int32_t wanted_level, base_tree_ref& out) {
    static const char name[] = "get_base_tree_from_token";
    const char* text = token ? token : "";
    const std::string cannot = std::string("Cannot get a base tree type from the given token: ") + text;
    base_tree_ref node;
    int32_t own_level;
    switch (get_token_kind(token)) {
        case TOKEN_MODEL_IMAGE:
        case TOKEN_WIDGET_IMAGE:
        case TOKEN_EXTENDED_IMAGE: {
            image_tree_ref image;
            // The lookup has already reported its failure; the break leaves node null, which adds
            // the general report after the switch. own_level is set only together with node, so it
            // must not be read before that check.
            if (get_image_from_token(interp, token, image) != 0) break;
            node = image;
            own_level = TREE_LEVEL_IMAGE;
            break;
        }
        case TOKEN_MODEL_SERIES:
        case TOKEN_WIDGET_SERIES:
        case TOKEN_EXTENDED_SERIES: {
            series_tree_ref series;
            if (get_series_from_token(interp, token, series) != 0) break;
            node = series;
            own_level = TREE_LEVEL_SERIES;
            break;
        }
        case TOKEN_MODEL_STUDY:
        case TOKEN_WIDGET_STUDY:
        case TOKEN_EXTENDED_STUDY: {
            study_tree_ref study;
            if (get_study_from_token(interp, token, study) != 0) break;
            node = study;
            own_level = TREE_LEVEL_STUDY;
            break;
        }
        case TOKEN_MODEL_PATIENT: {
            patient_tree_ref patient;
            if (get_patient_from_token(interp, token, patient) != 0) break;
            // No descent from a patient: any other wanted level is refused. The patient case
            // always returns or leaves node null, so below the switch own_level is at most
            // TREE_LEVEL_STUDY and the three texts of unrecognized are enough.
            if (wanted_level != TREE_LEVEL_PATIENT) {
                report_script_error(interp, name, "Patient tokens are only valid for patient specific operations.");
                return -1;
            }
            out = patient;
            return 0;
        }
        default: break;
    }
    if (!node) {
        report_script_error(interp, name, cannot.c_str());
        return -1;
    }
    if (wanted_level < TREE_LEVEL_IMAGE || wanted_level > TREE_LEVEL_PATIENT) {
        static const char* const unrecognized[] = {"Unrecognized desired_type given an image token",
                                                   "Unrecognized desired_type given a series token",
                                                   "Unrecognized desired_type given a study token"};
        report_script_error(interp, name, unrecognized[own_level]);
        return -1;
    }
    // Down to the first series and first image, or up through the parents.
    for (int32_t level = own_level; level > wanted_level; --level) {
        base_tree_ref child;
        if (level == TREE_LEVEL_STUDY) {
            series_tree_ref first;
            // level follows the class of node at each step, which is what makes the static_cast
            // here and the one for series valid.
            auto* study = static_cast<study_tree_class*>(node.get());
            if (study->get_first_series(first) != 0 || !first) {
                report_script_error(interp, name, "Error getting first series from study.");
                return -1;
            }
            child = first;
        } else {
            image_tree_ref first;
            auto* series = static_cast<series_tree_class*>(node.get());
            if (series->get_first_image(first) != 0 || !first) {
                report_script_error(interp, name, "Error getting first image from series.");
                return -1;
            }
            child = first;
        }
        node = child;
    }
    for (int32_t level = own_level; level < wanted_level; ++level) {
        base_tree_ref parent;
        if (node->get_parent(parent) != 0 || !parent) {
            report_script_error(interp, name, cannot.c_str());
            return -1;
        }
        node = parent;
    }
    out = node;
    return 0;
}

// --- source lists ------------------------------------------------------------------

namespace {

// "selected" (the wizard context's last click of the level) or a token of
// the level: 1 having appended the node, 0 for any other source, -1 after
// a report.
template <class Node, class Pick, class Lookup>
int selected_or_token(Tcl_Interp* interp, const char* place, const char* source, int32_t model_kind,
                      const char* none_selected, const char* failed, Pick pick, Lookup lookup,
                      std::vector<norva_ref_ptr<Node>>& out) {
    // The return value steers the callers: 1 and -1 settle the request, while 0 tells them to try
    // the source as something of a higher level.
    const int32_t kind = get_token_kind(source);
    norva_ref_ptr<Node> node;
    if (norva_string_class(source) == "selected") {
        study_tree_ref study;
        series_tree_ref series;
        image_tree_ref image;
        wizard_master_base_class* master = the_wizard_master();
        // Without a master the three references stay empty, so pick returns null and the call ends
        // in the "none selected" report.
        if (master) master->get_last_clicked(study, series, image);
        node = pick(study, series, image);
        if (!node) {
            report_script_error(interp, place, none_selected);
            return -1;
        }
    } else if (kind == model_kind || kind == model_kind + TOKEN_WIDGET_IMAGE ||
               kind == model_kind + TOKEN_EXTENDED_IMAGE) {
        if (lookup(interp, source, node) != 0) {
            report_script_error(interp, place, failed);
            return -1;
        }
    } else {
        return 0;
    }
    out.push_back(node);
    return 1;
}

}  // namespace

// The last stop of the list lookups: the series and image versions end up here with sources they
// did not recognise. A source that is neither "selected", "all" nor a study token is therefore
// reported under this name, including patient tokens and tokens of a level below the one asked
// for.
int get_study_list_for_token(Tcl_Interp* interp, const char* source, std::vector<study_tree_ref>& out) {
    static const char name[] = "get_study_list_for_token";
    const int found = selected_or_token(
        interp, name, source, TOKEN_MODEL_STUDY, "No selected study found.", "Failed getting study token.",
        [](const study_tree_ref& t, const series_tree_ref&, const image_tree_ref&) { return t; }, get_study_from_token,
        out);
    if (found != 0) return found < 0 ? -1 : 0;
    const norva_string_class text = source ? source : "";
    if (text != "all") {
        report_script_error(interp, name, (std::string("Invalid token.  token=") + text.text()).c_str());
        return -1;
    }
    patient_tree_ref patient;
    if (get_wizard_display_hooks().get_current_patient(patient) != 0 || !patient) {
        report_script_error(interp, name, "Could not get current patient");
        return -1;
    }
    append_children(patient, out);
    return 0;
}

// "selected" never gets past selected_or_token, so what goes on to the study list is "all", a
// study token or an invalid source. The studies are gathered in a local list, so a failure leaves
// out unchanged.
int get_series_list_for_token(Tcl_Interp* interp, const char* source, std::vector<series_tree_ref>& out) {
    const int found = selected_or_token(
        interp, "get_series_list_for_token", source, TOKEN_MODEL_SERIES, "No selected series found.",
        "Failed getting series token.",
        [](const study_tree_ref&, const series_tree_ref& e, const image_tree_ref&) { return e; },
        get_series_from_token, out);
    if (found != 0) return found < 0 ? -1 : 0;
    std::vector<study_tree_ref> studies;
    if (get_study_list_for_token(interp, source, studies) != 0) return -1;
    for (const study_tree_ref& study : studies) append_children(study, out);
    return 0;
}

// Widens one level at a time: for a study token neither the image nor the series test matches, the
// study list returns that study, its series are appended, and then their images. A study with 2
// series of 3 images each gives 6 images, in series order.
int get_image_list_for_token(Tcl_Interp* interp, const char* source, std::vector<image_tree_ref>& out) {
    const int found = selected_or_token(
        interp, "get_image_list_for_token", source, TOKEN_MODEL_IMAGE, "No selected image found.",
        "Failed getting image token.",
        [](const study_tree_ref&, const series_tree_ref&, const image_tree_ref& i) { return i; },
        get_image_from_token, out);
    if (found != 0) return found < 0 ? -1 : 0;
    std::vector<series_tree_ref> series;
    if (get_series_list_for_token(interp, source, series) != 0) return -1;
    for (const series_tree_ref& s : series) append_children(s, out);
    return 0;
}
