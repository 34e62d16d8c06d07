// The peer of the whole-station benchmark (bench/station_whole.py): loads
// each file named with dcmtk's DicomImage, sets the first window its header
// carries and renders frame 0 to 8 bits, all in this one process. Prints the
// process's CPU seconds and the files rendered.
//   tool_dcmtk_render FILE...
#include <sys/resource.h>

#include <cstdio>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/oflog/oflog.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    DcmRLEDecoderRegistration::registerCodecs();
    DJDecoderRegistration::registerCodecs();
    unsigned sum = 0;
    int rendered = 0;
    for (int i = 1; i < argc; ++i) {
        DicomImage image(argv[i], CIF_UsePartialAccessToPixelData, 0, 1);
        if (image.getStatus() != EIS_Normal) {
            std::fprintf(stderr, "%s: %s not read\n", argv[0], argv[i]);
            return 1;
        }
        if (image.getWindowCount() > 0) image.setWindow(0);
        const auto* bytes = static_cast<const unsigned char*>(image.getOutputData(8));
        if (!bytes) {
            std::fprintf(stderr, "%s: %s not rendered\n", argv[0], argv[i]);
            return 1;
        }
        sum += bytes[image.getOutputDataSize(8) / 2];
        ++rendered;
    }
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const double cpu = use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    std::printf("cpu %.6f files %d check %u\n", cpu, rendered, sum);
    return 0;
}
