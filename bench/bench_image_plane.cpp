// Pixel to patient and back, and the closest of 2,000 slices, each beside a
// plain loop over doubles doing the same arithmetic, once recomputing the
// normals and comparing the frame's UID at every step (the references) and
// once in the best plain form, normals and unit axes kept (the peers to
// compare with).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_log.h"
#include "markup/geometry/image_plane.h"
#include "tests/markup/support/plane_fixtures.h"

namespace {

using plane_ref::make;

const plane_ref::plane oblique{make(-120, -80, 35), make(0.8, 0.6, 0), make(0, 0, -1), 0.7, 0.6, 2, 512, 512};

void BM_PixelRoundTrip(benchmark::State& state) {
    norva_log_set_level(NORVA_LOG_ERROR);
    auto p = make_plane(oblique);
    int column = 0, row = 0;
    for (auto _ : state) {
        triplet_class t;
        p->patient_position_from_pixel(column & 511, row & 511, t);
        p->pixel_from_patient_position(t, column, row);
        column += 3;
        row += 5;
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_PixelRoundTrip);

// The reference: the same steps with the normal and lengths computed each time.
void BM_PixelRoundTripReference(benchmark::State& state) {
    plane_ref::plane r = oblique;
    benchmark::DoNotOptimize(r);
    int column = 0, row = 0;
    for (auto _ : state) {
        const plane_ref::vec q = plane_ref::pixel_to_patient(r, column & 511, row & 511);
        const plane_ref::vec n = plane_ref::normal(r);
        const plane_ref::vec d = plane_ref::sub(q, r.origin);
        const plane_ref::vec on = plane_ref::sub(d, plane_ref::mul(n, plane_ref::dot(n, d)));
        column = static_cast<int>(plane_ref::dot(on, r.row) / plane_ref::norm(r.row) / r.xs);
        row = static_cast<int>(plane_ref::dot(on, r.col) / plane_ref::norm(r.col) / r.ys);
        column += 3;
        row += 5;
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_PixelRoundTripReference);

// The best plain form of the same: the normal and the unit axes over the
// spacing computed once, as a plane that keeps them would.
void BM_PixelRoundTripCached(benchmark::State& state) {
    plane_ref::plane r = oblique;
    benchmark::DoNotOptimize(r);
    const plane_ref::vec n = plane_ref::normal(r);
    const plane_ref::vec across = plane_ref::mul(r.row, 1.0 / plane_ref::norm(r.row) / r.xs);
    const plane_ref::vec down = plane_ref::mul(r.col, 1.0 / plane_ref::norm(r.col) / r.ys);
    int column = 0, row = 0;
    for (auto _ : state) {
        const plane_ref::vec q = plane_ref::pixel_to_patient(r, column & 511, row & 511);
        const plane_ref::vec d = plane_ref::sub(q, r.origin);
        const plane_ref::vec on = plane_ref::sub(d, plane_ref::mul(n, plane_ref::dot(n, d)));
        column = static_cast<int>(plane_ref::dot(on, across));
        row = static_cast<int>(plane_ref::dot(on, down));
        column += 3;
        row += 5;
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_PixelRoundTripCached);

const int slice_count = 2000;

void BM_ClosestSlice(benchmark::State& state) {
    norva_log_set_level(NORVA_LOG_ERROR);
    norva_list_class list;
    for (int i = 0; i < slice_count; ++i) {
        auto p = make_plane(axial_plane(i * 0.5));
        norva_ref_list_push_back(list, p.get());
    }
    double z = 0;
    for (auto _ : state) {
        norva_ref_ptr<image_plane_class> out;
        get_closest_slice(triplet_class(3, 4, z), "1.2.3", list, out);
        z += 0.37;
        if (z > slice_count * 0.5) z = 0;
        benchmark::DoNotOptimize(out.get());
    }
    norva_ref_list_clear<image_plane_class>(list);
}
BENCHMARK(BM_ClosestSlice);

void BM_ClosestSliceReference(benchmark::State& state) {
    struct entry {
        plane_ref::plane plane;
        std::string uid;
    };
    std::vector<entry> planes;
    for (int i = 0; i < slice_count; ++i) planes.push_back(entry{axial_plane(i * 0.5), "1.2.3"});
    double z = 0;
    for (auto _ : state) {
        const plane_ref::vec point = make(3, 4, z);
        double best = 9.0e15;
        const entry* found = nullptr;
        for (const entry& e : planes) {
            if (strcasecmp(e.uid.c_str(), "1.2.3") != 0) continue;
            const plane_ref::vec n = plane_ref::cross(e.plane.row, e.plane.col);
            const double d = plane_ref::dot(plane_ref::sub(point, e.plane.origin), n) / plane_ref::norm(n);
            if (std::fabs(best) > std::fabs(d)) {
                best = d;
                found = &e;
            }
        }
        z += 0.37;
        if (z > slice_count * 0.5) z = 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ClosestSliceReference);

// The best plain form: the unit normal of each slice kept beside it and the
// frame of reference compared once for the list, not per slice.
void BM_ClosestSliceCached(benchmark::State& state) {
    struct entry {
        plane_ref::vec origin, unit_normal;
    };
    std::vector<entry> planes;
    for (int i = 0; i < slice_count; ++i) {
        const plane_ref::plane p = axial_plane(i * 0.5);
        const plane_ref::vec n = plane_ref::cross(p.row, p.col);
        planes.push_back(entry{p.origin, plane_ref::mul(n, 1.0 / plane_ref::norm(n))});
    }
    const std::string uid = "1.2.3";
    double z = 0;
    for (auto _ : state) {
        const plane_ref::vec point = make(3, 4, z);
        double best = 9.0e15;
        const entry* found = nullptr;
        if (strcasecmp(uid.c_str(), "1.2.3") == 0)
            for (const entry& e : planes) {
                const double d = plane_ref::dot(plane_ref::sub(point, e.origin), e.unit_normal);
                if (std::fabs(best) > std::fabs(d)) {
                    best = d;
                    found = &e;
                }
            }
        z += 0.37;
        if (z > slice_count * 0.5) z = 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ClosestSliceCached);

}  // namespace
