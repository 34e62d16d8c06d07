// The drag's repaints as the X server sees them (bench/station_whole.py):
// moves the pointer by XTest at a steady rate and watches the screen's
// damage inside a rectangle, so a repaint counts only once it reached X.
//   tool_x_repaints X Y W H MOVES RATE DX
// The pointer starts at (X + W / 4, Y + H / 2) and steps DX pixels a move,
// MOVES moves at RATE a second. Drawing smaller than 32 x 32 (the cursor,
// a caption's digits) is left out. A repaint is a burst of damage: drawing
// closer than 2 ms after the last joins it. Prints
//   moves M seconds S repaints R median_ms A p90_ms B
// where a move's latency runs from its send to the first repaint after it.
#include <poll.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double now_s() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct box {
    int x, y, w, h;
    bool meets(const XRectangle& r) const {
        return r.x < x + w && r.x + r.width > x && r.y < y + h && r.y + r.height > y;
    }
};

// Damage events read until deadline; each counted one's time into seen.
void drain(Display* d, int damage_event, const box& area, double deadline, std::vector<double>& seen) {
    for (;;) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != damage_event + XDamageNotify) continue;
            const auto& n = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (n.area.width < 32 || n.area.height < 32 || !area.meets(n.area)) continue;
            seen.push_back(now_s());
        }
        const double left = deadline - now_s();
        if (left <= 0) return;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, std::max(0, static_cast<int>(left * 1000)));
    }
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    int x = 0, y = 0, w = 0, h = 0, moves = 0, dx = 0;
    double rate = 0;
    if (argc != 8 || std::sscanf(argv[1], "%d", &x) != 1 || std::sscanf(argv[2], "%d", &y) != 1 ||
        std::sscanf(argv[3], "%d", &w) != 1 || std::sscanf(argv[4], "%d", &h) != 1 ||
        std::sscanf(argv[5], "%d", &moves) != 1 || std::sscanf(argv[6], "%lf", &rate) != 1 ||
        std::sscanf(argv[7], "%d", &dx) != 1 || w < 1 || h < 1 || moves < 1 || rate <= 0) {
        std::fprintf(stderr, "usage: %s X Y W H MOVES RATE DX\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: no X display\n", argv[0]);
        return 1;
    }
    int damage_event = 0, damage_error = 0, ev = 0, er = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(d, &damage_event, &damage_error) || !XTestQueryExtension(d, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "%s: the X server lacks DAMAGE or XTEST\n", argv[0]);
        return 1;
    }
    const Window root = DefaultRootWindow(d);
    const Damage damage = XDamageCreate(d, root, XDamageReportRawRectangles);
    const box area{x, y, w, h};
    const int x0 = x + w / 4, y0 = y + h / 2;
    std::vector<double> seen, sent;
    // Whatever was drawn before the first move is not its repaint.
    XSync(d, False);
    drain(d, damage_event, area, now_s() + 0.05, seen);
    seen.clear();
    const double start = now_s();
    for (int k = 0; k < moves; ++k) {
        XTestFakeMotionEvent(d, -1, x0 + dx * (k + 1), y0, CurrentTime);
        XFlush(d);
        sent.push_back(now_s());
        drain(d, damage_event, area, start + (k + 1) / rate, seen);
    }
    drain(d, damage_event, area, now_s() + 0.2, seen);
    const double seconds = moves / rate;
    std::vector<double> bursts;
    for (size_t i = 0; i < seen.size(); ++i)
        if (i == 0 || seen[i] - seen[i - 1] > 0.002) bursts.push_back(seen[i]);
    std::vector<double> latency;
    for (double t : sent) {
        const auto next = std::lower_bound(bursts.begin(), bursts.end(), t);
        if (next != bursts.end()) latency.push_back(*next - t);
    }
    XDamageDestroy(d, damage);
    XCloseDisplay(d);
    std::printf("moves %d seconds %.3f repaints %zu median_ms %.2f p90_ms %.2f\n", moves, seconds, bursts.size(),
                1000 * quantile(latency, 0.5), 1000 * quantile(latency, 0.9));
    return 0;
}
