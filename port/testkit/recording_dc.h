// Test kit: a memory DC on a 32-bit canvas that draws as usual and records
// each drawing call with its arguments (texts, positions, colours, the pen
// and font selected, polylines, fill mode, background mode, alignment), so a
// test can check the sequence of calls a caption or overlay makes.
#pragma once
#include <string>
#include <vector>

#include "port/gdi/gdi.h"
#include "port/testkit/image.h"

namespace port {
namespace test {

class recording_dc {
public:
    recording_dc(int width, int height, win::COLORREF fill = win::RGB(255, 255, 255));
    ~recording_dc();
    recording_dc(const recording_dc&) = delete;
    recording_dc& operator=(const recording_dc&) = delete;

    win::HDC dc() const { return dc_; }
    // The lines recorded so far, oldest first.
    const std::vector<std::string>& calls() const { return calls_; }
    // The recorded lines that start with prefix ("TextOut", "Polyline", ...).
    std::vector<std::string> calls(const std::string& prefix) const;
    void clear() { calls_.clear(); }
    image grab() const { return image::from_dc(dc_); }

private:
    win::HDC dc_;
    win::HBITMAP bitmap_;
    win::HGDIOBJ old_;
    std::vector<std::string> calls_;
};

}  // namespace test
}  // namespace port
