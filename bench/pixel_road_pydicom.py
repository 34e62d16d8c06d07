#!/usr/bin/python3
"""The pixel road's numpy peer: pydicom reads and decodes, numpy's
apply_modality_lut and apply_voi_lut window, the result is made 8-bit; the
same steps bench_pixel_road times, on the files it leaves behind:

    RQ_PIXEL_ROAD_FILES=/tmp/road bench_pixel_road --benchmark_filter=window_change$
    /usr/bin/python3 bench/pixel_road_pydicom.py /tmp/road

Debian's python3 (python3-pydicom, python3-numpy, python3-gdcm for the
lossless file). Each step is repeated; the median of the repetitions is
printed in milliseconds, each repetition the mean of its runs.
"""
import statistics
import sys
import time

import numpy as np
import pydicom
from pydicom.pixel_data_handlers.util import apply_modality_lut, apply_voi_lut

FILES = (("native", "ct_native.dcm"), ("RLE 64", "ct_rle64.dcm"), ("lossless", "ct_lossless.dcm"))
WIDTH, CENTRE = 400, 40


def to_8_bit(windowed, ds):
    # apply_voi_lut gives 0 .. 2^bits - 1; the screen wants bytes.
    top = float(2 ** ds.BitsStored - 1)
    return np.clip(windowed * (255.0 / top) + 0.5, 0, 255).astype(np.uint8)


def shown(frame, ds, width):
    ds.WindowCenter, ds.WindowWidth = CENTRE, width
    return to_8_bit(apply_voi_lut(apply_modality_lut(frame, ds), ds), ds)


def first_frame(path):
    ds = pydicom.dcmread(path)
    pixels = ds.pixel_array
    frame = pixels[0] if pixels.ndim == 3 else pixels
    return shown(frame, ds, WIDTH)


def median_ms(step, repetitions, runs):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        for _ in range(runs):
            step()
        times.append((time.perf_counter() - start) / runs * 1000.0)
    return statistics.median(times)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1].rstrip("/")
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    for label, name in FILES:
        path = folder + "/" + name
        print("first_frame %-8s %10.3f ms" % (label, median_ms(lambda: first_frame(path), repetitions, 3)))

    ds = pydicom.dcmread(folder + "/ct_native.dcm")
    frame = ds.pixel_array
    widths = [WIDTH]

    def window_change():
        widths[0] = WIDTH + 1 if widths[0] == WIDTH else WIDTH
        shown(frame, ds, widths[0])

    print("window_change        %10.3f ms" % median_ms(window_change, repetitions, 20))

    def step_64_frames():
        rle = pydicom.dcmread(folder + "/ct_rle64.dcm")
        frames = rle.pixel_array
        for f in range(frames.shape[0]):
            shown(frames[f], rle, WIDTH)

    print("step_64_frames       %10.3f ms" % median_ms(step_64_frames, repetitions, 1))


if __name__ == "__main__":
    main()
