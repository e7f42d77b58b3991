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
import difflib
import glob
import os
import sys


def crc16(data):
    crc = 0
    for b in data:
        if b == 26:
            break
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def text_of(path):
    return open(path, 'rb').read().split(b'\x1a')[0]


def lines(path):
    return text_of(path).splitlines(keepends=True)


def edition(out, day, title, body):
    text = b''.join(l.rstrip(b'\r\n') + b'\r\n'
                    for l in open(body, 'rb').read().splitlines() if l.strip())
    header = ';A %s -- Day number %03d : %05d\r\n' % (title, int(day), crc16(text))
    open(out, 'wb').write(header.encode() + text + b'\x1a')


def diff(old, new, out):
    a, b = lines(old), lines(new)
    result = [a[0], b'D1\r\n', b'A1\r\n', b[0]]
    matcher = difflib.SequenceMatcher(None, a[1:], b[1:], autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag == 'equal':
            result.append(b'C%d\r\n' % (i2 - i1))
            continue
        if i2 > i1:
            result.append(b'D%d\r\n' % (i2 - i1))
        if j2 > j1:
            result.append(b'A%d\r\n' % (j2 - j1))
            result.extend(b[1 + j1:1 + j2])
    open(out, 'wb').write(b''.join(result))


def corrupt(path):
    data = bytearray(open(path, 'rb').read())
    at = data.index(b'\n') + 20
    data[at] = ord('x') if data[at] != ord('x') else ord('y')
    open(path, 'wb').write(bytes(data))


def crc(path):
    text = text_of(path)
    header, _, body = text.partition(b'\n')
    sys.exit(0 if int(header.rstrip(b'\r')[-5:]) == crc16(body) else 1)


def same(a, b):
    sys.exit(0 if text_of(a) == text_of(b) else 1)


def word(d, at):
    return d[at] | d[at + 1] << 8


def flavour(attributes):
    if attributes & 0x0002:
        return 'crash'
    if attributes & 0x0200:
        return 'hold'
    return 'normal'


def cstring(d, start, end):
    return d[start:end].split(b'\0')[0].decode('latin-1')


def messages(directory):
    names = glob.glob(os.path.join(directory, '*.msg')) + glob.glob(os.path.join(directory, '*.MSG'))
    for path in sorted(names, key=lambda p: int(os.path.basename(p).split('.')[0])):
        d = open(path, 'rb').read()
        print('%s|%d/%d|%s|%s' % (cstring(d, 36, 72), word(d, 174), word(d, 166),
                                  flavour(word(d, 186)), cstring(d, 72, 144)))
        print('  ' + d[190:].decode('latin-1').replace('\x01', '^A').replace('\r', '|'))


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
