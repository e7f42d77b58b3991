#!/usr/bin/env python3
"""Helper of the week scenario: makes the hubs' files and reads what the runs wrote.

  week.py edition OUT DAY TITLE BODY  a nodelist edition: header with CRC, BODY's lines, end-of-file mark
  week.py diff OLD NEW OUT            a nodediff that turns edition OLD into edition NEW
  week.py corrupt FILE                one byte of the first data line changed, the header kept
  week.py crc FILE                    exit 0 when the header CRC matches the body
  week.py same A B                    exit 0 when A and B hold the same text (end-of-file marks aside)
  week.py messages DIR                one line per stored message, by number:
                                      to|net/node|flavour|subject, then the text with CR shown as |
  week.py packets DIR                 one line per message in the outbound packets:
                                      to|net/node|flavour|subject
"""
import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
from nodelist_files import crc16, diff, edition, print_messages, same, text_of, word  # noqa: E402


def corrupt(path):
    data = bytearray(open(path, 'rb').read())
    at = data.index(b'\n') + 20
    data[at] = ord('x') if data[at] != ord('x') else ord('y')
    open(path, 'wb').write(bytes(data))


def crc(path):
    text = text_of(path)
    header, _, body = text.partition(b'\n')
    sys.exit(0 if int(header.rstrip(b'\r')[-5:]) == crc16(body) else 1)


def messages(directory):
    print_messages(directory)


def packets(directory):
    kinds = {'cut': 'crash', 'hut': 'hold', 'out': 'normal'}
    found = []
    for path in sorted(glob.glob(os.path.join(directory, '*.?ut'))):
        d = open(path, 'rb').read()
        at = 58
        while at + 14 <= len(d) and word(d, at) == 2:
            dest_node, dest_net = word(d, at + 4), word(d, at + 8)
            fields = []
            at += 14
            for _ in range(5):  # date, to, from, subject, text
                end = d.index(b'\0', at)
                fields.append(d[at:end].decode('latin-1'))
                at = end + 1
            found.append('%s|%d/%d|%s|%s' % (fields[1], dest_net, dest_node, kinds[path[-3:]], fields[3]))
    print('\n'.join(sorted(found)))


if __name__ == '__main__':
    commands = {'edition': edition, 'diff': diff, 'corrupt': corrupt, 'crc': crc, 'same': same,
                'messages': messages, 'packets': packets}
    commands[sys.argv[1]](*sys.argv[2:])
