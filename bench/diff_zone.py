#!/usr/bin/env python3
"""Writes a zone for timing a /Process run that makes a nodediff: the two
weekly editions of nodediff_gen.py become the zone's source file of last
week (master/ZONE1.OLD) and of this week (master/ZONE1.NEW), with a
TALVEN.CTL that compiles master/ZONE1.TXT into out/ZONE1.nnn and writes the
nodediff against last week's edition to out/NODEDIFF.nnn.

diff_zone.py LINES DIRECTORY"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nodediff_gen  # noqa: E402


def write_source(path, lines):
    # The edition's own header gives way to the source file's comment.
    with open(path, "wb") as f:
        f.write(b";A Zone 1 source for timing\r\n")
        f.write("".join(line + "\r\n" for line in lines[1:]).encode("ascii"))
        f.write(b"\x1a")


def main():
    lines, directory = int(sys.argv[1]), sys.argv[2]
    rng = random.Random(lines)
    previous = nodediff_gen.first_edition(rng, lines)
    current = nodediff_gen.next_edition(rng, previous)
    for sub in ("master", "update", "out"):
        os.makedirs(os.path.join(directory, sub), exist_ok=True)
    write_source(os.path.join(directory, "master", "ZONE1.OLD"), previous)
    write_source(os.path.join(directory, "master", "ZONE1.NEW"), current)
    with open(os.path.join(directory, "TALVEN.CTL"), "w", newline="\r\n") as f:
        f.write("MAKE ZONE 1 ZONE1.TXT\nNAME Zone1\nPUBLISH FRIDAY\nNETADDRESS 1:1/0\n"
                "MASTER master\nUPDATE update\nOUTPATH out\nOUTFILE ZONE1\nOUTDIFF NODEDIFF\n"
                "BAUDRATE 300,1200,2400,9600,14400\nLOGLEVEL 2\n")
    with open(os.path.join(directory, "COMPRESS.CTL"), "w", newline="\r\n") as f:
        f.write("ZIP\n")


if __name__ == "__main__":
    main()
