// The children command rearranging the model of two studies, each of two
// series of two images.
#include "tools/wizards/wizard_children.h"

#include "tests/tools/wizards/wizard_data_fixture.h"

namespace wizard_test {
namespace {

// Drives the children command through Tcl and checks the outcome against the C++ tree. SetUp binds
// script variables to the handles of the model's nodes, children() runs one subcommand and reports
// its result or its error, and order() reads the child order straight from the nodes. A check
// therefore compares what the script said with what the tree holds. Within a test the steps build
// on each other, so moving or dropping one changes what the later ones expect.
class ChildrenTest : public data_commands_test {
protected:
    void SetUp() override {
        data_commands_test::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it is
        // tested again here before the script touches handles that may not exist.
        if (IsSkipped() || HasFatalFailure()) return;
        // t0 t1 the studies, e0 e1 the series of study 0, f0 f1 of study 1,
        // a0 a1 the images of e0, b0 b1 of e1, c0 of f0.
        eval("set t [get_studies all]; set t0 [lindex $t 0]; set t1 [lindex $t 1];"
             "lassign [get_series $t0] e0 e1; lassign [get_series $t1] f0 f1;"
             "lassign [get_images $e0] a0 a1; lassign [get_images $e1] b0 b1; set c0 [lindex [get_images $f0] 0]");
    }
    // The names of a node's children in order.
    std::string order(base_tree_class* node) {
        std::string out;
        // The space goes before each child but the first, so two images read "s0e0i0 s0e0i1" and a
        // node without children gives an empty string.
        for (int32_t i = 0; i < node->get_number_of_children(); ++i)
            out += (i ? " " : "") + model_->names[node->child_at(i)];
        return out;
    }
    // The index is the current position, not an identity: once a clone stands behind e0, series(0,
    // 1) is the clone and no longer e1.
    base_tree_class* series(int study, int s) { return model_->studies[study]->child_at(s); }
    // The code, and the last error when it failed.
    std::string children(const std::string& arguments) {
        // Cleared first, so that a failure reports its own message and not one left by an earlier
        // command.
        master_->set_last_error("");
        int rc = 0;
        const std::string result = eval("children " + arguments, &rc);
        // A command with an empty result gives "ok " with the trailing space, and a clone gives
        // "ok " followed by the new token, which callers cut out with substr(3).
        return rc == TCL_OK ? "ok " + result : last_error();
    }
};

TEST_P(ChildrenTest, refusals) {
    const struct {
        const char* arguments;
        const char* error;
    } cases[] = {
        {"remove WT,0,0 $e0", "Invalid parent handle type for the children command: WT,0,0, valid handles are "
                              "returned by get_series and get_studies"},
        {"remove $t0 WE,0,0,0", "Invalid child handle type for the given parent handle: WE,0,0,0"},
        {"remove $e0 $e1", "Invalid child handle type for the given parent handle: "},
        {"remove $t0 $a0", "Invalid child1 handle type for the given parent handle: 0"},
        {"remove $t0 $e0 $a0", "Invalid child1 handle type for the given parent handle: 0"},
        {"swap $t0 $e0", "child2 token is invalid for operation."},
        {"swap $t0 $e0 $f0", "child token not from specified parent."},
        {"add_to_tail $e0 $c0", "Cannot move images across study boundaries with 'children add_to_tail'."},
        {"add_to_head $t0 $e1", "Can only manipulate image objects with 'children add_to_head'."},
        {"insert $e0 $b0", "child2 token is invalid for operation."},
        {"remove $e0 $b0", "Specified child is not a child of the given parent."},
        // Still in e1: it would stand in two series.
        {"add_to_head $e0 $b0", "Error adding child to head."},
        {"append $e0 $b0 $a0", "Error inserting child."},
        {"clone $t0 $f0", "child token not from specified parent."},
    };
    for (const auto& c : cases) {
        const std::string got = children(c.arguments);
        // Just the start is compared, because some messages end in a handle whose serial is not
        // fixed; the expected text stops before it.
        EXPECT_EQ(got.substr(0, std::string(c.error).size()), c.error) << c.arguments;
    }
    // The refused commands above must leave the tree as it was, including those that fail late,
    // while adding or inserting.
    EXPECT_EQ(order(series(0, 0)), "s0e0i0 s0e0i1");
    EXPECT_EQ(order(model_->studies[0].get()), "s0e0 s0e1");
    int rc = 0;
    // These messages come from the interpreter's result, hence eval and not children(). The
    // abbreviation "rem" is refused although it could mean just remove; rfind with position 0
    // tests for a prefix.
    EXPECT_EQ(eval("children rem $t0 $e0", &rc).rfind("bad subcommand \"rem\": must be add_to_head, add_to_tail,", 0),
              0u);
    EXPECT_EQ(eval("children remove $t0", &rc), "wrong # args: should be \"children remove parent child1 [child2]\"");
    EXPECT_EQ(eval("children", &rc), "wrong # args: should be \"children subcommand parent child1 [child2]\"");
}

TEST_P(ChildrenTest, moves_images_and_series) {
    // The image must leave e1 first, since adding it to e0 while it still has a series is refused.
    EXPECT_EQ(children("remove $e1 $b0"), "ok ");
    EXPECT_EQ(order(series(0, 1)), "s0e1i1");
    EXPECT_EQ(children("add_to_head $e0 $b0"), "ok ");
    EXPECT_EQ(order(series(0, 0)), "s0e1i0 s0e0i0 s0e0i1");
    // b0 is already in e0, so the move needs no remove: b0 a0 a1 becomes a0 a1 b0, with b0
    // directly behind a1.
    EXPECT_EQ(children("move_append $e0 $b0 $a1"), "ok ");
    EXPECT_EQ(order(series(0, 0)), "s0e0i0 s0e0i1 s0e1i0");
    EXPECT_EQ(children("swap $e0 $a0 $a1"), "ok ");
    EXPECT_EQ(order(series(0, 0)), "s0e0i1 s0e0i0 s0e1i0");
    EXPECT_EQ(children("remove $e1 $b1"), "ok ");
    // Insert puts the first child before the second: a1 a0 b0 becomes a1 b1 a0 b0.
    EXPECT_EQ(children("insert $e0 $b1 $a0"), "ok ");
    EXPECT_EQ(order(series(0, 0)), "s0e0i1 s0e1i1 s0e0i0 s0e1i0");
    EXPECT_EQ(children("move_insert $t0 $e1 $e0"), "ok ");
    EXPECT_EQ(order(model_->studies[0].get()), "s0e1 s0e0");
    // A removed series keeps its token.
    EXPECT_EQ(children("remove $t0 $e1"), "ok ");
    EXPECT_EQ(order(model_->studies[0].get()), "s0e0");
    // Both images of e1 went to e0 above, so 0 is the right count; an answer at all shows that the
    // token still resolves.
    EXPECT_EQ(eval("llength [get_images $e1]"), "0");

    // Another patient's study at the same position is another study.
    wizard_model other(1, 1, 1, 0);
    Tcl_HashEntry* entry = generate_tcl_hash_entry(interp(), "MI77");
    base_tree_class* image = other.studies[0]->child_at(0)->child_at(0);
    // The count is taken before remove_child, so the raw pointer in the hash entry stays valid
    // once the series gives the image up.
    image->add_ref();
    Tcl_SetHashValue(entry, image);
    other.studies[0]->child_at(0)->remove_child(base_tree_ref(image));
    EXPECT_EQ(children("add_to_tail $e0 MI77"),
              "Cannot move images across study boundaries with 'children add_to_tail'.");
}

TEST_P(ChildrenTest, clones) {
    const std::string token = children("clone $t0 $e0");
    ASSERT_EQ(token.substr(0, 5), "ok ME");
    eval("set copy " + token.substr(3));
    // Cloning a series does not bring its images along.
    EXPECT_EQ(eval("get_images $copy"), "");
    // The copy stands directly behind its original, at position 1, which pushes s0e1 to position
    // 2.
    base_tree_class* copy = series(0, 1);
    EXPECT_EQ(order(model_->studies[0].get()).substr(0, 5), "s0e0 ");
    EXPECT_EQ(model_->studies[0]->get_number_of_children(), 3);
    EXPECT_EQ(eval("get_series " + token.substr(3)), token.substr(3));
    EXPECT_EQ(copy->get_number_of_children(), 0);

    const std::string image = children("clone $e0 $a0");
    ASSERT_EQ(image.substr(0, 5), "ok MI");
    EXPECT_EQ(series(0, 0)->get_number_of_children(), 3);
    EXPECT_EQ(eval("lindex [get_images $e0] 1"), image.substr(3));
    // From another series of the study, to the end.
    const std::string tail = children("clone $e0 $b0");
    ASSERT_EQ(tail.substr(0, 5), "ok MI");
    EXPECT_EQ(eval("lindex [get_images $e0] end"), tail.substr(3));
    EXPECT_EQ(children("clone $e0 $c0"), "cannot clone and move images across study boundaries.");
    EXPECT_EQ(children("clone $t0 $a0"), "Invalid child1 handle type for the given parent handle: 0");
}

TEST_P(ChildrenTest, run_kinds) {
    norva_string_class result;
    EXPECT_NE(master_->run_script("children remove $t0 $e0", result, RUN_WIZARD, nullptr, 0), 0);
    // The message quotes the command with its variables already replaced, so the expected handles
    // are built from the serials of the nodes.
    EXPECT_EQ(last_error(), "Cannot execute this action in the current wizard evaluation mode. Command: children "
                            "remove MT" + std::to_string(model_->studies[0]->serial()) + " ME" +
                                std::to_string(model_->studies[0]->child_at(0)->serial()));
    // A parse succeeds even with a nonsense subcommand and leaves both series in place, which
    // shows that the command does no work in this mode.
    EXPECT_EQ(master_->run_script("children remove $t0 $e0; children nonsense", result, RUN_PARSE, nullptr, 0), 0);
    EXPECT_EQ(model_->studies[0]->get_number_of_children(), 2);
    EXPECT_EQ(master_->run_script("children remove $t0 $e0", result, RUN_STUDY_SETUP, nullptr, 0), 0);
    EXPECT_EQ(model_->studies[0]->get_number_of_children(), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, ChildrenTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wizard_test
