#!/usr/bin/env python3
"""The message catalogue keeps one help text per holder: the first text asked under it. Two help keys
with different texts under one holder would show each other's text, so this check reads every help key
the program's sources spell out and fails on any holder asked for two texts."""
import re
import sys
from collections import defaultdict
from pathlib import Path

STRING = r'"(?:[^"\\]|\\.)*"'
LITERALS = re.compile(r'\s*((?:' + STRING + r'\s*)+)')
CONSTANT = re.compile(r'\b(k\w+)(?:\[\])?\s*=\s*((?:' + STRING + r'\s*)+);')
CALL = re.compile(r'(?:cvtext::Help|CvDb_GetCVAP(?:_KW)?\s*\(\s*CV_MSG_HELP\s*,)\s*\(?')


def joined(literals):
    return ''.join(bytes(m[1:-1], 'utf-8').decode('unicode_escape') for m in re.findall(STRING, literals))


def keys_of(text, constants):
    for call in CALL.finditer(text):
        rest = text[call.end():]
        literal = LITERALS.match(rest)
        if literal and not rest[literal.end():].lstrip().startswith('+'):
            yield joined(literal.group(1))
            continue
        name = re.match(r'\s*(?:cvtext::)?(k\w+)\s*[),]', rest)
        if name and name.group(1) in constants:
            yield constants[name.group(1)]


def main(desk):
    sources = [p for p in Path(desk).rglob('*') if p.suffix in ('.cpp', '.h') and 'tests' not in p.parts]
    constants = {}
    texts = {p: p.read_text(encoding='utf-8', errors='replace') for p in sources}
    for text in texts.values():
        for name, literals in CONSTANT.findall(text):
            constants.setdefault(name, joined(literals))
    holders = defaultdict(set)
    where = defaultdict(set)
    for path, text in texts.items():
        for key in keys_of(text, constants):
            if '/' not in key:
                continue
            holder, last = key.rsplit('/', 1)
            holders[holder].add(last)
            where[holder].add(str(path.relative_to(desk)))
    clashes = {h: t for h, t in holders.items() if len(t) > 1}
    for holder, lasts in sorted(clashes.items()):
        print(f'{holder}: {sorted(lasts)} ({", ".join(sorted(where[holder]))})')
    print(f'{len(holders)} holders of help texts, {len(clashes)} asked for more than one text')
    return 1 if clashes else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
