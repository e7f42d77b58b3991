#!/usr/bin/env python3
"""Writes two weekly editions of a zone segment for the nodediff benchmark.

nodediff_gen.py LINES DIRECTORY writes DIRECTORY/ZONE1.116 with about LINES
lines and DIRECTORY/ZONE1.123 from it with about 1% of the node lines
changed, 1% dropped and 1% added. The CRC is disabled (00000), which costs the
producer's checks the same work as a real one.
"""
import random
import sys


def header(day):
    return ";A Zone 1 Nodelist for Friday, May 2, 2014 -- Day number %03d : 00000" % day


def node_line(rng, number):
    return ",%d,System_%d,City_%d,Sysop_%d,1-%03d-%03d-%04d,9600,CM,XA,V32B,V42B" % (
        number, rng.randrange(100000), rng.randrange(5000), rng.randrange(100000),
        rng.randrange(200, 999), rng.randrange(200, 999), rng.randrange(10000))


def first_edition(rng, lines):
    out = [header(116)] + [";A line %d of the prolog" % k for k in range(20)]
    out.append("Zone,1,Zone_One,Somewhere,Coordinator,-Unpublished-,300,CM")
    region = net = 0
    while len(out) < lines:
        if len(out) % 3000 == 0:
            region += 1
            out.append("Region,%d,Region_%d,Place,Op,-Unpublished-,300" % (region, region))
        if len(out) % 150 == 0:
            net += 1
            out.append("Host,%d,Net_%d,Place,Op,1-555-555-%04d,9600,CM" % (net, net, net))
            out.append(";")
        out.append(node_line(rng, len(out) % 150 + 1))
    return out


def next_edition(rng, previous):
    out = [header(123)] + previous[1:21]
    # Nodes come, go and change; the Zone, Region and Host lines and the ";"
    # separators stay. (A dropped separator makes the greedy script match
    # the next net's separator and rewrite every net after it.)
    for line in previous[21:]:
        roll = rng.random() if line.startswith(",") else 0.5
        if roll < 0.01:
            continue  # dropped
        if roll < 0.02:
            line = line.replace(",9600,", ",14400,", 1)  # changed
        out.append(line)
        if roll > 0.99:
            out.append(node_line(rng, rng.randrange(1, 300)))  # added
    return out


def write(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))
        f.write(b"\x1a")


def main():
    lines, directory = int(sys.argv[1]), sys.argv[2]
    rng = random.Random(lines)
    previous = first_edition(rng, lines)
    write(directory + "/ZONE1.116", previous)
    write(directory + "/ZONE1.123", next_edition(rng, previous))


if __name__ == "__main__":
    main()
