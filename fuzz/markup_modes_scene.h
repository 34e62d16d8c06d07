// The annotation tools' modes over a headless station of one screen: one
// CT series of two images in two cells (each canvas holding a frame of its
// own size, so a canvas point is a stored pixel), the image controller
// finding them by uid, the message router, the markup engine, the magnify
// controller, every right for the user, and the tools' dialogs made from
// the program's templates with their keys in the controller-mode map. The modes' fuzz target and
// benchmark share it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "display/canvas/canvas_resources.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/controller/interface_controller.h"
#include "display/views/view_controllers.h"
#include "display/widgets/widget_screen.h"
#include "fuzz/fuzz_controller.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "port/ui/ui.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "tests/shell/seam/all_rights.h"
#include "tools/markup/display_markup.h"
#include "tools/markup_modes/markup_tool_modes.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/magnify_controller.h"

// Builds a working station around one window and takes it down again, so that mouse messages can
// reach the markup modes as they would in the program. The constructor goes from the process-wide
// services to the window, the controller, the image tree, the widget tree and lastly the tools'
// dialogs, each step using what the earlier ones made. Global pointers lead to the scene's
// controller and mode map, so only one scene may live at a time. Callers check made for 0 before
// using the modes, then send messages to the uids of cells.
struct markup_modes_scene {
    // The displayable images, the controller's current format, the layout and the study widget
    // lookup all use this one number; if one of them differed, the parts would no longer speak of
    // the same format.
    enum { format = 7 };

    // Cells of the given size (the frames follow them).
    explicit markup_modes_scene(int32_t width = 256, int32_t height = 256) : cell_width(width), cell_height(height) {
        namespace w = port::win;
        namespace wk = qdz_well_known;
        // Runs once per process, at the first scene, while the rest of the constructor runs for
        // each one. The destructor leaves these services in place, so markup state would carry
        // over to the next scene if it were not cleared there. The display variable is set before
        // the first window is created.
        static const bool ready = [] {
            rq_fuzz_load_image_dictionary();
            setenv("PORT_DISPLAY", "headless", 1);
            set_shared_canvas_resources(new canvas_resources_class);
            create_message_router();
            install_magnify_controller();
            install_display_markup();
            return true;
        }();
        (void)ready;
        w::WNDCLASS wc{};
        wc.lpfnWndProc = [](w::HWND h, w::UINT m, w::WPARAM p, w::LPARAM l) { return w::DefWindowProc(h, m, p, l); };
        wc.lpszClassName = "markup modes scene";
        // The class name belongs to the process, so it is registered at the first scene and used
        // again by later ones.
        static const bool registered = w::RegisterClass(&wc) != 0;
        (void)registered;
        // Two cells side by side: the default size gives a window of 512 by 256, and the screen
        // and the widget tree below are given the same area.
        parent = w::CreateWindowEx(0, wc.lpszClassName, "", w::WS_POPUP | w::WS_VISIBLE, 0, 0, 2 * cell_width,
                                   cell_height, w::HWND(), 0, w::HINSTANCE(), nullptr);
        controller.reset(new rq_fuzz_controller);
        // The global pointer only borrows the controller, which the scene owns; the destructor
        // clears it before freeing the controller.
        the_image_controller() = controller.get();
        controller->set_user_id("scene");
        get_display_station().set_screens({{0, 0, 2 * cell_width, cell_height}});
        qdz_object_class series_row, study_row;
        series_row.set_attribute(wk::series.series_ref, 1L);
        series_row.set_attribute(wk::series.modality, "CT");
        study_row.set_attribute(wk::study.study_ref, 1L);
        study_tree_ref study(new study_tree_class(study_row));
        series_tree_ref series(new series_tree_class(series_row));
        // The two images get the references 10 and 11, and each carries a displayable in the
        // scene's format.
        for (long n = 0; n < 2; ++n) {
            qdz_object_class image_row;
            image_row.set_attribute(wk::object.object_ref, 10L + n);
            image_tree_ref image(new image_tree_class(image_row));
            image->add_displayable(new displayable_image_class(format));
            series->add_child_to_tail(image);
        }
        study->add_series_to_tail(series);
        patient_tree_ref patient(new patient_tree_class);
        patient->add_study_to_tail(study);
        controller->get_image_hierarchy()->add_child_to_tail(patient);
        controller->m_current_patient_position = 0;
        controller->m_current_screen_format[0] = format;
        widget_topnode_ref top(new widget_topnode_class(1));
        controller->set_widget_hierarchy(top);
        screen_layout_ref layout(new screen_format_record_class);
        layout->screen = 0;
        layout->format_index = format;
        // One study holding one series of one row and two columns gives a cell for each image. The
        // counts must be set before compute_slots, which works from them.
        layout->study_rows = layout->study_columns = layout->series_rows = layout->series_columns = 1;
        layout->image_rows = 1;
        layout->image_columns = 2;
        layout->compute_slots();
        top->build_tree_for_screen(layout, 0, 0, 2 * cell_width, cell_height, port::afx::CWnd::FromHandle(parent));
        // The study view is rebuilt from the tree before the study widget takes it; the widget
        // itself exists only once the tree for the screen has been built.
        study_view_ref view(new study_view_controller_class(study));
        view->force_rebuild();
        widget_study_ref study_widget;
        top->get_widget_study(0, format, 0, study_widget);
        widget_list shown;
        study_widget->setup_new_study(0, 0, view, 0, shown, 0);
        // Cells are kept in the order they are gathered, and callers address them by that index.
        // Each gets its frame here, after the study is set up, because give_frame asks the cell
        // for its image.
        widget_list all;
        controller->gather_all_widget_images(0, all, 0);
        for (const widget_base_ref& w : all) {
            widget_image_ref cell(static_cast<widget_image_class*>(w.get()));
            give_frame(cell);
            cells.push_back(cell);
        }
        // The map must exist before the dialogs are made, since their keys go into it.
        the_controller_mode_map() = new controller_mode_map_class;
        made = make_markup_mode_dialogs(port::afx::CWnd::FromHandle(parent));
    }
    // The order matters: the base mode is restored while the controller, cells and dialogs still
    // exist, so a tool stopped halfway can finish. The cell references go before the widget tree,
    // the images before the window, and the controller last, once nothing global points to it.
    ~markup_modes_scene() {
        controller->restore_base_mode();
        the_controller_mode_map().release();
        if (the_display_markup()) the_display_markup()->clear_working_state();
        cells.clear();
        controller->set_widget_hierarchy(widget_topnode_ref());
        controller->get_image_hierarchy()->remove_all_children();
        port::win::DestroyWindow(parent);
        the_image_controller() = nullptr;
        controller.reset();
    }
    // Gives a cell a black frame exactly as large as its canvas, with two bytes per pixel: 256 by
    // 256 takes 131072 bytes. A canvas without area is left with no frame.
    static void give_frame(const widget_image_ref& cell) {
        int32_t w = 0, h = 0;
        cell->canvas_of()->widget_canvas_get_client_size(w, h);
        if (w <= 0 || h <= 0) return;
        norva_ref_ptr<malloc_memory_class> memory(new malloc_memory_class());
        memory->malloc(static_cast<uint32_t>(w * h * 2));
        std::memset(memory->data(), 0, static_cast<size_t>(w * h * 2));
        // This second reference points to the same memory object, so the pixels are not copied.
        norva_ref_ptr<base_memory_class> buffer(memory.get());
        norva_ref_ptr<pixel_info_class> layout(new pixel_info_class(w, h, 8, 2, XDISPLAY_GRAYSCALE, 0, w * h * 2, 0,
                                                                    1.0, 1.0, 0, 0, 0, w, h, 1.0f, 1.0f));
        image_tree_ref image;
        cell->get_associated_image(image);
        // The image and the canvas share this one record. A cell without an image still gets its
        // frame, with the record on the canvas alone.
        norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(12));
        if (image) image->set_presentation_lut(record);
        cell->canvas_of()->canvas_set_pixel_data(buffer, layout, record, 0, 1);
    }
    // An image message with {x, y, uid}, as the main window sends it.
    static int send(uint32_t message, int32_t x, int32_t y, int32_t uid) {
        // Three words suffice for moves and buttons; a wheel message carries five, so callers send
        // it through the router themselves.
        shell_word w[3] = {x, y, uid};
        return get_message_router()->send_message(message, w, 3);
    }

    int32_t cell_width, cell_height;
    // The user may start every tool.
    rq_all_rights rights;
    port::win::HWND parent;
    std::unique_ptr<rq_fuzz_controller> controller;
    std::vector<widget_image_ref> cells;
    // Stays -1 until the dialogs have been made; 0 then means success.
    int made = -1;
};
