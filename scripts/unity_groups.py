#!/usr/bin/env python3
"""The engine's and the desktop's .cpp files compile in groups, one translation unit a group
(CMake's unity build, GROUP mode): most of a file's compile time is the headers it includes,
parsed once a group instead of once a file. Putting two files in one unit is safe only when
neither can see the other's file-local names: a helper in one file's anonymous namespace
that shares its name with a helper of the other would be redefined (a compile error) or,
worse, overloaded, so a call could silently pick the other file's helper. This script
groups the files so that no group holds two files that define the same name at namespace
scope where one of them is file-local (an anonymous namespace or static), nor a file whose
local function shares its name with a function a header of the other file declares, and keeps a file
with a file-scope `using namespace` only with files that use the same namespaces (the
directive would reach into every later file of its unit). A file with a #define or a
#pragma outside a function compiles alone.

  scripts/unity_groups.py --write   regroup and write scripts/unity_groups.txt
  scripts/unity_groups.py --check   fail (exit 1) if a group in that file holds a clash

It reads the sources with universal-ctags. CMakeLists.txt reads the groups; a file that no
group names (a new file) compiles alone until the list is written again.
"""
import collections
import glob
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = os.path.join(ROOT, 'scripts', 'unity_groups.txt')
MAX_FILES = 8
MAX_LINES = 4000


def library_of(path):
    p = path.split('/')
    if p[0] == 'platform':
        return 'tbk_platform'
    if p[0] == 'fsrc':
        return 'tbk_data' if p[1] in ('datafiles', 'transform') else 'tbk_' + p[1]
    if p[0] == 'gui':
        return 'tbk_' + p[1]
    return None


def sources():
    files = []
    for pattern in ('platform/**/*.cpp', 'fsrc/**/*.cpp', 'gui/plots/*.cpp', 'gui/shell/**/*.cpp'):
        files += glob.glob(pattern, root_dir=ROOT, recursive=True)
    return sorted(f for f in files if library_of(f))


USING_DIRECTIVE = re.compile(r'^using\s+namespace\s+([A-Za-z_:]+)\s*;', re.M)
USING_DECLARATION = re.compile(r'^\s*using\s+[A-Za-z_:]+::([A-Za-z_~][A-Za-z_0-9]*)\s*;', re.M)
PREPROCESSOR_ALONE = re.compile(r'^\s*#\s*(define|undef|pragma(?!\s+once))\b', re.M)


class Unit:
    def __init__(self, path):
        self.path = path
        self.local = set()     # names only this file can see (anonymous namespace, static)
        self.names = set()     # every name the file defines at namespace scope
        text = open(os.path.join(ROOT, path), encoding='utf-8', errors='replace').read()
        self.lines = text.count('\n')
        self.using = tuple(sorted(set(USING_DIRECTIVE.findall(text))))
        self.names |= set(USING_DECLARATION.findall(text))
        self.alone = bool(PREPROCESSOR_ALONE.search(text))


KINDS = ('function', 'prototype', 'variable', 'externvar', 'class', 'struct', 'enum', 'union',
         'typedef', 'alias', 'enumerator')


def read_units(files):
    units = {f: Unit(f) for f in files}
    out = subprocess.run(['ctags', '--output-format=json', '--fields=+KzSeE', '--kinds-c++=+fpvxe',
                          '-o', '-'] + files, cwd=ROOT, capture_output=True, text=True, check=True)
    for line in out.stdout.splitlines():
        tag = json.loads(line)
        if tag.get('_type') != 'tag' or tag.get('kind') not in KINDS:
            continue
        name, unit = tag['name'], units.get(tag['path'])
        if unit is None or name.startswith('__anon') or name == 'operator':
            continue
        scope, scope_kind = tag.get('scope', ''), tag.get('scopeKind', 'namespace')
        parts = scope.split('::') if scope else []
        if tag['kind'] == 'enumerator':
            # An unscoped enumeration's names belong to the scope around the enumeration.
            if scope_kind != 'enum' or 'enum class' in tag.get('pattern', ''):
                continue
            parts = parts[:-1]
        elif scope and scope_kind != 'namespace':
            continue
        local = any(p.startswith('__anon') for p in parts) or (
            bool(tag.get('file')) and tag['kind'] in ('function', 'variable'))
        unit.names.add(name)
        if local:
            unit.local.add(name)
    closures = include_closures(files)
    declared = header_names({h for c in closures.values() for h in c})
    for unit in units.values():
        unit.includes = closures[unit.path]
        # The headers that declare one of the file's local names and that it does not include.
        unit.hidden = {}
        for name in unit.local & set(declared):
            headers = declared[name] - unit.includes
            if headers:
                unit.hidden[name] = headers
    return units


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def include_closures(files):
    """Every project header each file includes, directly or through other headers."""
    direct = {}

    def resolve(path):
        if path not in direct:
            direct[path] = []
            text = open(os.path.join(ROOT, path), encoding='utf-8', errors='replace').read()
            for name in INCLUDE.findall(text):
                for candidate in (os.path.normpath(os.path.join(os.path.dirname(path), name)), name):
                    if os.path.isfile(os.path.join(ROOT, candidate)):
                        direct[path].append(candidate)
                        resolve(candidate)
                        break
        return direct[path]

    closures = {}
    for f in files:
        seen, stack = set(), list(resolve(f))
        while stack:
            h = stack.pop()
            if h not in seen:
                seen.add(h)
                stack.extend(direct[h])
        closures[f] = seen
    return closures


def header_names(headers):
    """The names project headers declare at namespace scope: a file-local function of the
    same name in a file that does not include the header would overload it in a unit whose
    other file does (any other kind of name would be ambiguous there)."""
    out = subprocess.run(['ctags', '--output-format=json', '--fields=+KzSeE', '--kinds-c++=+pxe',
                          '-o', '-'] + sorted(headers), cwd=ROOT, capture_output=True, text=True,
                         check=True)
    declared = collections.defaultdict(set)
    for line in out.stdout.splitlines():
        tag = json.loads(line)
        if tag.get('_type') == 'tag' and tag.get('kind') in KINDS and \
           tag.get('scopeKind', 'namespace') == 'namespace' and '__anon' not in tag.get('scope', ''):
            declared[tag['name']].add(tag['path'])
    return declared


def clash_names(a, b):
    names = a.local & b.names | b.local & a.names
    for x, y in ((a, b), (b, a)):
        for name, headers in x.hidden.items():
            if headers & y.includes:
                names.add(name)
    return names


def clash(a, b):
    return a.alone or b.alone or a.using != b.using or bool(clash_names(a, b))


def regroup(units):
    groups = []   # (library, [units])
    for path in sorted(units):
        unit, library = units[path], library_of(path)
        for lib, members in groups:
            if lib == library and len(members) < MAX_FILES and \
               sum(m.lines for m in members) + unit.lines <= MAX_LINES and \
               not any(clash(unit, m) for m in members):
                members.append(unit)
                break
        else:
            groups.append((library, [unit]))
    return [(lib, [m.path for m in members]) for lib, members in groups if len(members) > 1]


def read_list():
    groups = []
    with open(LIST, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                name, files = line.split(':', 1)
                groups.append((name.strip(), files.split()))
    return groups


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else '--check'
    files = sources()
    units = read_units(files)
    if mode == '--write':
        groups = regroup(units)
        counts = collections.Counter()
        with open(LIST, 'w', encoding='utf-8') as f:
            f.write('# The unity groups: each line compiles as one translation unit. Written by\n'
                    '# scripts/unity_groups.py --write, checked by its --check (a test of make test).\n')
            for lib, paths in groups:
                counts[lib] += 1
                f.write(f'{lib}_{counts[lib]}: {" ".join(paths)}\n')
        grouped = sum(len(p) for _, p in groups)
        print(f'{len(groups)} groups hold {grouped} of {len(files)} files')
        return 0
    problems = []
    for name, paths in read_list():
        present = [units[p] for p in paths if p in units]
        libraries = {library_of(p) for p in paths}
        if len(libraries) > 1:
            problems.append(f'{name}: files of more than one library')
        for i, a in enumerate(present):
            for b in present[i + 1:]:
                if clash(a, b):
                    why = sorted(clash_names(a, b))
                    reason = (f'both define {", ".join(why)}' if why else
                              'a file-scope using-directive or preprocessor line')
                    problems.append(f'{name}: {a.path} and {b.path}: {reason}')
    for p in problems:
        print(p)
    if problems:
        print('Rename or fold the names, or run scripts/unity_groups.py --write.')
        return 1
    print('the unity groups hold no clash')
    return 0


if __name__ == '__main__':
    sys.exit(main())
