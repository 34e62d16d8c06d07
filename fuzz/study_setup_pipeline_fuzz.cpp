// Any bytes as a small study (maker, model, regroup list, series with
// modalities, numbers and times, images with numbers, echoes, frames, types,
// hidden marks, positions) through every set-up step in the completion's
// order and the station's sort: each image must end in exactly one place of
// one series, and the regrouping and the sort must keep exactly the images
// they were given.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz/study_fuzz_dictionary.h"
#include "tests/study/setup_pipeline.h"

namespace {

// Turns the input into a study tree by drawing each property from short tables, then runs the
// set-up pipeline on it and compares the image nodes held before and after. The dictionary is
// loaded first, with the further attributes this study sets, because the rows are filled through
// it. One reader is shared by all the draws, so the order of the calls decides which byte means
// what. A broken rule ends in abort, which the fuzzer reports as a crash.
bool load_dictionary() {
    // Attributes that the study, series and image rows below set but the shared table lacks. An
    // attribute newly set by this target needs a row in one of the two lists.
    const qdz_dictionary_row extra[] = {
        rq_fuzz_dictionary_row("series", "manufacturer", "STRING", 64, 0x00080070, "lo", ""),
        rq_fuzz_dictionary_row("series", "manufacturer_model_name", "STRING", 64, 0x00081090, "lo", ""),
        rq_fuzz_dictionary_row("series", "series_time", "STRING", 16, 0x00080031, "tm", ""),
        rq_fuzz_dictionary_row("object_detail", "echo_numbers", "STRING", 64, 0x00180086, "is", ""),
        rq_fuzz_dictionary_row("object_detail", "echo_time", "STRING", 16, 0x00180081, "ds", ""),
        rq_fuzz_dictionary_row("study", "station_name", "STRING", 16, 0x00081010, "sh", ""),
    };
    return rq_fuzz_load_image_dictionary(extra, sizeof extra / sizeof extra[0]);
}

// The input read one choice at a time; zeros once it runs out.
class choices {
public:
    choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Uses one byte per choice and reduces it modulo count, so 200 with a count of 6 gives 2. The
    // count must not be 0. Past the end it returns 0 without moving on, which makes pick give a
    // table's first entry.
    unsigned next(unsigned count) { return at_ < size_ ? data_[at_++] % count : 0; }
    bool more() const { return at_ < size_; }

private:
    // Borrowed from the caller, not copied, so the input must outlive the reader.
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The array's size is deduced, so the index stays within the table when entries are added or
// removed. A byte of 7 on the six makers gives index 1, "ELSCINT".
template <size_t N>
const char* pick(choices& in, const char* const (&texts)[N]) {
    return texts[in.next(N)];
}

const char* const k_makers[] = {"ACME", "ELSCINT", "Picker International, Inc.", "GE MEDICAL", "Philips", "TOSHIBA"};
const char* const k_models[] = {"PQ5000", "pq2000", "2400", "9800", "MxTwin", "X"};
const char* const k_modalities[] = {"CT", "MR", "CR", "US", "XA", "DF"};
const char* const k_study_uids[] = {"1.2.124.5", "1.2.3"};
// Repeated entries weight the draw: three of the five remainders give an empty description.
const char* const k_descriptions[] = {"", "", "", "Summary Series", "Ultrasound Diagram Series"};
const char* const k_series_numbers[] = {"1", "2", "3", "", "x"};
const char* const k_times[] = {"", "100", "090", "100", "1x"};
// Holds texts that are close but not equal, such as "1", " 1" and "1A", and an empty one, to
// exercise the comparison of image numbers.
const char* const k_image_numbers[] = {"1", "2", "3", "12", "12A", "1A", "", " 1"};
const char* const k_echoes[] = {"1", "2", "1 ", "a", "A", ""};
const char* const k_frames[] = {"", "1", "2", "3", "x"};
const char* const k_types[] = {"ORIGINAL\\PRIMARY\\AXIAL", "ORIGINAL\\PRIMARY\\LOCALIZER", "DERIVED\\SECONDARY\\X\\L",
                               "ORIGINAL\\PRIMARY\\PILOT"};
// Row and column direction cosines as DICOM writes them: an axial, a sagittal and a coronal plane,
// then none.
const char* const k_orientations[] = {"1\\0\\0\\0\\1\\0", "0\\1\\0\\0\\0\\-1", "1\\0\\0\\0\\0\\-1", ""};
// Along the axial normal (0, 0, 1) the first three lie at 0, 5 and 10. The fourth also falls at 5
// but is shifted within the plane.
const char* const k_positions[] = {"0\\0\\0", "0\\0\\5", "0\\0\\10", "5\\5\\5", ""};
const char* const k_frames_of_reference[] = {"1.9.1", "1.9.2", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool loaded = load_dictionary();
    (void)quiet;
    // Without the dictionary no input would test anything, so a failed load stops the run instead
    // of passing quietly.
    if (!loaded) std::abort();
    namespace wk = qdz_well_known;
    // The first five bytes choose maker, model, regroup mask, study UID and series count. A draw
    // added in between shifts the meaning of every later byte, and with it of saved inputs.
    choices in(data, size);

    const char* maker = pick(in, k_makers);
    const char* model = pick(in, k_models);
    norva_list_class regroup;
    // One bit per entry of k_modalities: a mask of 5 sets bits 0 and 2 and lists CT and CR. 64 and
    // the loop's 6 must follow the table's size.
    const unsigned mask = in.next(64);
    for (unsigned m = 0; m < 6; ++m)
        if (mask & (1u << m)) norva_ref_list_push_back(regroup, new norva_string_class(k_modalities[m]));

    qdz_object_class study_row;
    study_row.set_attribute(wk::study.study_ref, 1L);
    study_row.set_attribute(wk::study.study_uid, pick(in, k_study_uids));
    // Differs only in case from the "f1" that the sort rule is added under.
    study_row.set_attribute_by_name("study", "station_name", "F1");
    study_tree_ref study(new study_tree_class(study_row));
    long object_ref = 100;
    const unsigned series_count = 1 + in.next(6);
    // Stops making series once the input is used up, so a short input gives fewer than
    // series_count, and one of five bytes or fewer gives an empty study.
    for (unsigned s = 0; s < series_count && in.more(); ++s) {
        qdz_object_class row;
        row.set_attribute(wk::series.series_ref, static_cast<long>(10 + s));
        row.set_attribute(wk::series.series_uid, ("1.8." + std::to_string(s)).c_str());
        row.set_attribute(wk::series.modality, pick(in, k_modalities));
        row.set_attribute(wk::series.series_number, pick(in, k_series_numbers));
        row.set_attribute(wk::series.series_description, pick(in, k_descriptions));
        row.set_attribute(wk::series.series_time, pick(in, k_times));
        // Maker and model were drawn once, so all series of the study share them.
        row.set_attribute(wk::series.manufacturer, maker);
        row.set_attribute(wk::series.manufacturer_model_name, model);
        series_tree_ref series(new series_tree_class(row));
        study->add_series_to_tail(series);
        const unsigned images = in.next(6);
        for (unsigned i = 0; i < images; ++i) {
            qdz_object_class image_row;
            // Counts on across series, starting at 101, so each image's reference and the UID
            // built from it are unique in the study.
            image_row.set_attribute(wk::object.object_ref, ++object_ref);
            image_row.set_attribute(wk::object.sop_instance_uid, ("1.7." + std::to_string(object_ref)).c_str());
            image_row.set_attribute(wk::object.image_number, pick(in, k_image_numbers));
            image_row.set_attribute(wk::object.number_of_frames, pick(in, k_frames));
            // One remainder in four hides the image. An exhausted input draws 0, so images made
            // after its end are hidden too.
            image_row.set_attribute_by_name("object", "is_hidden", in.next(4) == 0 ? "T" : "F");
            image_row.set_attribute(wk::object_detail.image_type, pick(in, k_types));
            image_row.set_attribute(wk::object_detail.echo_numbers, pick(in, k_echoes));
            image_row.set_attribute(wk::object_detail.echo_time, in.next(2) ? "20" : "80");
            image_row.set_attribute(wk::object_detail.acquisition_time, pick(in, k_times));
            image_row.set_attribute(wk::object_detail.frame_of_reference_uid, pick(in, k_frames_of_reference));
            image_row.set_attribute(wk::object_detail.image_orientation_patient, pick(in, k_orientations));
            image_row.set_attribute(wk::object_detail.image_position_patient, pick(in, k_positions));
            image_row.set_attribute(wk::object_detail.pixel_spacing, "1\\1");
            image_row.set_attribute(wk::object_detail.rows, 8L);
            image_row.set_attribute(wk::object_detail.columns, 8L);
            image_tree_ref image(new image_tree_class(image_row));
            image->initialize_rest_of_image_variables("", "", "");
            series->add_image(image, 0);
        }
    }

    study_sorting_class sorting;
    sorting.add_sort_rule(study_sorting_class::parse_sort_rule(
        "f1", "<sorting series_order_primary_attribute='series_number' series_order_primary_direction='DESCENDING' "
              "series_order_primary_sort_string_as_number='T' image_order_primary_attribute='image_number'/>"));
    // Node addresses, compared below as multisets: order does not matter, but an image held twice
    // differs from one held once.
    std::vector<image_tree_class*> before, after;
    // Fills before along the way. The status is not tested, since the checks below apply whether
    // or not the steps succeeded.
    const int status = study_pipeline::run_setup_pipeline(study, nullptr, regroup, &sorting, &before);
    norva_ref_list_clear<norva_string_class>(regroup);
    // Also fills after, so it has to run before the comparison. A result that is not empty aborts.
    if (!study_pipeline::held_images(*study, after).empty()) std::abort();
    // A failed regrouping may stop half-way, but loses and repeats nothing.
    if (std::multiset<image_tree_class*>(before.begin(), before.end()) !=
        std::multiset<image_tree_class*>(after.begin(), after.end()))
        std::abort();
    (void)status;
    return 0;
}
