// The recording DC of the test kit.
#include "port/testkit/recording_dc.h"

#include "port/core/port_log.h"
#include "port/gdi/record.h"

namespace port {
namespace test {

recording_dc::recording_dc(int width, int height, win::COLORREF fill) {
    static const char name[] = "port::test::recording_dc::recording_dc";
    win::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(win::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so row 0 is the top of the canvas.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
    dc_ = win::CreateCompatibleDC(nullptr);
    old_ = win::SelectObject(dc_, bitmap_);
    if (!bitmap_ || !dc_) log_line(log_level::error, name, "no canvas of %d x %d", width, height);
    win::HBRUSH b = win::CreateSolidBrush(fill);
    win::RECT r{0, 0, width, height};
    win::FillRect(dc_, &r, b);
    win::DeleteObject(b);
    // Installed after the fill, so the background is not among the recorded lines. The lambda
    // holds this, which ties the recorder to the object's address.
    dc_set_recorder(dc_, [this](const std::string& line) { calls_.push_back(line); });
}

recording_dc::~recording_dc() {
    // The recorder goes first because it writes into this object. The old bitmap is selected back
    // before the deletes, since a bitmap must not be deleted while selected into a DC.
    dc_set_recorder(dc_, nullptr);
    win::SelectObject(dc_, old_);
    win::DeleteDC(dc_);
    win::DeleteObject(bitmap_);
}

std::vector<std::string> recording_dc::calls(const std::string& prefix) const {
    std::vector<std::string> out;
    // An empty prefix matches each line; a line shorter than prefix does not match.
    for (const std::string& c : calls_)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

}  // namespace test
}  // namespace port
