// The presentation set-up of 1,000 images of one displayable set (each a
// first display: a copy of the set's template, the window reconciled, the
// initial copy kept) beside copying the record 1,000 times; and the scale of
// an image whose answer is its own pixel spacing (the station calibrations
// of the user already cached) beside reading the plane's spacing.
#include <benchmark/benchmark.h>

#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "tests/support/bench_database.h"
#include "study/calibrate_image_scale.h"
#include "study/patient_tree.h"
#include "study/query_image_parameters.h"
#include "study/study_tree.h"

namespace {

namespace wk = qdz_well_known;
const int IMAGES = 1000;

// Holds the database, a one-image tree and the template that the benchmarks share. When the
// database or its attribute list fails, ok stays false and the tree is not built, so each
// benchmark tests ok before it touches a member.
struct set_fixture {
    bench_database_class d{"presentation_setup", NORVA_LOG_ERROR};
    bool ok = false;
    norva_ref_ptr<patient_tree_class> patient;
    norva_ref_ptr<study_tree_class> study;
    norva_ref_ptr<series_tree_class> series;
    norva_ref_ptr<image_tree_class> prototype;
    norva_ref_ptr<presentation_lut_class> templ;

    set_fixture() {
        // The attribute list is set up from the database before the rows below are filled.
        if (!d.ok || qdz_initialize_attribute_list(&d.db) != 0) return;
        qdz_object_class study_row, series_row, image_row;
        study_row.set_attribute(wk::study.study_ref, 1L);
        series_row.set_attribute(wk::series.modality, "CT");
        image_row.set_attribute(wk::object.image_number, "1");
        // Backslashes part the values of a DICOM text. With 512 rows and 512 columns this plane
        // measures 512 x 0.5 = 256 mm down and 512 x 0.7 = 358.4 mm across, so swapped spacings
        // would show.
        image_row.set_attribute(wk::object_detail.pixel_spacing, "0.5\\0.7");
        image_row.set_attribute(wk::object_detail.image_position_patient, "0\\0\\0");
        image_row.set_attribute(wk::object_detail.image_orientation_patient, "1\\0\\0\\0\\1\\0");
        image_row.set_attribute(wk::object_detail.rows, 512L);
        image_row.set_attribute(wk::object_detail.columns, 512L);
        patient = new patient_tree_class;
        study = new study_tree_class(study_row);
        series = new series_tree_class(series_row);
        prototype = new image_tree_class(image_row);
        patient->add_study_to_tail(study);
        study->add_series_to_tail(series);
        series->add_image_to_tail(prototype);
        // The set's template as a header's set-up leaves it: stages and
        // display responses shared by every copy.
        templ = new presentation_lut_class(12);
        templ->rescale_intercept = -1024;
        templ->window_width = 400;
        templ->window_center = 40;
        for (int i = 0; i < 4; ++i)
            templ->set_display_response(i, new display_response_lut_class(DISPLAY_RESPONSE_BARTEN, 8, 2.1, 1.5, 150.0,
                                                                           0.0, 2.3));
        templ->set_presentation_lut(new dicom_presentation_lut_class(255.0, 255.0));
        prototype->get_shared_info()->presentation_template = templ;
        // Set last, so true means that the whole tree and the template are in place.
        ok = true;
    }
};

// Built by whichever benchmark calls it first, outside the timed loop, and kept until the program
// ends. What one benchmark leaves in the series is there for the next.
set_fixture& fixture() {
    static set_fixture f;
    return f;
}

// Only setup_presentation is timed. Each iteration needs new images, since a second call on the
// same image would no longer be a first display.
void BM_SetupPresentationOfASet(benchmark::State& state) {
    set_fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("no database");
    std::vector<image_tree_ref> images;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this the series would grow by 1,000 images an iteration. Dropping the old images
        // while the clock is paused keeps their release out of the figure. The prototype may leave
        // the series here too, but the fixture's own reference keeps it.
        f.series->remove_all_children();
        images.clear();
        for (int i = 0; i < IMAGES; ++i) {
            images.push_back(new image_tree_class(*f.prototype, 0));
            f.series->add_image_to_tail(images.back());
        }
        state.ResumeTiming();
        for (const image_tree_ref& image : images)
            if (image->setup_presentation() != 0) return state.SkipWithError("set-up failed");
    }
    // One iteration counts as 1,000 items, so the reported rate is in images, not in sets.
    state.SetItemsProcessed(state.iterations() * IMAGES);
}
BENCHMARK(BM_SetupPresentationOfASet)->Unit(benchmark::kMicrosecond);

// The reference: the record copied for each image, kept as the image keeps it.
void BM_CopyRecordOfASet(benchmark::State& state) {
    set_fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("no database");
    // One slot for each image keeps all 1,000 copies alive at once.
    std::vector<norva_ref_ptr<presentation_lut_class>> records(IMAGES);
    for (auto _ : state) {
        // From the second iteration on, the assignment also releases the copy made the time
        // before, so the figure holds a record's release as well as its copy.
        for (norva_ref_ptr<presentation_lut_class>& r : records) r = new presentation_lut_class(*f.templ);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * IMAGES);
}
BENCHMARK(BM_CopyRecordOfASet)->Unit(benchmark::kMicrosecond);

void BM_CalibrationFromTheModality(benchmark::State& state) {
    set_fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("no database");
    // The set-up benchmark takes the prototype out and leaves its own copies in the series, so the
    // series is put back to the prototype alone, whatever ran before.
    f.series->remove_all_children();
    f.series->add_image_to_tail(f.prototype);
    norva_ref_ptr<calibrate_image_scale_class> store(new calibrate_image_scale_class(&f.d.db));
    // Read before the loop, so the timed calls do not include this read.
    store->read_user_calibration_from_database("bench");
    double x = 0, y = 0;
    int32_t units = 0, precision = 0, source = 0;
    for (auto _ : state) {
        store->get_calibration(x, y, units, precision, source, *f.prototype, "bench");
        benchmark::DoNotOptimize(x);
    }
    // The check looks at the last call's source. Every call asks about the same image with the
    // same user, and an answer from elsewhere would time another path.
    if (source != CALIBRATION_SOURCE_MODALITY) state.SkipWithError("not the modality's answer");
}
BENCHMARK(BM_CalibrationFromTheModality);

// The reference: the image's plane and its spacing.
void BM_PlaneSpacing(benchmark::State& state) {
    set_fixture& f = fixture();
    if (!f.ok) return state.SkipWithError("no database");
    double x = 0, y = 0;
    for (auto _ : state) {
        // Declared inside the loop, so every pass starts from a null plane and the release of the
        // reference is timed too.
        norva_ref_ptr<image_plane_class> plane;
        f.prototype->get_image_plane_class(plane);
        if (plane) plane->get_pixel_spacings(x, y);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_PlaneSpacing);

}  // namespace
