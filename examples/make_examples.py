#!/usr/bin/env python3
"""Writes the example input pair, areas.csv and presences.csv, and calibration.csv.

A made-up suitability model with integer classes 0 to 100: low classes cover
much of the map (about 6000 cells at class 0, falling to about 1500 at class
100), and the 100 presence points favour high classes (the chance of a point
in a class is its area times a weight rising exponentially with the class).
calibration.csv holds 200 more points drawn the same way after them, standing
for the records the model was fitted with. The random numbers come from a fixed SplitMix64 stream, so every run of this
script writes the same bytes.
"""

import bisect
import itertools
import math
import os

MASK = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def uniform(self):
        return (self.next() >> 11) / float(1 << 53)


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    random = SplitMix64(20240611)
    classes = range(0, 101)
    cells = [6000 - 45 * c + int(random.uniform() * 1000) - 500 for c in classes]

    weights = [n * math.exp(4.0 * c / 100) for c, n in zip(classes, cells)]
    cumulative = list(itertools.accumulate(weights))
    points = [min(bisect.bisect_right(cumulative, random.uniform() * cumulative[-1]), 100)
              for _ in range(100)]
    calibration = [min(bisect.bisect_right(cumulative, random.uniform() * cumulative[-1]), 100)
                   for _ in range(200)]

    with open(os.path.join(folder, "areas.csv"), "w", newline="") as f:
        f.write("Class,Pixels\r\n")
        for c, n in zip(classes, cells):
            f.write(f"{c},{n}\r\n")
    with open(os.path.join(folder, "presences.csv"), "w", newline="") as f:
        f.write("Id,Value\r\n")
        for i, c in enumerate(points, start=1):
            f.write(f"{i},{c}\r\n")
    with open(os.path.join(folder, "calibration.csv"), "w", newline="") as f:
        f.write("Id,Value\r\n")
        for i, c in enumerate(calibration, start=1):
            f.write(f"{i},{c}\r\n")


if __name__ == "__main__":
    main()
