// Object documents of a given size, as the station writes them: one
// image_object per frame, each with text and freeform annotations.
#pragma once
#include <cstddef>
#include <string>

inline std::string bench_object_document(size_t bytes) {
    std::string out = "<root>";
    for (int frame = 0; out.size() + 600 < bytes; ++frame) {
        out += "<image_object frame_number=\"" + std::to_string(frame) + "\"><markup>";
        for (int i = 0; i < 8 && out.size() + 600 < bytes; ++i) {
            out += "<text font_name=\"Arial\" font_orientation=\"0\" font_size=\"12\" justify=\"top_left\" "
                   "start=\"12.5,40.25\" text=\"Finding &amp; note " +
                   std::to_string(i) + "\"/>";
            out += "<freeform average_units=\"HU\" avg=\"12.5\" calibration=\"0.5,0.5,mm\" "
                   "points=\"1.5,2.25;10.125,2.25;10.125,20;1.5,20;1.5,2.25\" std_dev=\"3.25\"/>";
        }
        out += "</markup></image_object>";
    }
    out += "</root>";
    return out;
}
