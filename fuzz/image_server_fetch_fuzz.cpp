// Image files from outside through the image server's synchronous fetch: the
// first bytes choose the orientation, output size, sharpening and colour form
// asked; the rest is the file.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "imaging/server/ip_image_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    static norva_ref_ptr<ip_image_server_class> server(new ip_image_server_class(8000000, 50, 1, 1, 1, 2, 2));
    static int32_t image_ref = 0;
    if (size < 4 || size > 200000) return 0;
    static const rq_fuzz_file file(rq_fuzz_path("image_server_fetch_fuzz_", ".dcm"));
    if (!file.write(data + 4, size - 4)) return 0;
    const int32_t rotation = data[0] & 7;
    const int32_t sharpen = (data[0] >> 3) % 13;
    const int32_t width = data[1] < 16 ? -1 : data[1] * 2;
    const int32_t height = data[2] < 16 ? -1 : data[2] * 2;
    static const int32_t forms[][2] = {
        {XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY},
        {XDISPLAY_RGB, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY},
        {XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE},
        {XDISPLAY_RGB, XDISPLAY_RGB_INTERLEAVED},
        {XDISPLAY_RGB, XDISPLAY_YBR_FULL_SEPARATE},
        {XDISPLAY_RGB, XDISPLAY_BGR_INTERLEAVED},
    };
    const int32_t* form = forms[data[3] % 6];
    norva_ref_ptr<ip_image_server_request_class> request(new ip_image_server_request_class(
        file.path(), file.path(), 0, ++image_ref, form[0], form[1], 0, nullptr, width, height, -1, -1, -1, 8.0f, 0, 0,
        0, rotation, 3, 0, nullptr, "", sharpen, data[3] >> 7));
    // Sizes the header may claim are refused elsewhere; keep each run small.
    norva_ref_ptr<norva_file_class> header_file;
    int32_t local = 0;
    if (request->read_and_parse_header(nullptr, nullptr, 1.01f, 1.01f, 0.98f, 0.98f, &header_file, &local) != 0)
        return 0;
    header_file = nullptr;
    int32_t frame_size = 0;
    if (request->parsed_header->get_expected_frame_buffer_size(frame_size) != 0 || frame_size > (1 << 22)) return 0;
    if (server->fetch_now(request.get()) == 0) {
        // A second request of the same image in the next orientation, from the caches.
        norva_ref_ptr<ip_image_server_request_class> again(new ip_image_server_request_class(*request, 1));
        again->set_requested_final_rotation((rotation + 1) & 7, nullptr);
        server->fetch_now(again.get());
        server->forget_request(again.get());
    }
    server->forget_request(request.get());
    server->clear_caches();
    return 0;
}
