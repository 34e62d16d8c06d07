// Films written frame by frame from screen bitmaps: 8-bit frames with
// their colour table, uncompressed, the user asked once for the
// compression. A failure leaves the writer unusable for good; a frame of
// another size is refused and the writer stays usable.
#pragma once
#include <cstdint>
#include <string>

#include "port/afx/object.h"
#include "port/avi/avi.h"
#include "port/gdi/gdi.h"

class avi_file_writer_class : public port::afx::CObject {
public:
    // Width and height -1: taken from the first frame.
    avi_file_writer_class(const char* file_name, int32_t width, int32_t height);
    ~avi_file_writer_class() override;
    avi_file_writer_class(const avi_file_writer_class&) = delete;
    avi_file_writer_class& operator=(const avi_file_writer_class&) = delete;

    // Appends the bitmap as the next frame; the rate (frames a second) is
    // read at the first frame. False when not written.
    virtual bool add_frame(port::win::HBITMAP bitmap, const float* frame_rate);
    virtual bool is_ok() const { return usable; }
    bool is_cancelled() const { return cancelled; }
    int32_t frames_written() const { return frame_count; }

    // The stream's rate and scale for frames a second: at least 1 truncated
    // over 1, between 0 and 1 round(fps x 1000) over 1000, anything else
    // (0, negative, not finite) 7 over 1.
    static void rate_and_scale(float fps, port::win::DWORD& rate, port::win::DWORD& scale);

private:
    std::string file_name;
    int32_t width;
    int32_t height;
    port::win::AVISTREAMINFO stream_info{};
    port::win::PAVIFILE avi_file = nullptr;
    port::win::PAVISTREAM video_stream = nullptr;
    port::win::PAVISTREAM compressed_stream = nullptr;
    port::win::PAVISTREAM spare_stream = nullptr;
    port::win::AVICOMPRESSOPTIONS options{};
    port::win::AVICOMPRESSOPTIONS* options_pointer = &options;
    int32_t frame_count = 0;
    bool usable = true;
    bool cancelled = false;
    bool library_open = false;
};
