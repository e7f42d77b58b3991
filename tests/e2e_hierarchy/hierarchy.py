#!/usr/bin/env python3
"""Helper of the hierarchy scenario: the mailer between the coordinators.

  hierarchy.py mail NETMAIL MAILFILES LOWER
      Takes every stored message out of the directory NETMAIL, as a mailer
      does: a message with a file attached (attribute 0x10) carries the
      file's path as its subject; the file is copied into MAILFILES (its
      name lower-cased when LOWER is 1; MAILFILES "-" drops it, for the top
      of the hierarchy). Prints one line per message, by number:
      to|net/node|subject. Exits 1 when an attached file is missing or is
      not named by an absolute path.
"""
import glob
import os
import shutil
import sys


def word(d, at):
    return d[at] | d[at + 1] << 8


def cstring(d, start, end):
    return d[start:end].split(b'\0')[0].decode('latin-1')


def mail(netmail, mailfiles, lower):
    names = glob.glob(os.path.join(netmail, '*.msg')) + glob.glob(os.path.join(netmail, '*.MSG'))
    ok = True
    for path in sorted(names, key=lambda p: int(os.path.basename(p).split('.')[0])):
        d = open(path, 'rb').read()
        to, subject = cstring(d, 36, 72), cstring(d, 72, 144)
        print('%s|%d/%d|%s' % (to, word(d, 174), word(d, 166), subject))
        if word(d, 186) & 0x0010:
            if not os.path.isabs(subject) or not os.path.isfile(subject):
                print('attached file missing: %s' % subject, file=sys.stderr)
                ok = False
            elif mailfiles != '-':
                name = os.path.basename(subject)
                shutil.copyfile(subject, os.path.join(mailfiles, name.lower() if lower == '1' else name))
        os.remove(path)
    sys.exit(0 if ok else 1)


if __name__ == '__main__':
    commands = {'mail': mail}
    commands[sys.argv[1]](*sys.argv[2:])
