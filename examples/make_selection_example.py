#!/usr/bin/env python3
"""Writes the selection example in selection/: three candidate maps of the
example species and the records split for them.

smooth.asc is suitability.asc averaged over each cell's 3 x 3 neighbours with
a value; noisy.asc is suitability.asc with Gaussian noise (sd 0.06) added,
negatives set to 0. calibration.csv holds the odd records of occurrences.csv
(the first, the third, ...), test.csv the even ones. models.csv names the
three candidates (the plain map is suitability.asc itself) with made-up
numbers of parameters. A fixed SplitMix64 stream makes every run of this
script write the same bytes.
"""

import math
import os

MASK = (1 << 64) - 1
HERE = os.path.dirname(os.path.abspath(__file__))


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def uniform(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return ((z ^ (z >> 31)) >> 11) / float(1 << 53)

    def normal(self):
        u = 1.0 - self.uniform()
        return math.sqrt(-2.0 * math.log(u)) * math.cos(2.0 * math.pi * self.uniform())


def read_grid(path):
    with open(path) as f:
        lines = f.read().split("\n")
    header = lines[:6]
    nodata = float(header[5].split()[1])
    grid = [[float(v) for v in line.split()] for line in lines[6:] if line.strip()]
    return header, nodata, grid


def write_grid(path, header, nodata, grid):
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(header) + "\n")
        for row in grid:
            f.write(" ".join("-9999" if v == nodata else "%.4f" % v for v in row) + "\n")


def main():
    header, nodata, grid = read_grid(os.path.join(HERE, "suitability.asc"))
    rows, cols = len(grid), len(grid[0])
    out = os.path.join(HERE, "selection")
    os.makedirs(out, exist_ok=True)

    smooth = []
    for i in range(rows):
        row = []
        for j in range(cols):
            if grid[i][j] == nodata:
                row.append(nodata)
                continue
            near = [grid[a][b] for a in range(max(0, i - 1), min(rows, i + 2))
                    for b in range(max(0, j - 1), min(cols, j + 2)) if grid[a][b] != nodata]
            row.append(sum(near) / len(near))
        smooth.append(row)
    write_grid(os.path.join(out, "smooth.asc"), header, nodata, smooth)

    stream = SplitMix64(34)
    noisy = [[v if v == nodata else max(0.0, v + 0.06 * stream.normal()) for v in row] for row in grid]
    write_grid(os.path.join(out, "noisy.asc"), header, nodata, noisy)

    with open(os.path.join(HERE, "occurrences.csv")) as f:
        lines = f.read().splitlines()
    for name, keep in (("calibration.csv", 0), ("test.csv", 1)):
        with open(os.path.join(out, name), "w", newline="\n") as f:
            f.write("\n".join([lines[0]] + [l for k, l in enumerate(lines[1:]) if k % 2 == keep]) + "\n")

    with open(os.path.join(out, "models.csv"), "w", newline="\n") as f:
        f.write("name,model,parameters,calibration_occurrences\n"
                "plain,../suitability.asc,4,calibration.csv\n"
                "smooth,smooth.asc,2,calibration.csv\n"
                "noisy,noisy.asc,12,calibration.csv\n")


if __name__ == "__main__":
    main()
