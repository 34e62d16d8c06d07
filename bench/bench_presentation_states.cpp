// A presentation state of 200 graphic objects (dcmpsmk's state of a small
// CT, the objects added by dcmodify) read and kept by the factory, beside
// the toolkit's read of the same file alone and beside that read with every
// value the load reads; and an object document of 200 captions read into an
// image and saved back, beside the XML parse and write alone.
#include <benchmark/benchmark.h>

#include <string>

#include "dicom/data/dicom_tags.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "markup/captions/caption_rectangle.h"
#include "markup/captions/caption_text.h"
#include "markup/captions/gspss_factory.h"
#include "study/series_tree.h"
#include "study/tree_document_handler.h"
#include "tests/support/log_capture.h"

namespace {

// Used twice: for the graphic objects in the state and for the captions in the document.
const int k_objects = 200;

// The state's file, made once; empty when dcmtk failed.
const std::string& state_file() {
    // Declared before path, so the folder exists when the lambda writes into it. Being static, it
    // lasts as long as the file is needed.
    static rq_temp_dir dir;
    static const std::string path = [] {
        const std::string dump = dir.file("ct.dump"), image = dir.file("ct.dcm"), state = dir.file("ps.dcm");
        // A small CT that needs no sample file: 2 x 2 pixels of 16 bits, hence the four words of
        // pixel data, with one window of centre 40 and width 400.
        if (!rq_write_file(dump, "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =CTImageStorage\n"
                                 "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.85.9\n(0008,0060) CS [CT]\n"
                                 "(0010,0010) PN [P^Q]\n(0020,000d) UI 1.2.826.0.1.3680043.2.1143.85\n"
                                 "(0020,000e) UI 1.2.826.0.1.3680043.2.1143.85.2\n"
                                 "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n"
                                 "(0028,0011) US 2\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
                                 "(0028,0103) US 0\n(0028,1050) DS [40]\n(0028,1051) DS [400]\n"
                                 "(7fe0,0010) OW 0\\1\\2\\3\n"))
            return std::string();
        // The second command reads what the first one wrote, and || keeps it from running when the
        // first fails. Either failure gives the empty path that the benchmarks test for.
        if (rq_run("dump2dcm '" + dump + "' '" + image + "' >/dev/null 2>&1") != 0 ||
            rq_run("dcmpsmk +Vw '" + image + "' '" + state + "' >/dev/null 2>&1") != 0)
            return std::string();
        // Names the layer of annotation item 0, the item that receives all the graphic objects
        // below. The single quotes keep the shell from reading the brackets, parentheses and
        // backslashes.
        std::string options = "-i '(0070,0001)[0].(0070,0002)=L'";
        const char* const types[] = {"POLYLINE", "POINT", "CIRCLE", "INTERPOLATED"};
        // The four types take turns, 50 objects of each. Object 57 is a POINT, as 57 % 4 = 1, with
        // x = 57 % 50 = 7 and y = 57 / 50 + 1 = 2, so its data is 7\2.
        for (int i = 0; i < k_objects; ++i) {
            const std::string o = "(0070,0001)[0].(0070,0009)[" + std::to_string(i) + "].";
            const std::string type = types[i % 4];
            const std::string x = std::to_string(i % 50), y = std::to_string(i / 50 + 1);
            // A circle is given by its centre and a point on its edge: object 2 gets 2\1\2.5\1, a
            // radius of 0.5. Polylines and interpolated curves get eight values, their own first
            // point and three fixed ones.
            const std::string data = type == "POINT" ? x + "\\" + y
                                     : type == "CIRCLE" ? x + "\\" + y + "\\" + x + ".5\\" + y
                                                        : x + "\\" + y + "\\10\\20\\30\\5\\40\\40";
            // Must agree with the data above, two values to a point: 2 values make 1 point, 4 make
            // 2 and 8 make 4. A change to the data needs a change here.
            const std::string count = type == "POINT" ? "1" : type == "CIRCLE" ? "2" : "4";
            options += " -i '" + o + "(0070,0005)=PIXEL' -i '" + o + "(0070,0020)=2' -i '" + o + "(0070,0021)=" +
                       count + "' -i '" + o + "(0070,0022)=" + data + "' -i '" + o + "(0070,0023)=" + type + "'";
        }
        // One command carries all 1 + 200 x 5 = 1001 insertions, so the file is not rewritten for
        // each object. It is changed in place, and -nb leaves no backup beside it.
        if (rq_run("dcmodify -nb " + options + " '" + state + "' >/dev/null 2>&1") != 0) return std::string();
        return state;
    }();
    return path;
}

// The lower baseline. The path is fetched before the loop, so the dcmtk commands that make the
// file are not timed.
void state_read_alone(benchmark::State& state) {
    const std::string& path = state_file();
    if (path.empty()) return state.SkipWithError("dcmtk could not make the state");
    for (auto _ : state) {
        // A new object for each pass, so every read starts from nothing and the release of the
        // data is part of the time.
        dtk_ddo_class ddo;
        if (ddo.read(path.c_str()) != 0) return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(ddo.get_data_object());
    }
}
BENCHMARK(state_read_alone)->Unit(benchmark::kMicrosecond);

// Each item of the sequence under the tag, handed to take.
template <class F>
void for_each_item(dicom_base_data_class& data, const dicom_tag_class& tag, F take) {
    // The sequence and its items are read with the byte order and VR type of the data that holds
    // them.
    dicom_sq_class sequence(data.get_byte_order(), data.get_vr_type());
    // A sequence that cannot be had counts as one without items: take is not called and nothing is
    // reported.
    if (data.get_sq(tag, sequence) != 0) return;
    // One item object is filled again for each step, so take must not keep a reference to it after
    // it returns.
    dicom_sq_item_class item(data.get_byte_order(), data.get_vr_type());
    while (sequence.next_item(item)) take(item);
}

// The toolkit's read of the file and of every value the load reads from it,
// as the load reads them: the fair baseline, since the read alone leaves the
// values where they lie.
void state_read_and_values(benchmark::State& state) {
    // When the load starts or stops reading a value, this list has to follow, or the comparison
    // with state_load_and_add is no longer like with like.
    const std::string& path = state_file();
    if (path.empty()) return state.SkipWithError("dcmtk could not make the state");
    for (auto _ : state) {
        dtk_ddo_class ddo;
        if (ddo.read(path.c_str()) != 0) return state.SkipWithError("read failed");
        dicom_base_data_class& data = *ddo.get_data_object();
        // These four are overwritten by read after read. No value is kept, which leaves the cost
        // of storing them to the load's own figure.
        norva_string_class text;
        uint16_t number = 0;
        dicom_float_array_class floats;
        dicom_long_array_class longs;
        int64_t values = 0;
        // Adds 1 for a status of 0 and nothing otherwise, so a value that cannot be read does not
        // stop the pass. The total gives the reads a result that is used at the end.
        auto count = [&](int status) { values += status == 0; };
        // Shared by the series, window, displayed area and annotation items, as each of them can
        // name the images it applies to.
        auto image_refs = [&](dicom_base_data_class& item) {
            for_each_item(item, DICOM_tag_referenced_image_sequence, [&](dicom_base_data_class& image) {
                count(image.get_string(DICOM_tag_referenced_sop_instance_uid, text));
                count(image.get_string(DICOM_tag_referenced_frame_number, text));
            });
        };
        count(data.get_string(DICOM_tag_sop_instance_uid, text));
        count(data.get_upper_string(DICOM_tag_presentation_label, text));
        count(data.get_string(DICOM_tag_presentation_creation_date, text));
        count(data.get_string(DICOM_tag_presentation_creation_time, text));
        for_each_item(data, DICOM_tag_referenced_series_sequence, [&](dicom_base_data_class& series) {
            count(series.get_string(DICOM_tag_series_instance_uid, text));
            image_refs(series);
        });
        // For sequences that are looked up and stepped through without reading a value from their
        // items.
        auto no_items = [](dicom_base_data_class&) {};
        for_each_item(data, DICOM_tag_modality_lut_sequence, no_items);
        for_each_item(data, DICOM_tag_presentation_lut_sequence, no_items);
        for_each_item(data, DICOM_tag_mask_subtraction_sequence, no_items);
        count(data.get_string(DICOM_tag_rescale_slope, text));
        count(data.get_string(DICOM_tag_rescale_intercept, text));
        count(data.get_upper_string(DICOM_tag_presentation_lut_shape, text));
        for_each_item(data, DICOM_tag_softcopy_voi_lut_sequence, [&](dicom_base_data_class& voi) {
            count(voi.get_string(DICOM_tag_window_width, text));
            count(voi.get_string(DICOM_tag_window_center, text));
            image_refs(voi);
        });
        count(data.get_upper_string(DICOM_tag_shutter_shape, text));
        for_each_item(data, DICOM_tag_displayed_area_selection_sequence, [&](dicom_base_data_class& area) {
            count(area.get_long_array(DICOM_tag_displayed_area_top_left_hand_corner, longs));
            count(area.get_long_array(DICOM_tag_displayed_area_bottom_right_hand_corner, longs));
            count(area.get_upper_string(DICOM_tag_presentation_size_mode, text));
            count(area.get_string(DICOM_tag_presentation_pixel_aspect_ratio, text));
            count(area.get_string(DICOM_tag_presentation_pixel_spacing, text));
            image_refs(area);
        });
        // Most of the work lies here: 200 graphic objects with six reads each make 1,200 of them.
        // The text objects are looked for too, though the state's builder adds none.
        for_each_item(data, DICOM_tag_graphic_annotation_sequence, [&](dicom_base_data_class& annotation) {
            image_refs(annotation);
            for_each_item(annotation, DICOM_tag_text_object_sequence, [&](dicom_base_data_class& object) {
                count(object.get_string(DICOM_tag_unformatted_text_value, text));
            });
            for_each_item(annotation, DICOM_tag_graphic_object_sequence, [&](dicom_base_data_class& object) {
                count(object.get_upper_string(DICOM_tag_graphic_annotation_units, text));
                count(object.get_short(DICOM_tag_graphic_dimensions, number));
                count(object.get_short(DICOM_tag_number_of_graphic_points, number));
                count(object.get_float_array(DICOM_tag_graphic_data, floats));
                count(object.get_upper_string(DICOM_tag_graphic_type, text));
                // The builder inserts the other five values but not this one, so the read is a
                // lookup of a value it never set.
                count(object.get_upper_string(DICOM_tag_graphic_filled, text));
            });
        });
        count(data.get_upper_string(DICOM_tag_image_horizontal_flip, text));
        count(data.get_short(DICOM_tag_image_rotation, number));
        benchmark::DoNotOptimize(values);
    }
}
BENCHMARK(state_read_and_values)->Unit(benchmark::kMicrosecond);

// Compare with state_read_and_values: the difference is what building and keeping the state costs
// beyond reading its values.
void state_load_and_add(benchmark::State& state) {
    const std::string& path = state_file();
    if (path.empty()) return state.SkipWithError("dcmtk could not make the state");
    for (auto _ : state) {
        dtk_ddo_class ddo;
        // New for each pass, so states do not pile up from one iteration to the next. It is
        // declared after ddo and therefore destroyed before the data it was loaded from.
        gspss_factory_class factory;
        // The order matters: the data object is handed to the factory only after the read has
        // succeeded.
        if (ddo.read(path.c_str()) != 0 || factory.load_and_add(*ddo.get_data_object()) != 0)
            return state.SkipWithError("load failed");
        benchmark::DoNotOptimize(factory.get_states().data());
    }
}
BENCHMARK(state_load_and_add)->Unit(benchmark::kMicrosecond);

// A document whose image element holds 200 texts and rectangles.
const std::string& document_text() {
    // Made once, on the first call. An empty text stands for failure, and both document benchmarks
    // test for it before their loops.
    static const std::string text = [] {
        norva_ref_ptr<dare_object_document_class> document(new dare_object_document_class);
        qdz_markup_document_handler_class handler(document);
        dare_dom_element image, markup;
        caption_class list;
        // Odd numbers give texts and even ones rectangles, 100 of each. Number 3 is the text "Note
        // 3" at (3, 6), and number 4 is a rectangle from (4, 4) to (44, 34).
        for (int i = 0; i < k_objects; ++i) {
            if (i % 2) {
                caption_text_class* t = new caption_text_class;
                t->set_text_and_position(("Note " + std::to_string(i)).c_str(), i, 2.0f * i, 0, 0);
                list.add_a_caption(t, -1);
            } else {
                caption_rectangle_class* r = new caption_rectangle_class;
                r->set_points(i, i, i + 40.0f, i + 30.0f);
                list.add_a_caption(r, -1);
            }
        }
        norva_string_class out;
        // Each step needs the one before: the image element is added to the document, the markup
        // element is opened under it, the captions are written into that, and then the whole
        // document becomes text. The first failure ends the chain.
        if (handler.add_image_element(-1, image) != 0 || markup.initialize("markup", image) != 0 ||
            handler.write_captions_to_markup(list, markup) != 0 || document->write_to_text(out) != 0)
            return std::string();
        // Copied out, because the text in out ends with the lambda.
        return std::string(out.c_str());
    }();
    return text;
}

// The baseline for document_read_and_save_captions: the same text parsed and written, with no
// caption objects made.
void document_parse_and_write_alone(benchmark::State& state) {
    const std::string& text = document_text();
    if (text.empty()) return state.SkipWithError("no document");
    for (auto _ : state) {
        dare_object_document_class document;
        norva_string_class out;
        if (document.read_from_text(text.c_str()) != 0 || document.write_to_text(out) != 0)
            return state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(out.c_str());
    }
}
BENCHMARK(document_parse_and_write_alone)->Unit(benchmark::kMicrosecond);

// The full round trip: the text is parsed, its captions are loaded into an image and saved back,
// and the document is written as text again.
void document_read_and_save_captions(benchmark::State& state) {
    const std::string& text = document_text();
    if (text.empty()) return state.SkipWithError("no document");
    for (auto _ : state) {
        norva_ref_ptr<dare_object_document_class> document(new dare_object_document_class);
        norva_string_class out;
        if (document->read_from_text(text.c_str()) != 0) return state.SkipWithError("parse failed");
        qdz_object_class row;
        image_tree_ref image(new image_tree_class(row));
        // The image and the handler are given the same document, so the captions are saved into
        // the very document that is written out below.
        image->get_shared_info()->set_object_document(document);
        qdz_dicom_tree_document_handler_class handler(document);
        handler.load_image_from_document(*image, nullptr);
        // The list that came from the document is made the image's markup list before the save, so
        // all the captions take part in it.
        image->set_markup_list(image->get_stored_markup_list());
        if (handler.save_markup_to_document(*image) != 0 || document->write_to_text(out) != 0)
            return state.SkipWithError("save failed");
        benchmark::DoNotOptimize(out.c_str());
    }
}
BENCHMARK(document_read_and_save_captions)->Unit(benchmark::kMicrosecond);

}  // namespace
