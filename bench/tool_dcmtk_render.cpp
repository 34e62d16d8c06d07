// The peer of the whole-station benchmark (bench/station_whole.py): loads
// each file named with dcmtk's DicomImage, sets the first window its header
// carries and renders frame 0 to 8 bits, all in this one process. Prints the
// process's CPU seconds and the files rendered.
//   tool_dcmtk_render [--warm] [--cell WxH [--stored]] [--drag N] [--nap MS [--group N]] FILE...
// --warm renders the files once first and prints the CPU of the second
// pass alone, as a viewer that is already up would spend it; --cell scales
// each frame to fit a cell of that size (its aspect kept), as a cell shows it;
// with --stored the frame keeps its stored size, centred in the cell and cut
// to it, as a cell of a pixel-for-pixel screen format shows it.
// --drag N loads and scales each file once, then times N window changes of
// them all (the width a step wider each time), as a window-level drag of a
// page of cells that share a window makes them.
// --nap MS sleeps MS milliseconds, untimed, before each drag step, or before
// each --group N files of the timed pass (all of them by default): a burst of
// work after the processor idled runs slower than one straight after the
// last, and the station's steps are each such a burst, so the peer's are too.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>

namespace {

// The process's CPU seconds, to the nanosecond: a drag step is tens of
// microseconds.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void nap(int ms) {
    if (ms <= 0) return;
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

// The cell the frames are shown in: none (0 x 0), fitted, or at stored size.
struct cell_view {
    unsigned w = 0, h = 0;
    bool stored = false;
};

// The frame as the cell shows it, or the frame itself where no cell is
// given: null with a line if it cannot be scaled or cut.
DicomImage* fit_to_cell(const char* self, const char* file, DicomImage& image, const cell_view& cell,
                        std::unique_ptr<DicomImage>& scaled) {
    if (cell.w == 0 || cell.h == 0) return &image;
    const unsigned long width = image.getWidth(), height = image.getHeight();
    if (cell.stored) {
        const unsigned long w = std::min<unsigned long>(width, cell.w), h = std::min<unsigned long>(height, cell.h);
        scaled.reset(image.createClippedImage(static_cast<signed long>((width - w) / 2),
                                              static_cast<signed long>((height - h) / 2), w, h));
    } else {
        const double fit = std::min(static_cast<double>(cell.w) / width, static_cast<double>(cell.h) / height);
        scaled.reset(image.createScaledImage(static_cast<unsigned long>(width * fit),
                                             static_cast<unsigned long>(height * fit), 1, 0));
    }
    if (!scaled) std::fprintf(stderr, "%s: %s not scaled or cut\n", self, file);
    return scaled.get();
}

// The shown frame to 8 bits, its middle byte added to sum: 0, or 1 with a line.
int render(const char* self, const char* file, DicomImage& shown, unsigned& sum) {
    const auto* bytes = static_cast<const unsigned char*>(shown.getOutputData(8));
    if (!bytes) {
        std::fprintf(stderr, "%s: %s not rendered\n", self, file);
        return 1;
    }
    sum += bytes[shown.getOutputDataSize(8) / 2];
    return 0;
}

// Every file loaded and rendered once: 0, or 1 with a line.
// With nap_ms, a nap (no CPU) before each group of files.
int render_all(const char* self, char** files, int count, const cell_view& cell, unsigned& sum,
               int nap_ms = 0, int group = 1) {
    for (int i = 0; i < count; ++i) {
        if (nap_ms > 0 && i % group == 0) nap(nap_ms);
        DicomImage image(files[i], CIF_UsePartialAccessToPixelData, 0, 1);
        if (image.getStatus() != EIS_Normal) {
            std::fprintf(stderr, "%s: %s not read\n", self, files[i]);
            return 1;
        }
        if (image.getWindowCount() > 0) image.setWindow(0);
        std::unique_ptr<DicomImage> scaled;
        DicomImage* shown = fit_to_cell(self, files[i], image, cell, scaled);
        if (!shown || render(self, files[i], *shown, sum) != 0) return 1;
    }
    return 0;
}

// The drag's window changes of the loaded frames, each step every frame:
// 0, or 1 with a line.
int drag_windows(const char* self, char** files, int count, const cell_view& cell, int steps,
                 int nap_ms, double& cpu, unsigned& sum) {
    std::vector<std::unique_ptr<DicomImage>> images, scaled(count);
    std::vector<DicomImage*> shown;
    double centre = 40, width = 400;
    for (int i = 0; i < count; ++i) {
        images.emplace_back(new DicomImage(files[i], CIF_UsePartialAccessToPixelData, 0, 1));
        if (images.back()->getStatus() != EIS_Normal) {
            std::fprintf(stderr, "%s: %s not read\n", self, files[i]);
            return 1;
        }
        if (i == 0 && images.back()->getWindowCount() > 0) images.back()->getWindow(centre, width);
        shown.push_back(fit_to_cell(self, files[i], *images.back(), cell, scaled[i]));
        if (!shown.back()) return 1;
    }
    cpu = 0;
    for (int k = 0; k < steps; ++k) {
        nap(nap_ms);
        const double before = cpu_now();
        for (int i = 0; i < count; ++i) {
            shown[i]->setWindow(centre, width + 2 * (k + 1));
            if (render(self, files[i], *shown[i], sum) != 0) return 1;
        }
        cpu += cpu_now() - before;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool warm = false;
    cell_view cell;
    int drag = 0, nap_ms = 0, group = 0;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "--warm") == 0) {
            warm = true;
        } else if (std::strcmp(argv[first], "--cell") == 0 && first + 1 < argc &&
                   std::sscanf(argv[first + 1], "%ux%u", &cell.w, &cell.h) == 2) {
            ++first;
        } else if (std::strcmp(argv[first], "--stored") == 0) {
            cell.stored = true;
        } else if (std::strcmp(argv[first], "--drag") == 0 && first + 1 < argc &&
                   std::sscanf(argv[first + 1], "%d", &drag) == 1 && drag > 0) {
            ++first;
        } else if (std::strcmp(argv[first], "--nap") == 0 && first + 1 < argc &&
                   std::sscanf(argv[first + 1], "%d", &nap_ms) == 1 && nap_ms >= 0) {
            ++first;
        } else if (std::strcmp(argv[first], "--group") == 0 && first + 1 < argc &&
                   std::sscanf(argv[first + 1], "%d", &group) == 1 && group > 0) {
            ++first;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--warm] [--cell WxH [--stored]] [--drag N] [--nap MS [--group N]] FILE...\n",
                     argv[0]);
        return 2;
    }
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    DcmRLEDecoderRegistration::registerCodecs();
    DJDecoderRegistration::registerCodecs();
    unsigned sum = 0;
    const int count = argc - first;
    if (drag > 0) {
        double cpu = 0;
        if (drag_windows(argv[0], argv + first, count, cell, drag, nap_ms, cpu, sum) != 0) return 1;
        std::printf("cpu %.6f files %d check %u\n", cpu, count, sum);
        return 0;
    }
    if (warm && render_all(argv[0], argv + first, count, cell, sum) != 0) return 1;
    const double before = warm ? cpu_now() : 0.0;
    if (render_all(argv[0], argv + first, count, cell, sum, nap_ms, group > 0 ? group : count) != 0)
        return 1;
    std::printf("cpu %.6f files %d check %u\n", cpu_now() - before, count, sum);
    return 0;
}
