#!/usr/bin/env python3
"""Writes a composite for timing a /Process run on a real pair of editions:
this week's published world list cut into its zone segments
(master/ZONEn.DDD, each from its Zone line to the next), the lines above
the first zone as the composite's own file, last week's published edition
as out/WORLD.PPP (the one the nodediff is made against), TALVEN.CTL with
FLAGS and OUTDIFF set, COMPRESS.CTL and the standard flag set.

world_zones.py THIS_WEEK LAST_WEEK FLAGS_CTL DIRECTORY"""
import os
import re
import shutil
import sys


def main():
    this_week, last_week, flags_ctl, directory = sys.argv[1:5]
    day = os.path.splitext(this_week)[1][1:]
    previous_day = os.path.splitext(last_week)[1][1:]
    with open(this_week, "rb") as f:
        lines = f.read().rstrip(b"\x1a").split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    head, zones = [], []
    for line in lines:
        match = re.match(rb"Zone,(\d+),", line)
        if match:
            zones.append((int(match.group(1)), []))
        (zones[-1][1] if zones else head).append(line)
    for sub in ("master", "update", "out"):
        os.makedirs(os.path.join(directory, sub), exist_ok=True)

    def write(name, body):
        with open(os.path.join(directory, "master", name), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in body) + b"\x1a")

    write("WORLD.TXT", head[1:])  # the edition's own first line is made anew
    for zone, body in zones:
        write("ZONE%d.%s" % (zone, day), body)
    shutil.copy(last_week, os.path.join(directory, "out", "WORLD." + previous_day))
    shutil.copy(flags_ctl, os.path.join(directory, "FLAGS.CTL"))
    with open(os.path.join(directory, "TALVEN.CTL"), "w", newline="\r\n") as f:
        f.write("MAKE COMPOSITE WORLD.TXT\nNAME World\nPUBLISH FRIDAY\nNETADDRESS 1:1/0\n"
                "MASTER master\nUPDATE update\nOUTPATH out\nOUTFILE WORLD\nOUTDIFF NODEDIFF\n"
                "BAUDRATE 300,1200,2400,9600,14400,16800,19200,28800,33600\nFLAGS\nLOGLEVEL 2\nFILES\n")
        for zone, _ in zones:
            f.write("ZONE %d ZONE%d %d:%d/0 <Coordinator %d>\n" % (zone, zone, zone, zone, zone))
    with open(os.path.join(directory, "COMPRESS.CTL"), "w", newline="\r\n") as f:
        f.write("ZIP\n")


if __name__ == "__main__":
    main()
