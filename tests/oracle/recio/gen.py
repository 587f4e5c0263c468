#!/usr/bin/env python3
"""Builds the Fortran oracle program from the case lists and turns its output into the
tables the record I/O tests read.

  gen.py fortran write_cases.in read_cases.in > oracle.f90
  gen.py merge write_cases.in read_cases.in raw.txt > (two tables, see gen.sh)

Case lists: one case a line, fields separated by TABs; '#' lines are comments.
  write:  FORMAT <TAB> item <TAB> item ...
          item: 'i 42' integer, 'r 0.125' real (also 'r inf', 'r -inf', 'r nan'),
                'a text' text, 'c text' one item per character (a CHARACTER*1 array)
  read:   FMT <TAB> FORMAT <TAB> targets <TAB> record <TAB> record ...
          targets: blank-separated i, r or aN (text of N characters)
          LIST <TAB> n <TAB> record   (list-directed read of up to n reals)
"""
import sys


def fortran_string(text):
    return "'" + text.replace("'", "''") + "'"


def real_literal(text):
    t = text.strip().lower()
    if t in ("inf", "+inf"):
        return "ieee_value(1d0, ieee_positive_inf)"
    if t == "-inf":
        return "ieee_value(1d0, ieee_negative_inf)"
    if t == "nan":
        return "ieee_value(1d0, ieee_quiet_nan)"
    if "e" in t:
        return t.replace("e", "d")
    if "d" in t:
        return t
    return t + "d0"


def fortran_items(fields):
    out = []
    for f in fields:
        kind, value = f[0], f[2:]
        if kind == "i":
            out.append(value if abs(int(value)) < 2**31 else value + "_8")
        elif kind == "r":
            out.append(real_literal(value))
        elif kind == "a":
            out.append(fortran_string(value))
        elif kind == "c":
            out.extend(fortran_string(ch) for ch in value)
        else:
            raise SystemExit("bad item " + f)
    return out


def random_cases(count=1500, seed=1105):
    """Single-item cases of random descriptors and values: ties, values that round into a
    new digit, and magnitudes from tiny to huge. The same seed gives the same cases."""
    import random
    rng = random.Random(seed)
    cases = []
    for _ in range(count):
        kind = rng.choice(["F", "F", "E", "G", "G", "D", "ES", "PE", "PF", "I"])
        if kind == "I":
            w = rng.randint(1, 12)
            m = rng.choice([None, None, rng.randint(0, w)])
            v = rng.choice([rng.randint(-999, 999), rng.randint(-10**9, 10**9), 0])
            fmt = "(I%d)" % w if m is None else "(I%d.%d)" % (w, m)
            cases.append((fmt, "i %d" % v))
            continue
        d = rng.randint(0, 9)
        style = rng.randint(0, 4)
        if style == 0:  # a decimal tie at some digit
            v = (rng.randint(0, 99999) + 0.5) / 10 ** rng.randint(0, 6)
        elif style == 1:  # just below a power of ten: rounds into a new digit
            v = 10.0 ** rng.randint(-5, 8) * (1 - 10.0 ** -rng.randint(2, 9))
        elif style == 2:
            v = rng.uniform(-1, 1) * 10.0 ** rng.randint(-320, 308)
        else:
            v = round(rng.uniform(-1000, 1000), rng.randint(0, 6))
        if rng.random() < 0.3:
            v = -v
        if kind == "F":
            fmt = "(F%d.%d)" % (rng.randint(d + 1, d + 14), d)
        elif kind == "PF":
            k = rng.randint(-3, 3)
            fmt = "(%dP,F%d.%d)" % (k, rng.randint(d + 1, d + 14), d)
        elif kind == "PE":
            d = max(d, 2)
            k = rng.randint(-d + 1, d + 1)
            fmt = "(%dP,E%d.%d)" % (k, rng.randint(d + 5, d + 12), d)
        else:
            d = max(d, 1)
            e = rng.choice(["", "", "E3", "E1"]) if kind != "D" else ""
            fmt = "(%s%d.%d%s)" % (kind, rng.randint(d + 3, d + 12), d, e)
        cases.append((fmt, "r " + repr(v)))
    return cases


def load(path):
    cases = []
    with open(path) as fh:
        for line in fh:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cases.append(line.split("\t"))
    return cases


def emit_fortran(write_cases, read_cases):
    p = []
    p.append("! Oracle for the record I/O layer: each case writes its records to standard")
    p.append("! output between marker lines, so trailing blanks and empty records survive.")
    p.append("! Made by gen.py from write_cases.in and read_cases.in; run by gen.sh.")
    p.append("program recio_oracle")
    p.append("  use, intrinsic :: ieee_arithmetic")
    p.append("  implicit none")
    p.append("  integer :: ios, k, n")
    p.append("  integer :: iv(20)")
    p.append("  real(8) :: rv(40)")
    p.append("  character(len=200) :: av(20)")
    p.append("  character(len=10000) :: rec(10)")
    p.append("  character(len=10000) :: fmt")
    for n, fields in enumerate(write_cases, 1):
        fmt, items = fields[0], fields[1:]
        p.append("  print '(a)', '<<< %d'" % n)
        args = fortran_items(items)
        p.append("  write(*, %s) %s" % (fortran_string(fmt), ", ".join(args)))
        p.append("  print '(a)', '>>>'")
    for n, (fmt, item) in enumerate(random_cases(), 1):
        p.append("  print '(a)', '<<< X%d'" % n)
        p.append("  write(*, %s) %s" % (fortran_string(fmt), fortran_items([item])[0]))
        p.append("  print '(a)', '>>>'")
    p.append("  call write_unformatted()")
    for n, fields in enumerate(read_cases, 1):
        p.append("  print '(a)', '<<< R%d'" % n)
        p.append("  rv = -999d0; iv = -999; av = '?'; ios = 0")
        if fields[0] == "LIST":
            count = int(fields[1])
            p.append("  rec(1) = %s" % fortran_string(fields[2]))
            p.append("  read(rec(1), *, iostat=ios) (rv(k), k = 1, %d)" % count)
            p.append("  print '(a,i0)', 'ios ', min(max(ios, -1), 1)")
            p.append("  do k = 1, %d" % count)
            p.append("    print '(es25.17e3)', rv(k)")
            p.append("  end do")
        else:
            fmt, targets, records = fields[1], fields[2].split(), fields[3:]
            for k, r in enumerate(records, 1):
                p.append("  rec(%d) = %s" % (k, fortran_string(r)))
            refs = []
            counts = {"i": 0, "r": 0, "a": 0}
            for t in targets:
                counts[t[0]] += 1
                c = counts[t[0]]
                refs.append({"i": "iv(%d)", "r": "rv(%d)"}.get(t[0], "av(%d)(1:" + t[1:] + ")") % c)
            p.append("  fmt = %s" % fortran_string(fmt))
            p.append("  read(rec(1:%d), fmt, iostat=ios) %s" % (len(records), ", ".join(refs)))
            p.append("  print '(a,i0)', 'ios ', min(max(ios, -1), 1)")
            counts = {"i": 0, "r": 0, "a": 0}
            for t in targets:
                counts[t[0]] += 1
                c = counts[t[0]]
                if t[0] == "i":
                    p.append("  print '(i0)', iv(%d)" % c)
                elif t[0] == "r":
                    p.append("  print '(es25.17e3)', rv(%d)" % c)
                else:
                    p.append("  print '(3a)', '[', av(%d)(1:%s), ']'" % (c, t[1:]))
        p.append("  print '(a)', '>>>'")
    p.append("contains")
    p.append("  ! Unformatted sequential records as gfortran frames them.")
    p.append("  subroutine write_unformatted()")
    p.append("    integer :: u")
    p.append("    open(newunit=u, file='records.bin', form='unformatted', access='sequential',"
             " status='replace')")
    p.append("    write(u) 1.5d0, -2.25d0, 42")
    p.append("    write(u) 'TARBEK  ', 7")
    p.append("    write(u)")
    p.append("    write(u) (dble(k) / 3d0, k = 1, 10)")
    p.append("    close(u)")
    p.append("  end subroutine")
    p.append("end program")
    print("\n".join(p))


def blocks(raw_path):
    out = {}
    key = None
    with open(raw_path) as fh:
        for line in fh:
            line = line.rstrip("\n")
            if key is None:
                if line.startswith("<<< "):
                    key = line[4:]
                    out[key] = []
            elif line == ">>>":
                key = None
            else:
                out[key].append(line)
    return out


def merge(write_cases, read_cases, raw_path, which):
    got = blocks(raw_path)
    if which == "random":
        print("# Random single-item cases: format, TAB, item, TAB, the record between '|'")
        print("# marks. Made by gen.sh (gen.py random_cases); do not edit.")
        for n, (fmt, item) in enumerate(random_cases(), 1):
            rec = got["X%d" % n]
            print("%s\t%s\t|%s|" % (fmt, item, rec[0]))
        return
    if which == "write":
        print("# Formatted output as gfortran writes it: FORMAT line, one ITEM line per item")
        print("# (i integer, r real, a text; c expands to one item per character), then each")
        print("# record between '|' marks, then END. Made by gen.sh; do not edit.")
        for n, fields in enumerate(write_cases, 1):
            print("FORMAT " + fields[0])
            for item in fields[1:]:
                print("ITEM " + item)
            for rec in got[str(n)]:
                print("|" + rec + "|")
            print("END")
    else:
        print("# Formatted and list-directed input as gfortran reads it: READ or LIST line,")
        print("# TARGETS, the records between '|' marks, then STATUS (0 ok, 1 error, -1 end of")
        print("# records) and one VALUE line per target. Made by gen.sh; do not edit.")
        for n, fields in enumerate(read_cases, 1):
            res = got["R%d" % n]
            if fields[0] == "LIST":
                print("LIST " + fields[1])
                print("|" + fields[2] + "|")
            else:
                print("READ " + fields[1])
                print("TARGETS " + fields[2])
                for r in fields[3:]:
                    print("|" + r + "|")
            print("STATUS " + res[0].split()[1])
            for v in res[1:]:
                print("VALUE " + v.strip() if not v.startswith("[") else "VALUE " + v)
            print("END")


def main():
    mode = sys.argv[1]
    write_cases = load(sys.argv[2])
    read_cases = load(sys.argv[3])
    if mode == "fortran":
        emit_fortran(write_cases, read_cases)
    else:
        merge(write_cases, read_cases, sys.argv[4], sys.argv[5])


main()
