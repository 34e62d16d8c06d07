// The station's print component under the print component's name: it keeps
// the station values the print tool hands it, answers the layout and
// printer of a job from the norva_print_printer table, collects a job (its
// source word, the layout documents or archive references) and prints it
// as a PDF file drawn through cairo into the printer's folder, with the
// job's XML beside it. The PDF page writer below it is general: pages of
// ready pictures in a grid of cells.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/norva_database.h"
#include "port/com/dispatch.h"
#include "reports/export/print_layout_xml.h"
#include "study/study_tree.h"

enum print_dispid : port::win::DISPID {
    PRINT_SET_CONNECTION = 0x6003000A,
    PRINT_SET_LOG_FILE = 0x6003000B,
    PRINT_SET_LOG_LEVEL = 0x6003000C,
    PRINT_SET_USER = 0x6003000D,
    PRINT_SET_MONITOR_SIZE = 0x6003000F,
    PRINT_SET_AE_REF = 0x60030011,
    PRINT_SET_SCREEN_GEOMETRY = 0x60030012,
    PRINT_SET_CONFIGURATION = 0x60030014,
    PRINT_SET_MODE = 0x60030015,
    PRINT_ADD_OBJECT = 0x60030017,
    PRINT_ADD_XML = 0x60030018,
    PRINT_SET_SOURCE = 0x60030019,
    PRINT_PRINT = 0x6003001C,
    PRINT_GET_MONOCHROME_LAYOUT = 0x6003001F,
    PRINT_REFRESH_PRINTERS = 0x60030021,
    PRINT_GET_COLOUR_LAYOUT = 0x60030026,
    PRINT_JOB_KIND = 0x68030006,
    PRINT_FONT_NAME = 0x68030007,
    PRINT_FONT_SIZE = 0x68030008,
    PRINT_FONT_FLAG = 0x68030009,
    PRINT_SEPARATE_COLOUR = 0x68030022,
};

// The job's settings that "ADVANCED" asks for: printer and layout.
enum { PRINT_SETTINGS_TEMPLATE = 136 };

// One row of norva_print_printer.
struct print_printer_row {
    std::string printer, modality, layout, description, folder;
    bool colour = false;
    int32_t columns = 1, rows = 1;
};
// "columns x rows" (blanks allowed, 1..8 each): true with both set.
bool print_parse_layout(const std::string& text, int32_t& columns, int32_t& rows);
// Every row: 0, or -1 (logged) with out unchanged.
int print_read_printers(norva_database_class* db, std::vector<print_printer_row>& out);
// The row for the modality and kind: the modality's own, else "DEFAULT";
// null when neither is there.
const print_printer_row* print_choose_printer(const std::vector<print_printer_row>& rows, const char* modality,
                                              bool colour);

// A picture ready for a page: 24-bit RGB rows top-down (cairo's RGB24, one
// 32-bit word a pixel), its size in pixels.
struct print_picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
// Where a page's cell puts its picture, in points, for those who check it.
struct print_placement {
    int32_t page = 0;
    double x = 0, y = 0, scale = 1.0;
    int32_t width = 0, height = 0;
};
// The pictures in order, columns x rows to an A4 page, each scaled into its
// cell keeping its aspect, written whole to a temporary neighbour made new
// and renamed onto path: 0, or -1 (logged) with nothing at path; a path with
// a folder "." or ".." is refused.
int print_write_pdf(const std::string& path, int32_t columns, int32_t rows, const std::vector<print_picture>& pictures,
                    std::vector<print_placement>* placements = nullptr);

// A whole picture cut to the element's roam rectangle (kept inside the
// picture), its collimation's outside black and turned by its rotation
// code: 0, or -1 (logged) for an empty picture.
int print_cut_and_turn(const print_picture& picture, const print_layout_entry& entry, print_picture& out);
// The image of a layout element as the component prints it: drawn at
// stored size through its own tables, cut to the roam rectangle, turned by
// the rotation code (quarter turns clockwise, 4..7 flipped first) and with
// its collimation's outside black. 0, or -1 (logged).
int print_render_entry(const image_tree_ref& image, const print_layout_entry& entry, print_picture& out);

class print_component : public port::com::dispatch {
public:
    // The studies a job's images are looked for in.
    using study_source = std::function<void(std::vector<study_tree_ref>&)>;
    print_component(study_source source, std::function<norva_database_class*()> database);

    // What the last print wrote (empty before one).
    const std::string& last_pdf() const { return last_pdf_; }
    const std::vector<print_placement>& last_placements() const { return last_placements_; }
    const std::vector<print_printer_row>& printers() const { return printers_; }
    // Prints the collected job: true when a PDF was written.
    bool print();

protected:
    port::win::HRESULT on_invoke(port::win::DISPID id, port::win::WORD kind, port::com::variant* args, size_t count,
                                 port::com::variant* result, port::win::EXCEPINFO* ex) override;

private:
    int refresh_printers();
    void answer_layout(port::com::variant* args, size_t count, bool colour);
    void gather_images(std::vector<image_tree_ref>& out, std::string& modality, bool& colour);
    void reset_job();

    study_source source_;
    std::function<norva_database_class*()> database_;
    std::vector<print_printer_row> printers_;
    std::string user_, mode_ = "SIMPLE", configuration_ = "NONE", source_word_ = "XML", job_kind_;
    int32_t across_ = 1, down_ = 1, screen_ = 1;
    bool separate_colour_ = true;
    std::vector<std::string> documents_;
    std::vector<std::pair<long, std::string>> objects_;
    std::string last_pdf_;
    std::vector<print_placement> last_placements_;
    std::vector<print_picture> pictures_;
    int32_t jobs_ = 0;
};

// Registers the component under the print component's ProgID and class id
// (the later registration wins over the recording stand-in), its studies
// from the image controller's and its database the controller's.
void register_print_component();
