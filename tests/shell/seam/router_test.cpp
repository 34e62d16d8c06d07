// The router delivers in registration order until a receiver consumes, keeps
// each send's consumed marker to itself, and survives receivers coming and
// going while it delivers.
#include <memory>

#include "tests/shell/seam/seam_fixture.h"

namespace seam_test {
namespace {

using log_list = std::vector<std::string>;

// Gives a test the fixture's fresh router and recorders that write into one shared log, so
// comparing the log checks who was reached and in what order. TearDown releases the router before
// the recorders are destroyed with the fixture's members.
class router_test : public seam_fixture {
protected:
    // The window is made before registering because the router refuses a dialog without one. The
    // returned reference stays good as receivers_ grows, since the vector moves the pointers and
    // not the recorders.
    recorder& add(const char* name, std::vector<uint32_t> consumes = {}) {
        receivers_.emplace_back(new recorder(name, &log_, handled_, consumes));
        recorder& r = *receivers_.back();
        EXPECT_TRUE(r.make());
        EXPECT_EQ(r.register_with_router(), 0);
        return r;
    }
    // Looked up on every call and dereferenced unchecked, so it must not be used between
    // release_message_router and create_message_router.
    message_router_class& router() { return *get_message_router(); }

    // A recorder logs just the messages it was given a handler for; one missing from this list
    // would leave no line even if delivered.
    const std::vector<uint32_t> handled_ = {image_left_up_message, operating_mode_changed_message,
                                            selected_study_changed_message, close_modal_dialogs_message,
                                            image_drop_message};
    log_list log_;
    // Declared after log_, so the recorders go first and never hold a pointer to a dead log.
    std::vector<std::unique_ptr<recorder>> receivers_;
};

TEST_F(router_test, delivers_in_registration_order_until_consumed_except_to_all_receivers) {
    add("a");
    // b stands between a and c, so a delivery that stops at the consumer shows as a missing c
    // line. Of the three messages b consumes, only 1124 stops there; sent 1139 and broadcast 1176
    // still reach c, yet return 1.
    add("b", {image_left_up_message, operating_mode_changed_message, selected_study_changed_message});
    add("c");
    struct row {
        const char* how;
        uint32_t message;
        int result;
        log_list reached;
    } rows[] = {
        {"send", image_left_up_message, 1, {"a:1124", "b:1124"}},
        {"send", operating_mode_changed_message, 1, {"a:1139", "b:1139", "c:1139"}},
        {"broadcast", selected_study_changed_message, 1, {"a:1176", "b:1176", "c:1176"}},
        {"send", close_modal_dialogs_message, 0, {"a:1251", "b:1251", "c:1251"}},
    };
    for (const row& r : rows) {
        log_.clear();
        shell_word words[4] = {1, 2, 3, 4};
        const int result = std::string(r.how) == "send" ? router().send_message(r.message, words, 4)
                                                        : router().broadcast_message(r.message, 0, 0);
        EXPECT_EQ(result, r.result) << r.message;
        EXPECT_EQ(log_, r.reached) << r.message;
    }
}

TEST_F(router_test, post_reaches_every_receiver_once_the_loop_runs) {
    add("a", {close_modal_dialogs_message});
    add("b");
    close_all_modal_dialogs();
    // Nothing may arrive before the loop runs: the post is queued, not delivered inside the call.
    EXPECT_TRUE(log_.empty());
    display_.run_until([&] { return log_.size() == 2; }, std::chrono::milliseconds(500));
    EXPECT_EQ(log_, (log_list{"a:1251", "b:1251"}));
}

TEST_F(router_test, receivers_leaving_and_joining_mid_send) {
    recorder& a = add("a");
    recorder& b = add("b");
    add("c");
    std::unique_ptr<recorder> d(new recorder("d", &log_, handled_));
    ASSERT_TRUE(d->make());
    // The recorder logs before it calls on_message, so a's line is there although a leaves during
    // its own delivery.
    a.on_message = [&](uint32_t, shell_word*, int) {
        // Leaves, takes c out and brings d in while the send runs.
        a.unregister_from_router();
        router().unregister_dialog(receivers_[2].get());
        d->register_with_router();
    };
    router().send_message(image_left_up_message, nullptr, 0);
    // b keeps its turn after a leaves, c is skipped because it left before its turn, and d waits
    // for the next send.
    EXPECT_EQ(log_, (log_list{"a:1124", "b:1124"}));
    log_.clear();
    a.on_message = nullptr;
    router().send_message(image_left_up_message, nullptr, 0);
    EXPECT_EQ(log_, (log_list{"b:1124", "d:1124"}));
    (void)b;
}

TEST_F(router_test, a_nested_send_or_a_stale_marker_never_stops_another_send) {
    recorder& a = add("a");
    add("b", {image_left_up_message});
    add("c");
    a.on_message = [&](uint32_t m, shell_word*, int) {
        // The test on m keeps a from nesting again when the inner 1124 reaches it.
        if (m == selected_study_changed_message) router().send_message(image_left_up_message, nullptr, 0);
    };
    // Set outside any send, this marker must neither stop the next send of the same message nor
    // make it return 1.
    router().set_message_consumed(selected_study_changed_message);
    EXPECT_EQ(router().send_message(selected_study_changed_message, nullptr, 0), 0);
    // b consumes the inner 1124, so c never logs it; the outer 1176 then carries on to b and c.
    EXPECT_EQ(log_, (log_list{"a:1176", "a:1124", "b:1124", "b:1176", "c:1176"}));
    // The marker set before the send is back once both sends have ended.
    EXPECT_EQ(router().message_consumed(), static_cast<uint32_t>(selected_study_changed_message));
}

TEST_F(router_test, refusals_are_logged_and_change_nothing) {
    rq_log_capture cap;
    recorder& a = add("a");
    // make() is never called on this one, so it has no window.
    recorder unmade("unmade", &log_, handled_);
    EXPECT_EQ(router().register_dialog(nullptr), ROUTER_REFUSED);
    EXPECT_EQ(router().register_dialog(&unmade), ROUTER_REFUSED);
    EXPECT_EQ(router().register_dialog(&a), ROUTER_REFUSED);
    EXPECT_EQ(router().unregister_dialog(&unmade), ROUTER_REFUSED);
    EXPECT_EQ(router().receiver_count(), 1);
    EXPECT_EQ(router().send_message(1125, nullptr, 0), ROUTER_UNKNOWN_MESSAGE);
    EXPECT_EQ(router().post_message(999, 0, 0), ROUTER_UNKNOWN_MESSAGE);
    EXPECT_TRUE(rq_logged(cap, 'E', "message_router_class::register: null dialog"));
    EXPECT_TRUE(rq_logged(cap, 'E', "dialog unmade has no window, not registered"));
    EXPECT_TRUE(rq_logged(cap, 'E', "dialog a is already registered"));
    EXPECT_TRUE(rq_logged(cap, 'E', "message_router_class::send_message: unknown message 1125"));
    EXPECT_TRUE(log_.empty());
}

TEST_F(router_test, a_destroyed_dialog_leaves_and_pointer_words_arrive_intact) {
    recorder& a = add("a");
    recorder& b = add("b");
    std::string dropped = "dropped text";
    std::string seen;
    b.on_message = [&](uint32_t m, shell_word* words, int count) {
        if (m == image_drop_message && count == 4) seen = *reinterpret_cast<std::string*>(words[3]);
    };
    a.DestroyWindow();
    EXPECT_FALSE(router().is_registered(&a));
    // The pointer travels as a plain integer word; dropped outlives the call and the handler
    // copies the text while the send runs.
    shell_word words[4] = {10, 20, 7, reinterpret_cast<shell_word>(&dropped)};
    router().send_message(image_drop_message, words, 4);
    EXPECT_EQ(seen, dropped);
    EXPECT_EQ(log_, (log_list{"b:1148"}));
}

TEST_F(router_test, the_last_reference_frees_the_router_and_leaves_the_dialogs) {
    recorder& a = add("a");
    // A second reference keeps the router alive past the program's own release, so its receiver
    // count can still be read through held.
    norva_ref_ptr<message_router_class> held(get_message_router());
    release_message_router();
    EXPECT_EQ(get_message_router(), nullptr);
    EXPECT_EQ(held->receiver_count(), 1);
    held.release();
    EXPECT_TRUE(IsWindow(a.m_hWnd));
    // Puts a router back for TearDown to release.
    create_message_router();
}

}  // namespace
}  // namespace seam_test
