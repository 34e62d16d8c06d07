// The page composer's outside inputs. First byte even: the rest is a "~"
// list read as the page's UIDs, whose keys must be the list's pieces (none
// holding "~", no more than the pieces). Odd: two bytes of text length, the
// text, then the picture block, dropped on a page cell as a drag carries
// them: a drop taken puts exactly its element's UID on the page with a
// picture of the DIB's size; a refused one leaves the page empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_quiet.h"
#include "reports/export/template_chooser_component.h"
#include "reports/export/wysiwyg_print_dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 1) return 0;
    if ((data[0] & 1) == 0) {
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        wysiwyg_image_map map;
        wysiwyg_parse_image_map(text, map);
        size_t pieces = 0;
        for (char c : text) pieces += c == '~';
        if (map.size() > pieces + 1) std::abort();
        for (const auto& entry : map)
            if (entry.first.find('~') != std::string::npos || entry.second != 1 ||
                text.find(entry.first) == std::string::npos)
                std::abort();
        return 0;
    }
    if (size < 3) return 0;
    const size_t text_size = std::min<size_t>(size - 3, size_t{data[1]} | size_t{data[2]} << 8);
    const uint8_t* text = data + 3;
    const uint8_t* dib = text + text_size;
    const size_t dib_size = size - 3 - text_size;
    port::com::ref<template_chooser_component> chooser(new template_chooser_component(nullptr));
    const int32_t cell = static_cast<int32_t>(data[0] >> 1) % 5 - 1;
    const int taken = chooser->drop_on_cell(cell, text, text_size, dib, dib_size);
    if (taken != 0) {
        if (!chooser->page_uids().empty()) std::abort();
        return 0;
    }
    const print_picture* picture = chooser->cell_picture(cell);
    if (!picture || chooser->page_uids() != chooser->cell_uid(cell) || chooser->page_uids().empty()) std::abort();
    if (picture->pixels.size() != static_cast<size_t>(picture->width) * picture->height) std::abort();
    if (chooser->remove_from_cell(cell) != 0 || !chooser->page_uids().empty()) std::abort();
    return 0;
}
