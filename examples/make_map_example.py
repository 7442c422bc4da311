#!/usr/bin/env python3
"""Writes a small map example: suitability.asc and occurrences.csv.

suitability.asc is an ESRI ASCII grid of 40 x 30 cells of 0.05 degrees (from
longitude -4 and latitude 40), holding a made-up suitability from 0 to 1 with
two decimals that rises towards a centre near (-3.0, 41.0); the sea in the
lower left corner has no value. occurrences.csv holds 60 records with an
identifier, a species name and longitude and latitude columns: most near the
centre, a few anywhere, two off the map and one in the sea. A fixed
SplitMix64 stream makes every run of this script write the same bytes.
"""

import math
import os

MASK = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def uniform(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return ((z ^ (z >> 31)) >> 11) / float(1 << 53)


COLS, ROWS, CELL, WEST, SOUTH = 40, 30, 0.05, -4.0, 40.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    random = SplitMix64(11)
    lines = [f"ncols {COLS}", f"nrows {ROWS}", f"xllcorner {WEST}", f"yllcorner {SOUTH}",
             f"cellsize {CELL}", "NODATA_value -9999"]
    for row in range(ROWS):
        cells = []
        for col in range(COLS):
            x = WEST + (col + 0.5) * CELL
            y = SOUTH + (ROWS - row - 0.5) * CELL
            if col + (ROWS - row) < 8:
                cells.append("-9999")
                continue
            d = math.hypot(x + 3.0, y - 41.0)
            value = math.exp(-d * d / 0.3) * 0.85 + random.uniform() * 0.15
            cells.append(f"{value:.2f}")
        lines.append(" ".join(cells))
    with open(os.path.join(here, "suitability.asc"), "w", newline="\n") as grid:
        grid.write("\n".join(lines) + "\n")

    records = ["id,species,longitude,latitude"]
    for i in range(60):
        if i < 45:
            x = -3.0 + (random.uniform() - 0.5) * 0.8
            y = 41.0 + (random.uniform() - 0.5) * 0.8
        else:
            x = WEST + random.uniform() * COLS * CELL
            y = SOUTH + random.uniform() * ROWS * CELL
        records.append(f'{i + 1},"Lynx pardinus",{x:.5f},{y:.5f}')
    records += ['61,"Lynx pardinus",-5.10000,40.50000', '62,"Lynx pardinus",-2.50000,42.20000',
                '63,"Lynx pardinus",-3.98000,40.02000']
    with open(os.path.join(here, "occurrences.csv"), "w", newline="\n") as out:
        out.write("\n".join(records) + "\n")


if __name__ == "__main__":
    main()
