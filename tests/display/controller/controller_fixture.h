// What the controller's tests share: the seeded archive's dictionary, study
// model nodes made from attributes, a one-screen display with the program's
// router, and a receiver that records the controller's messages.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "display/views/view_controllers.h"
#include "tests/archive/archive_fixture.h"
#include "tests/shell/seam/seam_fixture.h"

namespace controller_test {
namespace wk = qdz_well_known;

// Puts one screen, a message router and a recorder in place before a test body runs, and takes the
// recorder and router down again afterwards. Messages the recorder receives have their words
// copied into a vector that a test can compare. The static makers build tree nodes from attribute
// rows alone, without a query to the archive.
inline port::test::display_options one_screen() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = true;
    o.stall_after = std::chrono::milliseconds(2000);
    return o;
}

class controller_db_test : public rq_archive_db_test {
protected:
    controller_db_test() : display_(one_screen()) {}
    void SetUp() override {
        rq_archive_db_test::SetUp();
        // A skip or fatal failure in the base set-up only returns from that call, so it is checked
        // here before more is built on it.
        if (IsSkipped() || HasFatalFailure()) return;
        create_message_router();
        messages_.reset(new seam_test::recorder("views", &log_, {operating_mode_changed_message,
                                                                 study_view_rebuilt_message, global_scope_changed_message}));
        ASSERT_TRUE(messages_->make());
        ASSERT_EQ(messages_->register_with_router(), 0);
        // A message may come with a null word pointer; it still adds one entry to words_, an empty
        // one.
        messages_->on_message = [this](uint32_t, shell_word* words, int count) {
            words_.emplace_back(words, words + (words ? count : 0));
        };
    }
    void TearDown() override {
        // The recorder goes first, while the router it registered with still exists.
        messages_.reset();
        release_message_router();
        // Assigning a fresh value drops services a test has put in, which would otherwise reach
        // the next test.
        get_view_services() = view_services();
        rq_archive_db_test::TearDown();
    }

    static image_tree_ref image(long object_ref) {
        qdz_object_class row;
        row.set_attribute(wk::object.object_ref, object_ref);
        return image_tree_ref(new image_tree_class(row));
    }
    static series_tree_ref series(long series_ref, const char* modality = "CT", int images = 2) {
        qdz_object_class row;
        row.set_attribute(wk::series.series_ref, series_ref);
        row.set_attribute(wk::series.modality, modality);
        series_tree_ref s(new series_tree_class(row));
        // Image refs derive from the series ref: series 420 with two images gets 42000 and 42001.
        // From a hundred images on they would run into those of series 421.
        for (int i = 0; i < images; ++i) s->add_child_to_tail(image(series_ref * 100 + i));
        return s;
    }
    static study_tree_ref study(long study_ref, const std::string& uid, const char* body_part = "CHEST") {
        qdz_object_class row;
        row.set_attribute(wk::study.study_ref, study_ref);
        row.set_attribute(wk::study.study_uid, uid.c_str());
        row.set_attribute(wk::study.body_part, body_part);
        return study_tree_ref(new study_tree_class(row));
    }

    port::test::display display_;
    // Declared before messages_, which is given its address, so it is destroyed after the
    // recorder.
    std::vector<std::string> log_;
    std::vector<std::vector<shell_word>> words_;
    std::unique_ptr<seam_test::recorder> messages_;
};

}  // namespace controller_test
