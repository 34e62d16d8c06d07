/*
 * Implements the "children" script command, which adds, removes, reorders and clones images in a
 * series, and reorders, removes and clones series in a study. The handler first rules out run
 * kinds that may not change the model, then turns the parent token and one or two child tokens
 * into tree nodes, and only then carries out the subcommand. Each child is resolved with a flag
 * telling whether it sits under the given parent, and the subcommands differ in whether they
 * demand it. Failures leave a message in the interpreter, and a clone returns the token of the
 * copy.
 */
#include "tools/wizards/wizard_children.h"

#include <string>

#include "base/norva_log.h"
#include "study/image_mathematics.h"
#include "study/study_tree.h"
#include "tools/wizards/widget_reference.h"
#include "tools/wizards/wizard_master_base.h"
#include "tools/wizards/wizard_tokens.h"

namespace {

const char k_place[] = "children_callback_cmd";

// The order must match k_subcommands, because the index Tcl finds in that table is used directly
// as a value of this enum.
enum children_subcommand {
    ADD_TO_HEAD,
    ADD_TO_TAIL,
    REMOVE,
    INSERT,
    APPEND,
    SWAP,
    MOVE_INSERT,
    MOVE_APPEND,
    CLONE,
};
// The closing null ends the table for Tcl_GetIndexFromObj, which would otherwise read past it.
const char* const k_subcommands[] = {"add_to_head", "add_to_tail", "remove",      "insert", "append",
                                     "swap",        "move_insert", "move_append", "clone",  nullptr};

// A child token once resolved. The node stays empty when the token was not given, which is how the
// two-child subcommands notice a missing child2.
struct child_description {
    int32_t kind = TOKEN_NONE;
    base_tree_ref node;
    int32_t child_of_parent = 0;
};

int fail(Tcl_Interp* interp, const std::string& message) { return fail_command(interp, k_place, message); }

// Positions decide, as stored scripts expect; the same patient as well, so
// that no script moves an image into another patient's study.
bool same_place(const base_tree_class* a, const base_tree_class* b) {
    // Two different objects count as the same place when they have equal positions under one and
    // the same parent object. A node without a parent matches nothing, not even itself.
    return a && b && a->position() == b->position() && a->parent() && a->parent() == b->parent();
}

bool series_under_study(const base_tree_class* series, const base_tree_class* study) {
    return same_place(series->parent(), study);
}

bool image_under_series(const base_tree_class* image, const base_tree_class* series) {
    const base_tree_class* own = image->parent();
    // Compares the image's own series with the given one by position, then their studies by place.
    // Series 1 of two different studies thus does not match, although the series positions are
    // equal.
    return own && series && own->position() == series->position() && same_place(own->parent(), series->parent());
}

bool image_in_study_of(const base_tree_class* image, const base_tree_class* series) {
    const base_tree_class* own = image->parent();
    // The series itself is not compared, so an image of a sibling series in the same study passes.
    return own && series && same_place(own->parent(), series->parent());
}

// Still in the child list of a series: linking it elsewhere would leave it
// in two lists.
bool still_held(const base_tree_class* node) {
    const base_tree_class* parent = node->parent();
    // A node may still point to its old parent after it has left the child list, so the parent
    // pointer alone proves nothing. The node counts as held only when the list has this very
    // object at its position.
    return parent && parent->child_at(node->position()) == node;
}

// add_to_head, add_to_tail, insert and append: an image of the parent's
// study, no longer in a series.
int link_image(Tcl_Interp* interp, const base_tree_ref& parent, const child_description& child,
               const char* subcommand, const char* failure) {
    // The study is judged through the image's parent pointer, so an image with no parent at all is
    // refused here as well.
    if (!image_in_study_of(child.node.get(), parent.get()))
        return fail(interp,
                    std::string("Cannot move images across study boundaries with 'children ") + subcommand + "'.");
    // Together with the test above this means a linkable image still names a series of the study
    // but is no longer in its list, so a script must call remove before it adds the image
    // elsewhere.
    if (still_held(child.node.get())) {
        norva_log_error() << k_place << ": the image is still a child of a series; remove it there first"
                          << norva_log_eol;
        return fail(interp, failure);
    }
    return TCL_OK;
}

int clone_series_child(Tcl_Interp* interp, Tcl_Obj* const objv[], const child_description& c1) {
    if (!c1.child_of_parent) return fail(interp, "child token not from specified parent.");
    study_tree_ref study;
    series_tree_ref series;
    // The tokens are resolved a second time because the child description holds plain tree nodes,
    // while cloning and linking need the study and series types.
    if (get_study_from_token(interp, Tcl_GetString(objv[2]), study) != 0)
        return fail(interp, "could not retrieve study tree from study token.");
    if (get_series_from_token(interp, Tcl_GetString(objv[3]), series) != 0)
        return fail(interp, "could not retrieve series tree from series token.");
    series_tree_ref copy;
    if (image_mathematics_class::clone_series(series, copy, 0) != 0 || !copy)
        return fail(interp, "could not clone series.");
    // The original is passed as the reference child, which is why the series had to belong to this
    // study.
    if (study->append_child(copy, series) != 0) return fail(interp, "could not insert series clone into study.");
    norva_string_class token;
    if (make_series_token(interp, copy, token) != 0) return fail(interp, "could not allocate series token for clone.");
    // The token becomes the command's result, so the script can go on to address the copy. The
    // length -1 lets Tcl measure the text itself.
    Tcl_SetObjResult(interp, Tcl_NewStringObj(token.text(), -1));
    return TCL_OK;
}

int clone_image_child(Tcl_Interp* interp, Tcl_Obj* const objv[], const child_description& c1) {
    series_tree_ref series;
    image_tree_ref image;
    if (get_series_from_token(interp, Tcl_GetString(objv[2]), series) != 0)
        return fail(interp, "could not retrieve series tree from series token.");
    if (get_image_from_token(interp, Tcl_GetString(objv[3]), image) != 0)
        return fail(interp, "could not retrieve image tree from image token.");
    // The image may come from another series, but not from another study.
    if (!image_in_study_of(image.get(), series.get()))
        return fail(interp, "cannot clone and move images across study boundaries.");
    image_tree_ref copy(new image_tree_class(*image, 1));
    // An image of the given series serves as the reference for placing its copy. One from a
    // sibling series is not in this child list and cannot serve as such, so its copy goes to the
    // tail.
    const int placed = c1.child_of_parent ? series->append_child(copy, image) : series->add_child_to_tail(copy);
    if (placed != 0) return fail(interp, "could not insert clone into series tree.");
    norva_string_class token;
    if (make_image_token(interp, copy, token) != 0) return fail(interp, "could not allocate image token for clone.");
    Tcl_SetObjResult(interp, Tcl_NewStringObj(token.text(), -1));
    return TCL_OK;
}

}  // namespace

// Resolves one child token and checks that its kind fits the parent: a series under a study, or an
// image under a series. The kind and the flag are set even on failure, the node only on success.
// The token must not be null, as it is joined into a message before anything is checked.
int process_child_token_from_children_command(Tcl_Interp* interp, const base_tree_ref& parent, int32_t parent_kind,
                                              const char* token, int32_t& kind, base_tree_ref& node,
                                              int32_t& child_of_parent) {
    static const char name[] = "process_child_token_from_children_command";
    kind = get_token_kind(token);
    child_of_parent = 0;
    const std::string invalid = std::string("Invalid child handle type for the given parent handle: ") + token;
    if (kind == TOKEN_MODEL_SERIES) {
        if (parent_kind != TOKEN_MODEL_STUDY) {
            report_script_error(interp, name, invalid.c_str());
            return -1;
        }
        series_tree_ref series;
        if (get_series_from_token(interp, token, series) != 0) return -1;
        if (!series) {
            report_script_error(interp, name, "Error getting child object");
            return -1;
        }
        node = series;
        // A series outside the given study is not an error here: the call returns 0 with the flag
        // at 0, and each subcommand decides whether it needs a child of the parent.
        child_of_parent = series_under_study(series.get(), parent.get()) ? 1 : 0;
        return 0;
    }
    if (kind == TOKEN_MODEL_IMAGE) {
        if (parent_kind != TOKEN_MODEL_SERIES) {
            report_script_error(interp, name,
                                ("Invalid child1 handle type for the given parent handle: " + std::to_string(kind)).c_str());
            return -1;
        }
        image_tree_ref image;
        if (get_image_from_token(interp, token, image) != 0) return -1;
        node = image;
        // As for a series, an image from elsewhere is resolved with the flag at 0; adding and
        // inserting depend on this, since they take images that come from other series.
        child_of_parent = image_under_series(image.get(), parent.get()) ? 1 : 0;
        return 0;
    }
    report_script_error(interp, name, invalid.c_str());
    return -1;
}

int children_callback_cmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    // The run kind is tested before the words, so a parse run accepts the command whatever its
    // arguments are.
    const int32_t run_kind = current_run_kind();
    if (run_kind == RUN_PARSE) return TCL_OK;
    // Stored wizards run on any display: they may not rearrange the model.
    if (run_kind == RUN_WIZARD || run_kind == RUN_NO_CHANGES)
        return refuse_in_evaluation_mode(interp, k_place, objc, objv);
    // The command word, subcommand, parent and child1 make four words. The usage message repeats
    // only the words already given, so it starts after the subcommand when there is one.
    if (objc < 4) {
        if (objc < 2)
            Tcl_WrongNumArgs(interp, 1, objv, "subcommand parent child1 [child2]");
        else
            Tcl_WrongNumArgs(interp, 2, objv, "parent child1 [child2]");
        log_command_words(k_place, "Wrong number of arguments:", objc, objv);
        return TCL_ERROR;
    }
    int subcommand = 0;
    // TCL_EXACT refuses abbreviations, so "add" or "move" is an error rather than a guess at a
    // longer name.
    if (Tcl_GetIndexFromObj(interp, objv[1], k_subcommands, "subcommand", TCL_EXACT, &subcommand) != TCL_OK) {
        log_command_words(k_place, "Invalid children sub command:", objc, objv);
        return TCL_ERROR;
    }
    const char* parent_token = Tcl_GetString(objv[2]);
    const int32_t parent_kind = get_token_kind(parent_token);
    base_tree_ref parent;
    if (parent_kind == TOKEN_MODEL_STUDY) {
        study_tree_ref study;
        if (get_study_from_token(interp, parent_token, study) != 0) return TCL_ERROR;
        parent = study;
    } else if (parent_kind == TOKEN_MODEL_SERIES) {
        series_tree_ref series;
        if (get_series_from_token(interp, parent_token, series) != 0) return TCL_ERROR;
        parent = series;
    } else {
        return fail(interp, std::string("Invalid parent handle type for the children command: ") + parent_token +
                                ", valid handles are returned by get_series and get_studies");
    }
    // Both tokens are resolved before the switch, so a bad token fails while the model is still
    // unchanged. A child2 given to a subcommand that does not use it must be valid all the same,
    // and words after it are ignored.
    child_description c1, c2;
    if (process_child_token_from_children_command(interp, parent, parent_kind, Tcl_GetString(objv[3]), c1.kind,
                                                  c1.node, c1.child_of_parent) != 0)
        return TCL_ERROR;
    if (objc > 4 && process_child_token_from_children_command(interp, parent, parent_kind, Tcl_GetString(objv[4]),
                                                              c2.kind, c2.node, c2.child_of_parent) != 0)
        return TCL_ERROR;

    switch (subcommand) {
        case ADD_TO_HEAD:
        case ADD_TO_TAIL: {
            const bool head = subcommand == ADD_TO_HEAD;
            const char* failure = head ? "Error adding child to head." : "Error adding child to tail.";
            // An image child implies a series parent, as the token check allows no other pairing,
            // so series cannot be added to a study this way.
            if (c1.kind != TOKEN_MODEL_IMAGE)
                return fail(interp, std::string("Can only manipulate image objects with 'children ") +
                                        k_subcommands[subcommand] + "'.");
            if (link_image(interp, parent, c1, k_subcommands[subcommand], failure) != TCL_OK) return TCL_ERROR;
            const int rc = head ? parent->add_child_to_head(c1.node) : parent->add_child_to_tail(c1.node);
            return rc == 0 ? TCL_OK : fail(interp, failure);
        }
        case REMOVE:
            // Without this test a child that belongs elsewhere would be handed to the wrong parent
            // for removal.
            if (!c1.child_of_parent) return fail(interp, "Specified child is not a child of the given parent.");
            return parent->remove_child(c1.node) == 0 ? TCL_OK : fail(interp, "Error removing child.");
        case INSERT:
        case APPEND: {
            if (c1.kind != TOKEN_MODEL_IMAGE)
                return fail(interp, std::string("Can only manipulate image objects with 'children ") +
                                        k_subcommands[subcommand] + "'.");
            // Child2 marks the position and must be in the parent already, while child1 comes from
            // outside and must be in no list.
            if (!c2.node || !c2.child_of_parent) return fail(interp, "child2 token is invalid for operation.");
            if (link_image(interp, parent, c1, k_subcommands[subcommand], "Error inserting child.") != TCL_OK)
                return TCL_ERROR;
            const int rc = subcommand == INSERT ? parent->insert_child(c1.node, c2.node)
                                                : parent->append_child(c1.node, c2.node);
            return rc == 0 ? TCL_OK : fail(interp, "Error inserting child.");
        }
        case SWAP:
        case MOVE_INSERT:
        case MOVE_APPEND: {
            if (!c2.node) return fail(interp, "child2 token is invalid for operation.");
            // Both children must already belong to the parent: these subcommands only reorder one
            // child list. That is why they need no study check, and why they work for series in a
            // study as well as for images.
            if (!c1.child_of_parent || !c2.child_of_parent) return fail(interp, "child token not from specified parent.");
            if (subcommand == SWAP)
                return parent->swap_two_children(c1.node, c2.node) == 0 ? TCL_OK
                                                                       : fail(interp, "Error inserting child.");
            const int rc = subcommand == MOVE_INSERT ? parent->move_insert_child(c1.node, c2.node)
                                                     : parent->move_append_child(c1.node, c2.node);
            return rc == 0 ? TCL_OK : fail(interp, "Error move inserting child.");
        }
        // Cloning works from the words of the command rather than the resolved nodes; from the
        // description it uses only the kind and the flag.
        default:  // clone
            if (parent_kind == TOKEN_MODEL_STUDY && c1.kind == TOKEN_MODEL_SERIES)
                return clone_series_child(interp, objv, c1);
            if (parent_kind == TOKEN_MODEL_SERIES && c1.kind == TOKEN_MODEL_IMAGE)
                return clone_image_child(interp, objv, c1);
            return fail(interp, "invalid parent and child1 token combination.");
    }
}

// Only adds the name and handler to the shared command list, so a second call would add a second
// entry.
void register_children_command() { wizard_script_commands().push_back({"children", children_callback_cmd}); }
