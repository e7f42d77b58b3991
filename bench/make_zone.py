#!/usr/bin/env python3
"""Writes a large region for timing a process run: 98 net segments and the
region's own source file (99 segment files, the most a control file can
name), about 60 000 data lines with realistic flags, plus TALVEN.CTL and
COMPRESS.CTL.  Usage: make_zone.py DIR [LINES]"""
import os, random, sys

out = sys.argv[1]
total = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
random.seed(250)
nets = list(range(2400, 2498))
per_file = total // (len(nets) + 1)
flag_pool = ["CM", "XA", "XW", "MO", "LO", "V32B", "V34", "V42B", "VFC", "ZYX", "H16", "X75", "IBN",
             "ITN", "IFC", "INA:fido.example.net", "IBN:24555", "U,ENC", "U,NC", "#02", "#09", "PING"]
os.makedirs(os.path.join(out, "master"), exist_ok=True)


def node_line(keyword, number, net):
    flags = random.sample(flag_pool, random.randint(2, 7))
    baud = random.choice(["9600", "9600", "9600", "2400", "33600", "300"])
    return "%s,%d,Board_%d_%d,Town_%d,Sysop %d %d,49-%d-555-%04d,%s,%s" % (
        keyword, number, net, number, net, net, number, net % 100 + 20, number, baud, ",".join(flags))


def write(name, header, lines):
    with open(os.path.join(out, "master", name), "w", newline="\r\n") as f:
        f.write(header + " : 00000\n")
        f.write(";S Generated segment for timing\n")
        for line in lines:
            f.write(line + "\n")
        f.write("\x1a")


def net_lines(net, count):
    lines = [node_line("Host", net, net)]
    hub = 0
    for n in range(1, count):
        if n % 50 == 1:
            hub = n
            lines.append(node_line("Hub", n, net))
        elif n % 97 == 0:
            lines.append(node_line("Pvt", n, net).replace("49-%d-555-%04d" % (net % 100 + 20, n), "-Unpublished-"))
        else:
            lines.append(node_line("", n, net))
    return lines


own = ["Region,25,Region_25,Hamburg,Lena Wulf,49-40-555-0001,9600,CM,XA,V34,IBN"] + net_lines(2499, per_file - 1)
write("REGION25.TXT", ";A Region 25 Nodelist for Friday, December 18, 2026 -- Day number 352", own)
for net in nets:
    write("NET%d.352" % net, ";A Net %d Nodelist for Friday, December 18, 2026 -- Day number 352" % net,
          net_lines(net, per_file))

with open(os.path.join(out, "TALVEN.CTL"), "w", newline="\r\n") as f:
    f.write("MAKE REGION 25 REGION25.TXT\nNAME Region25\nPUBLISH FRIDAY\nNETADDRESS 2:25/0\n"
            "MASTER master\nUPDATE update\nOUTPATH out\nOUTFILE REGION25\nMINPHONE 4\n"
            "BAUDRATE 300,1200,2400,9600,33600\nPRIVATE HOST\nFLAGS\nLOGLEVEL 2\nFILES\n")
    for net in nets:
        f.write("NETWORK %d NET%d 2:%d/0 <Coordinator %d>\n" % (net, net, net, net))
with open(os.path.join(out, "COMPRESS.CTL"), "w", newline="\r\n") as f:
    f.write("ZIP\n")
