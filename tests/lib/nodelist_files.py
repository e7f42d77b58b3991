"""What the scenario helpers share: nodelist editions and nodediffs as the
hubs send them, and the stored netmail messages the runs write."""
import difflib
import glob
import os
import sys


def crc16(data):
    """The header CRC (CRC-16/XMODEM) of an edition's body, up to a 0x1A mark."""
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
    """A nodelist edition: header with CRC, BODY's non-empty lines, end-of-file mark."""
    text = b''.join(l.rstrip(b'\r\n') + b'\r\n'
                    for l in open(body, 'rb').read().splitlines() if l.strip())
    header = ';A %s -- Day number %03d : %05d\r\n' % (title, int(day), crc16(text))
    open(out, 'wb').write(header.encode() + text + b'\x1a')


def diff(old, new, out):
    """A nodediff that turns edition OLD into edition NEW."""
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


def same(a, b):
    """Exits 0 when A and B hold the same text (end-of-file marks aside)."""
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


def print_messages(directory, with_names=False):
    """One line per stored message, by number: [N.msg|]to|net/node|flavour|subject,
    then its text with CR shown as |."""
    names = glob.glob(os.path.join(directory, '*.msg')) + glob.glob(os.path.join(directory, '*.MSG'))
    for path in sorted(names, key=lambda p: int(os.path.basename(p).split('.')[0])):
        d = open(path, 'rb').read()
        line = '%s|%d/%d|%s|%s' % (cstring(d, 36, 72), word(d, 174), word(d, 166),
                                   flavour(word(d, 186)), cstring(d, 72, 144))
        print((os.path.basename(path) + '|' + line) if with_names else line)
        print('  ' + d[190:].decode('latin-1').replace('\x01', '^A').replace('\r', '|'))
