/*
 * Turns screen bitmaps into the frames of an AVI file through Video for Windows. Each call of
 * add_frame converts its bitmap to a packed 8-bit DIB; the first call also opens the file, creates
 * the stream, asks for the compression and sets the format, and later calls just write. A failed
 * file or stream step clears usable, after which add_frame returns at once, while a failed
 * conversion or a wrong size costs that frame alone.
 */
#include "reports/output/avi_file_writer.h"

#include <cmath>

#include "base/norva_log.h"
#include "port/afx/app.h"
#include "port/afx/wnd.h"
#include "port/ole/global.h"
#include "port/ui/ui.h"
#include "reports/output/bitmap_utilities.h"

using namespace port::win;

namespace {

// The film export's own default rate.
constexpr DWORD default_rate = 7;

}  // namespace

avi_file_writer_class::avi_file_writer_class(const char* name, int32_t w, int32_t h)
    : file_name(name ? name : ""), width(w), height(h) {
    // With too old a library nothing is opened, and library_open stays false so that the
    // destructor skips AVIFileExit.
    if (HIWORD(VideoForWindowsVersion()) >= 0x010A) {
        AVIFileInit();
        library_open = true;
    } else {
        usable = false;
    }
}

avi_file_writer_class::~avi_file_writer_class() {
    // Streams go before the file they belong to, and the library is closed last.
    if (video_stream) AVIStreamRelease(video_stream);
    if (compressed_stream) AVIStreamRelease(compressed_stream);
    if (spare_stream) AVIStreamRelease(spare_stream);
    if (avi_file) AVIFileRelease(avi_file);
    if (library_open) AVIFileExit();
}

void avi_file_writer_class::rate_and_scale(float fps, DWORD& rate, DWORD& scale) {
    scale = 1;
    if (!std::isfinite(fps) || fps <= 0) {
        rate = default_rate;
    } else if (fps >= 1) {
        // 29.97 gives 29 over 1; the cap is there because converting a float beyond the DWORD
        // range is undefined.
        rate = fps >= 4.0e9f ? 0xFFFFFFFFu : static_cast<DWORD>(fps);
    } else {
        // Truncated, a rate under 1 would be 0: no film at all.
        rate = static_cast<DWORD>(std::lround(static_cast<double>(fps) * 1000));
        scale = 1000;
        // 0.0004 frames a second rounds to 0 thousandths and is raised to 1 over 1000.
        if (rate == 0) rate = 1;
    }
}

bool avi_file_writer_class::add_frame(HBITMAP bitmap, const float* frame_rate) {
    if (!usable) return false;
    HGLOBAL dib = bitmap_to_dib(bitmap, 8);
    auto* info = dib ? static_cast<BITMAPINFOHEADER*>(GlobalLock(dib)) : nullptr;
    if (!info) {
        if (dib) GlobalFree(dib);
        return false;
    }
    // Exits after the lock that fail go through here, so the block is unlocked and freed once.
    auto give_up = [&](bool unusable) {
        GlobalUnlock(dib);
        GlobalFree(dib);
        if (unusable) usable = false;
        return false;
    };
    // A negative width or height is still open and accepts the first frame's.
    if ((width >= 0 && width != info->biWidth) || (height >= 0 && height != info->biHeight)) return give_up(false);
    width = info->biWidth;
    height = info->biHeight;
    const LONG format_bytes = static_cast<LONG>(info->biSize + info->biClrUsed * 4);
    // Runs once: frame_count rises after a good write, and any failure in here makes the writer
    // unusable.
    if (frame_count == 0) {
        if (AVIFileOpen(&avi_file, file_name.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK)
            return give_up(true);
        stream_info = AVISTREAMINFO{};
        stream_info.fccType = streamtypeVIDEO;
        rate_and_scale(frame_rate ? *frame_rate : 0.0f, stream_info.dwRate, stream_info.dwScale);
        stream_info.dwSuggestedBufferSize = info->biSizeImage;
        stream_info.rcFrame = RECT{0, 0, width, height};
        if (AVIFileCreateStream(avi_file, &video_stream, &stream_info) != AVIERR_OK) return give_up(true);
        options = AVICOMPRESSOPTIONS{};
        port::afx::CWnd* main = port::afx::AfxGetMainWnd();
        norva_log_debug() << "avi_file_writer_class::add_frame: asking for the compression of " << file_name
                          << norva_log_eol;
        if (!AVISaveOptions(main ? main->GetSafeHwnd() : HWND(), 0, 1, &video_stream, &options_pointer)) {
            cancelled = true;
            return give_up(true);
        }
        if (AVIMakeCompressedStream(&compressed_stream, video_stream, &options, nullptr) != AVIERR_OK ||
            AVIStreamSetFormat(compressed_stream, 0, info, format_bytes) != AVIERR_OK)
            return give_up(true);
    }
    // The pixels follow the header and colour table, 40 + 256 x 4 = 1064 bytes in.
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(info) + format_bytes;
    if (AVIStreamWrite(compressed_stream, frame_count, 1, bits, static_cast<LONG>(info->biSizeImage), AVIIF_KEYFRAME,
                       nullptr, nullptr) != AVIERR_OK)
        return give_up(true);
    GlobalUnlock(dib);
    GlobalFree(dib);
    ++frame_count;
    return true;
}
