#!/usr/bin/env python3
"""Helper of the three-week scenario: cuts the net out of a real nodelist,
makes the hubs' files and reads what the runs wrote.

  three_weeks.py net LIST DIR         net 240 of the real LIST cut into DIR/own.txt (the
                                      coordinator's 6 lines), DIR/hub100.txt (6) and
                                      DIR/hub200.txt (7): the real fields, the hubs renumbered
  three_weeks.py control TEMPLATE OWN OUT
                                      the control file: TEMPLATE with @OWN@ replaced by OWN's lines
                                      and @SYSOP100@, @SYSOP200@ by the hubs' sysops (the
                                      hub files beside OWN)
  three_weeks.py edition OUT DAY TITLE BODY
                                      a nodelist edition: header with CRC, BODY's lines, end-of-file mark
  three_weeks.py diff OLD NEW OUT     a nodediff that turns edition OLD into edition NEW
  three_weeks.py edit IN OUT NUMBER SED
                                      IN with the line of node NUMBER changed: SED is
                                      "drop-field:N" (the Nth field removed), "keyword:WORD",
                                      "drop-flag:FLAG" or "remove"; "add:LINE" appends LINE
  three_weeks.py same A B            exit 0 when A and B hold the same text (end-of-file marks aside)
  three_weeks.py messages DIR         one line per stored message, by number:
                                      to|net/node|flavour|subject, then the text with CR shown as |
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib'))
from nodelist_files import diff, edition, print_messages, same  # noqa: E402

# The lines cut from net 240: the host's own and those of two of its hubs.
# The real hubs 2100 and 1200 become hubs 100 and 200.
OWN = ['Host,240,', ',77,', ',5411,', ',5413,', ',5824,', ',5853,']
HUB100 = ['Hub,2100,', ',2120,', ',2188,', ',2198,', ',5832,', ',5833,']
HUB200 = ['Hub,1200,', ',12,', ',502,', ',1120,', ',1254,', ',1512,', ',2199,']
RENUMBERED = {'Hub,2100,': 'Hub,100,', 'Hub,1200,': 'Hub,200,'}
# Lines of the same net that the hubs add later in the weeks.
SPARE = [',5834,']


def net_lines(path):
    """The data lines of net 240 in the real list, by their start."""
    found, inside = {}, False
    for raw in open(path, 'rb').read().split(b'\x1a')[0].decode('latin-1').splitlines():
        if raw.startswith('Host,') or raw.startswith('Region,') or raw.startswith('Zone,'):
            inside = raw.startswith('Host,240,')
        if not inside or raw.startswith(';') or not raw.strip():
            continue
        for start in OWN + HUB100 + HUB200 + SPARE:
            if raw.startswith(start) and start not in found:
                found[start] = raw
    missing = [s for s in OWN + HUB100 + HUB200 + SPARE if s not in found]
    if missing:
        sys.exit('net 240 of %s lacks %s' % (path, ' '.join(missing)))
    return found


def net(path, directory):
    found = net_lines(path)
    for name, starts in (('own.txt', OWN), ('hub100.txt', HUB100), ('hub200.txt', HUB200), ('spare.txt', SPARE)):
        with open(os.path.join(directory, name), 'w', encoding='latin-1', newline='') as out:
            for start in starts:
                line = found[start]
                if start in RENUMBERED:
                    line = RENUMBERED[start] + line[len(start):]
                out.write(line + '\n')


def sysop(hub):
    """The sysop of a hub file's first line, as a control file names him."""
    return open(hub, encoding='latin-1').readline().split(',')[4].replace('_', ' ')


def control(template, own, out):
    text = open(template, encoding='latin-1').read()
    text = text.replace('@OWN@\n', open(own, encoding='latin-1').read())
    directory = os.path.dirname(own)
    for hub in ('100', '200'):
        text = text.replace('@SYSOP%s@' % hub, sysop(os.path.join(directory, 'hub%s.txt' % hub)))
    open(out, 'w', encoding='latin-1').write(text)


def edit(source, out, number, how):
    body = open(source, encoding='latin-1').read().splitlines()
    kind, _, arg = how.partition(':')
    result, hit = [], False
    for line in body:
        fields = line.split(',')
        if kind != 'add' and len(fields) > 1 and fields[1] == number:
            hit = True
            if kind == 'remove':
                continue
            if kind == 'drop-field':
                del fields[int(arg)]
            elif kind == 'keyword':
                fields[0] = arg
            elif kind == 'drop-flag':
                fields = fields[:7] + [f for f in fields[7:] if f != arg]
            line = ','.join(fields)
        result.append(line)
    if kind == 'add':
        result.append(arg)
        hit = True
    if not hit:
        sys.exit('no node %s in %s' % (number, source))
    open(out, 'w', encoding='latin-1', newline='').write(''.join(l + '\n' for l in result))


def messages(directory):
    print_messages(directory, with_names=True)


if __name__ == '__main__':
    commands = {'net': net, 'control': control, 'edition': edition, 'diff': diff, 'edit': edit, 'same': same,
                'messages': messages}
    commands[sys.argv[1]](*sys.argv[2:])
