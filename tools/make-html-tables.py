#!/usr/bin/env python3
"""Writes the two reference tables of the HTML registries, run once by hand:

  src/html/HtmlSymbolTable.cpp  the HTML 4.01 named character references (from
                                Python's html.entities) plus the four diagonal
                                arrows, sorted by bytes;
  src/html/CssColorTable.cpp    the CSS Color 3 named colours (from the
                                css-parsing-tests suite's keyword list) without
                                the 'grey' spellings (lightgrey alone is kept
                                under that spelling, not as lightgray).

Usage: tools/make-html-tables.py   (from the project root)
"""
import contextlib
import html.entities
import io
import os
import runpy

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUITE = os.path.join(ROOT, '..', 'shared', 'suites', 'css-parsing-tests', 'make_color3_keywords.py')


def symbols():
    rows = dict(html.entities.name2codepoint)
    assert len(rows) == 252, len(rows)
    rows.update({'nearr': 0x2197, 'nwarr': 0x2196, 'searr': 0x2198, 'swarr': 0x2199})
    names = sorted(rows, key=lambda n: n.encode('ascii'))
    out = ['// Named character references, sorted by bytes (upper case first). Written by',
           '// tools/make-html-tables.py; do not edit.',
           '#include "html/HtmlRegistry.h"', '',
           'const HTML_SYMBOL_ROW HtmlSymbolTable[HTML_SYMBOL_ROW_COUNT] = {',
           '    {nullptr, 0},']
    for n in names:
        out.append('    {"%s", 0x%04X},' % (n, rows[n]))
    out.append('};')
    return '\n'.join(out) + '\n'


def colors():
    with contextlib.redirect_stdout(io.StringIO()):  # the suite's script prints its JSON
        keywords = runpy.run_path(SUITE, run_name='tables')['all_keywords']
    table = {}
    for name, rgba in keywords:
        if name == 'transparent' or 'grey' in name and name != 'lightgrey' or name == 'lightgray':
            continue
        table[name] = rgba
    assert len(table) == 140, len(table)
    out = ['// Named colours 0x00RRGGBB in the registry collation. Written by',
           '// tools/make-html-tables.py; do not edit.',
           '#include "html/StyleRegistry.h"', '',
           'const CSS_COLOR_ROW CssColorTable[CSS_COLOR_ROW_COUNT] = {',
           '    {nullptr, 0},']
    for name in sorted(table):
        r, g, b, _ = table[name]
        out.append('    {"%s", 0x%02X%02X%02X},' % (name.upper(), r, g, b))
    out.append('};')
    return '\n'.join(out) + '\n'


def main():
    folder = os.path.join(ROOT, 'src', 'html')
    with open(os.path.join(folder, 'HtmlSymbolTable.cpp'), 'w') as f:
        f.write(symbols())
    with open(os.path.join(folder, 'CssColorTable.cpp'), 'w') as f:
        f.write(colors())


if __name__ == '__main__':
    main()
