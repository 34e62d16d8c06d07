/*
 * Checks the parent and child links of base_tree_class: adding, moving, swapping and removing
 * children, walking them, and what happens to the links when a parent is destroyed. Most tests
 * fill a shared parent with numbered kids, change the list and compare the resulting order, which
 * also verifies that each child's position equals its index. References decide how long a node
 * lives, while the link from child to parent keeps nothing alive and is cleared when the parent
 * goes. Failing calls are expected to return -1, log a given line and leave the list and the
 * caller's reference as they were.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "study/base_tree.h"
#include "tests/support/log_capture.h"

namespace {

// Counts living nodes in an int of the test, up in the constructor and down in the destructor, so
// a test can see when the last reference went. The int must outlive the nodes and is therefore
// declared before them.
struct counted_node : base_tree_class {
    explicit counted_node(int* alive) : alive_(alive) { ++*alive_; }
    ~counted_node() override { --*alive_; }
    int* alive_;
};

class tree_test : public ::testing::Test {
protected:
    // A parent with n tail children numbered by their first position.
    void fill(int n) {
        // The index in kids equals the first position only if both lists start out empty, so a
        // test that fills twice clears kids and takes a new parent. A failed ASSERT leaves only
        // this helper, not the calling test.
        for (int i = 0; i < n; ++i) {
            kids.push_back(base_tree_ref(new base_tree_class));
            ASSERT_EQ(parent->add_child_to_tail(kids.back()), 0);
        }
    }
    // The order of the original kids and a check that positions are indexes.
    std::vector<int> order() {
        // Walks the children by position and translates each pointer into its index in kids. With
        // kid 4 moved before kid 1 the result is {0, 4, 1, 2, 3}. A child that is not in kids adds
        // nothing to the result, though its position and parent are still checked.
        std::vector<int> out;
        for (int32_t i = 0; i < parent->get_number_of_children(); ++i) {
            base_tree_class* c = parent->child_at(i);
            EXPECT_EQ(c->position(), i);
            EXPECT_EQ(c->parent(), parent.get());
            for (size_t k = 0; k < kids.size(); ++k)
                if (kids[k].get() == c) out.push_back(static_cast<int>(k));
        }
        return out;
    }
    base_tree_ref parent{new base_tree_class};
    // These references keep the nodes alive after they leave the list, so a test can still ask a
    // removed kid for its parent and position.
    std::vector<base_tree_ref> kids;
};

TEST_F(tree_test, new_node_is_alone_and_empty) {
    rq_log_capture cap;
    base_tree_ref node(new base_tree_class);
    EXPECT_EQ(node->parent(), nullptr);
    // -1 marks a node that was never in a list.
    EXPECT_EQ(node->position(), -1);
    EXPECT_EQ(node->get_number_of_children(), 0);
    base_tree_ref out;
    EXPECT_EQ(node->get_first_child(out), -1);
    EXPECT_TRUE(rq_logged(cap, 'D', "base_tree_class::get_first_child: child_list empty"));
    // The top node has no parent and says nothing about it.
    cap.clear();
    EXPECT_EQ(node->get_parent(out), -1);
    EXPECT_FALSE(out);
    EXPECT_TRUE(cap.lines().empty());
}

TEST_F(tree_test, tail_and_head_adds_number_children) {
    fill(3);
    EXPECT_EQ(kids[0]->position(), 0);
    EXPECT_EQ(kids[1]->position(), 1);
    EXPECT_EQ(kids[2]->position(), 2);
    base_tree_ref head(new base_tree_class);
    // An add at the head shifts the children already there, so kids 0, 1 and 2 go from positions
    // 0, 1, 2 to 1, 2, 3.
    ASSERT_EQ(parent->add_child_to_head(head), 0);
    EXPECT_EQ(head->position(), 0);
    EXPECT_EQ(kids[0]->position(), 1);
    EXPECT_EQ(kids[1]->position(), 2);
    EXPECT_EQ(kids[2]->position(), 3);
    base_tree_ref parent_out;
    ASSERT_EQ(head->get_parent(parent_out), 0);
    EXPECT_EQ(parent_out.get(), parent.get());
}

TEST_F(tree_test, moves_insert_append_swap_and_remove) {
    fill(5);
    // The first argument is the child that moves, the second the place: kid 4 leaves the end and
    // lands directly before kid 1.
    ASSERT_EQ(parent->move_insert_child(kids[4], kids[1]), 0);
    EXPECT_EQ(order(), (std::vector<int>{0, 4, 1, 2, 3}));

    // Kids and parent are renewed together so that the indexes match the positions again.
    kids.clear();
    parent = base_tree_ref(new base_tree_class);
    fill(5);
    // Append places the moved child after the second argument: 0 1 2 3 4 without kid 1 is 0 2 3 4,
    // and kid 1 goes in behind kid 3.
    ASSERT_EQ(parent->move_append_child(kids[1], kids[3]), 0);
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 3, 1, 4}));
    // Onto itself: no change either way.
    ASSERT_EQ(parent->move_append_child(kids[3], kids[3]), 0);
    ASSERT_EQ(parent->move_insert_child(kids[3], kids[3]), 0);
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 3, 1, 4}));

    ASSERT_EQ(parent->swap_two_children(kids[0], kids[4]), 0);
    EXPECT_EQ(order(), (std::vector<int>{4, 2, 3, 1, 0}));

    // The new nodes get the indexes 5 and 6, but are not children until the two calls below: 5
    // goes before kid 2, and 6 after kid 0, which is last.
    kids.push_back(base_tree_ref(new base_tree_class));
    kids.push_back(base_tree_ref(new base_tree_class));
    ASSERT_EQ(parent->insert_child(kids[5], kids[2]), 0);
    ASSERT_EQ(parent->append_child(kids[6], kids[0]), 0);
    EXPECT_EQ(order(), (std::vector<int>{4, 5, 2, 3, 1, 0, 6}));

    // A removed child keeps its parent and position until it leaves for good.
    ASSERT_EQ(parent->remove_child(kids[2]), 0);
    EXPECT_EQ(kids[2]->parent(), parent.get());
    // The old number stays although kid 3 now holds position 2 in the list, so a position says
    // something only about a node that is still listed.
    EXPECT_EQ(kids[2]->position(), 2);
    EXPECT_EQ(order(), (std::vector<int>{4, 5, 3, 1, 0, 6}));
    // Unlike remove_child, this also clears the link to the parent, which is why the second call
    // below finds no parent and returns -1.
    ASSERT_EQ(kids[3]->remove_from_parent(), 0);
    EXPECT_EQ(kids[3]->parent(), nullptr);
    EXPECT_EQ(order(), (std::vector<int>{4, 5, 1, 0, 6}));
    EXPECT_EQ(kids[3]->remove_from_parent(), -1);
}

TEST_F(tree_test, walking_first_last_next_previous) {
    fill(3);
    base_tree_ref out;
    ASSERT_EQ(parent->get_first_child(out), 0);
    EXPECT_EQ(out.get(), kids[0].get());
    // The same reference is both the current child and the result, so the method must be done with
    // the current child before it overwrites it.
    ASSERT_EQ(parent->get_next_child(out, out), 0);
    EXPECT_EQ(out.get(), kids[1].get());
    ASSERT_EQ(parent->get_last_child(out), 0);
    EXPECT_EQ(out.get(), kids[2].get());
    ASSERT_EQ(parent->get_previous_child(out, out), 0);
    EXPECT_EQ(out.get(), kids[1].get());
    // No child can have position -5, so the 2 below must have been written by the call.
    int32_t pos = -5;
    ASSERT_EQ(parent->get_child_position(kids[2], pos), 0);
    EXPECT_EQ(pos, 2);
}

// Each failure: its result, its line and its level; out references untouched.
TEST_F(tree_test, failures_write_their_texts) {
    base_tree_ref none;
    base_tree_ref other(new base_tree_class);
    base_tree_ref empty(new base_tree_class);
    fill(3);
    base_tree_ref stray(new base_tree_class);  // position -1
    // Position 0 is also a valid index in the list of parent, where kids[0] sits. A range check
    // alone would accept this node, so refusing it takes a look at which node really stands there.
    base_tree_ref holder(new base_tree_class), held(new base_tree_class);
    holder->add_child_to_tail(held);  // position 0 of another list
    // One failing call with the level and text it must log. The call receives the out reference to
    // hand on; calls that return no node ignore it.
    struct failure {
        const char* what;
        std::function<int(base_tree_ref&)> call;
        char level;
        std::string text;
    };
    // The level belongs to the expectation: a null child is logged as 'D' by the adds, insert,
    // append and remove, but as 'E' by the moves and get_next_child. An empty list is reported
    // before a foreign child, as "insert empty" shows, where kids[0] belongs to another parent.
    std::vector<failure> cases = {
        {"head null", [&](base_tree_ref&) { return parent->add_child_to_head(none); }, 'D',
         "base_tree_class::add_child_to_head: child not initialized"},
        {"tail null", [&](base_tree_ref&) { return parent->add_child_to_tail(none); }, 'D',
         "base_tree_class::add_child_to_tail: child not initialized"},
        {"insert cur null", [&](base_tree_ref&) { return parent->insert_child(other, none); }, 'D',
         "base_tree_class::insert_child: child not initialized (cur_child)"},
        {"append new null", [&](base_tree_ref&) { return parent->append_child(none, kids[0]); }, 'D',
         "base_tree_class::append_child: child not initialized (new_child)"},
        {"insert empty", [&](base_tree_ref&) { return empty->insert_child(other, kids[0]); }, 'D',
         "base_tree_class::insert_child: child_list empty"},
        {"remove null", [&](base_tree_ref&) { return parent->remove_child(none); }, 'D',
         "base_tree_class::remove_child: child not initialized"},
        {"remove all empty", [&](base_tree_ref&) { return empty->remove_all_children(); }, 'D',
         "base_tree_class::remove_all_children: child_list empty"},
        {"swap empty", [&](base_tree_ref&) { return empty->swap_two_children(kids[0], kids[1]); }, 'D',
         "base_tree_class::swap_two_children: child_list empty"},
        {"move null", [&](base_tree_ref&) { return parent->move_insert_child(none, kids[0]); }, 'E',
         "base_tree_class::move_insert_child : child null "},
        {"move append null", [&](base_tree_ref&) { return parent->move_append_child(kids[0], none); }, 'E',
         "base_tree_class::move_append_child : child null "},
        {"last empty", [&](base_tree_ref& o) { return empty->get_last_child(o); }, 'D',
         "base_tree_class::get_last_child: child_list empty"},
        {"previous of first", [&](base_tree_ref& o) { return parent->get_previous_child(kids[0], o); }, 'D',
         "base_tree_class::get_previous_child : current child is the first child, no previous"},
        {"next null", [&](base_tree_ref& o) { return parent->get_next_child(none, o); }, 'E',
         "base_tree_class::get_next_child : current child null"},
        {"next of last", [&](base_tree_ref& o) { return parent->get_next_child(kids[2], o); }, 'D',
         "base_tree_class::get_next_child : end of the list"},
        {"position null", [&](base_tree_ref&) {
             int32_t p;
             return parent->get_child_position(none, p);
         }, 'D', "base_tree_class::get_child_position: child not initialized"},
        // Nodes that are not children of this node are refused, not read.
        {"next of stray", [&](base_tree_ref& o) { return parent->get_next_child(stray, o); }, 'E',
         "base_tree_class::get_next_child: node is not a child of this node"},
        {"remove stray", [&](base_tree_ref&) { return parent->remove_child(stray); }, 'E',
         "base_tree_class::remove_child: node is not a child of this node"},
        {"insert before another's child", [&](base_tree_ref&) { return parent->insert_child(stray, held); },
         'E', "base_tree_class::insert_child: node is not a child of this node"},
        {"move stray", [&](base_tree_ref&) { return parent->move_append_child(stray, kids[1]); }, 'E',
         "base_tree_class::move_append_child: node is not a child of this node"},
        {"swap stray", [&](base_tree_ref&) { return parent->swap_two_children(kids[1], stray); }, 'E',
         "base_tree_class::swap_two_children: node is not a child of this node"},
    };
    for (auto& c : cases) {
        // A new capture for each case keeps a line logged by an earlier one from satisfying this
        // check.
        rq_log_capture cap;
        // Preset to a real node, so that a failing call which cleared or replaced the reference
        // would be noticed.
        base_tree_ref out(kids[1]);
        EXPECT_EQ(c.call(out), -1) << c.what;
        EXPECT_EQ(out.get(), kids[1].get()) << c.what;
        EXPECT_TRUE(rq_logged(cap, c.level, c.text)) << c.what << "\n" << cap.text();
    }
    // All cases share one parent, so this shows that none of the refused calls changed its list.
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2}));
}

TEST_F(tree_test, a_destroyed_parent_clears_surviving_children) {
    int alive = 0;
    base_tree_ref kept(new counted_node(&alive));
    {
        base_tree_ref p(new base_tree_class);
        ASSERT_EQ(p->add_child_to_tail(kept), 0);
        // The temporary reference ends with this statement, which leaves the list as the only
        // owner of the second node; the first is also held by kept.
        ASSERT_EQ(p->add_child_to_tail(base_tree_ref(new counted_node(&alive))), 0);
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(kept->parent(), p.get());
    }
    // The list's only child went with it; the kept one lives, orphaned.
    EXPECT_EQ(alive, 1);
    // The parent clears this link as it is destroyed; otherwise the kept child would point to
    // freed memory.
    EXPECT_EQ(kept->parent(), nullptr);
    base_tree_ref out;
    EXPECT_EQ(kept->get_parent(out), -1);
    // Emptying a list releases children without touching their links.
    fill(2);
    ASSERT_EQ(parent->remove_all_children(), 0);
    EXPECT_EQ(parent->get_number_of_children(), 0);
    EXPECT_EQ(kids[1]->parent(), parent.get());
    EXPECT_EQ(kids[1]->position(), 1);
}

// A removed child names its former parent only while that parent lives: an
// image taken out of its series, the series out of its study and dropped.
TEST_F(tree_test, a_removed_child_forgets_a_parent_that_went) {
    // Only the series is counted, so 0 below means that the series itself was destroyed.
    int alive = 0;
    base_tree_ref image(new base_tree_class);
    {
        base_tree_ref series(new counted_node(&alive));
        ASSERT_EQ(series->add_child_to_tail(image), 0);
        ASSERT_EQ(parent->add_child_to_tail(series), 0);
        // The image is now out of the series' child list, yet still names the series, so the
        // series has to reach it by some way other than that list when it goes.
        ASSERT_EQ(series->remove_child(image), 0);
        // Kept while the series lives, as the tree's readers expect.
        EXPECT_EQ(image->parent(), series.get());
        // This drops the tree's reference; the local one ends with the block and takes the series
        // with it. The image still naming the series does not keep it alive.
        ASSERT_EQ(parent->remove_child(series), 0);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(image->parent(), nullptr);
    base_tree_ref out;
    EXPECT_EQ(image->get_parent(out), -1);
    // A new parent takes over; emptied lists behave alike.
    fill(1);
    ASSERT_EQ(parent->add_child_to_tail(image), 0);
    EXPECT_EQ(image->parent(), parent.get());
    {
        base_tree_ref other(new base_tree_class);
        ASSERT_EQ(parent->remove_child(image), 0);
        // The add moves the image's link from parent to other. Emptying other leaves that link in
        // place, and the end of the block then clears it to null, not back to parent.
        ASSERT_EQ(other->add_child_to_tail(image), 0);
        ASSERT_EQ(other->remove_all_children(), 0);
        EXPECT_EQ(image->parent(), other.get());
    }
    EXPECT_EQ(image->parent(), nullptr);
}

}  // namespace
