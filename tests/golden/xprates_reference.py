#!/usr/bin/env python3
"""Reference computation of the xprates report, independent of the C++ code.

Usage: xprates_reference.py DIR > expected-output.txt

Reads the eighteen fit-result files in DIR and prints what xprates must
print for them.  Every finite value is an exact rational
(fractions.Fraction); each rounding step (to x87 extended, to binary64, to
binary32) is done explicitly by round_to() with ties to even, so nothing
here depends on the host's floating-point unit.  Signed zeros, infinities
and NaN follow IEEE 754 with every exception masked (see "values" below).
The fixed-point and free-form renderings are done from the exact values as
well.

The arithmetic rules:
  - an expression is evaluated in x87 extended precision (64-bit
    significand, round to nearest) and rounded to the nearest float when
    stored or printed;
  - a dxp-weighted running sum is rounded to float after every update: the
    product dxp(i) * x(i) of two floats is exact, the addition is rounded to
    the 64-bit significand, then to float;
  - a ratio, a rate, the bias division and the products of the final
    listing are the correctly rounded float result of two float operands.

Also usable as a module: output(files) computes the report from a mapping
of file name to file bytes; the sum update and the decimal conversion can be
replaced there, which the differential test uses to see which generated
sets tell the rules from their faulty variants.

Before printing, the script checks itself against values known from the
analysis: the nine generator rates, the generator rows of both report
passes, the worked fitted-rate example, the header lines, an x87 running-sum
update and the reader's rules.  It stops with an assertion error if any of
them differs.
"""
import math
import re
import sys
from fractions import Fraction
from pathlib import Path

# ---------------------------------------------------------------- values
# A value is a Fraction (finite; a Fraction zero is +0) or a Python float
# standing for one of the IEEE values a Fraction cannot hold: -0.0, +inf,
# -inf or NaN.  Every NaN that can arise here is produced by an invalid
# operation (inf - inf, 0 * inf), which gives the processor's default NaN:
# its sign bit is set and it prints as "-nan"; arithmetic passes it on
# unchanged.

NEG_ZERO = -0.0
INF = math.inf
NAN = math.nan


def is_nan(v):
    return isinstance(v, float) and v != v


def is_inf(v):
    return isinstance(v, float) and math.isinf(v)


def is_negative(v):
    """The sign bit (a NaN here always has it set)."""
    if isinstance(v, float):
        return is_nan(v) or math.copysign(1.0, v) < 0
    return v < 0


def signed_zero(negative):
    return NEG_ZERO if negative else Fraction(0)


def signed_inf(negative):
    return -INF if negative else INF


def mul(a, b):
    """Exact product."""
    if is_nan(a) or is_nan(b):
        return NAN
    negative = is_negative(a) != is_negative(b)
    if is_inf(a) or is_inf(b):
        return NAN if a == 0 or b == 0 else signed_inf(negative)
    if a == 0 or b == 0:
        return signed_zero(negative)
    return Fraction(a) * Fraction(b)


def div(a, b):
    """Exact quotient."""
    if is_nan(a) or is_nan(b):
        return NAN
    negative = is_negative(a) != is_negative(b)
    if is_inf(a):
        return NAN if is_inf(b) else signed_inf(negative)
    if is_inf(b):
        return signed_zero(negative)
    if b == 0:
        return NAN if a == 0 else signed_inf(negative)
    if a == 0:
        return signed_zero(negative)
    return Fraction(a) / Fraction(b)


def add(a, b):
    """Exact sum; an exact zero sum is +0 unless both terms are -0."""
    if is_nan(a) or is_nan(b):
        return NAN
    if is_inf(a) and is_inf(b):
        return a if a == b else NAN
    if is_inf(a) or is_inf(b):
        return a if is_inf(a) else b
    if a == 0 and b == 0:
        return signed_zero(is_negative(a) and is_negative(b))
    return Fraction(a) + Fraction(b)


# ---------------------------------------------------------------- rounding


def round_to(q, bits, emin, emax):
    """Nearest value with a `bits`-bit significand, ties to even; subnormals
    below 2**emin; an infinity beyond the largest finite value; a zero of
    the value's sign below the smallest subnormal."""
    if isinstance(q, float):  # -0, inf, NaN
        return q
    q = Fraction(q)
    if q == 0:
        return Fraction(0)
    n, d = abs(q.numerator), q.denominator
    # e = floor(log2(n / d)), at least emin
    e = n.bit_length() - d.bit_length()
    if (n << max(-e, 0)) < (d << max(e, 0)):
        e -= 1
    e = max(e, emin)
    # |q| / quantum with quantum = 2**(e - bits + 1), rounded half to even
    shift = bits - 1 - e
    num, den = (n << shift, d) if shift >= 0 else (n, d << -shift)
    m, rest = divmod(num, den)
    if 2 * rest > den or (2 * rest == den and m % 2 == 1):
        m += 1
    if m == 0:
        return signed_zero(q < 0)
    if m.bit_length() - shift > emax + 1:  # m * quantum >= 2**(emax + 1)
        return signed_inf(q < 0)
    r = Fraction(m, 1 << shift) if shift >= 0 else Fraction(m << -shift)
    return -r if q < 0 else r


def x87(q):
    return round_to(q, 64, -16382, 16383)


def f64(q):
    return round_to(q, 53, -1022, 1023)


def f32(q):
    return round_to(q, 24, -126, 127)


def f32_of_decimal(text):
    """A decimal literal as the compiler stores it in a float: nearest float."""
    return f32(Fraction(text))


# ---------------------------------------------------------------- tables

DXP = [f32_of_decimal(s) for s in "0.005 0.02 0.025 0.05 0.05 0.05 0.1 0.2 0.5".split()]
GEN = [f32_of_decimal(s) for s in "5743 216582 262234 288149 148142 83560 85893 60933 21681".split()]
BIAS = [f32_of_decimal(s) for s in "0.99 1.0078 1.0134 1.0112 1.008 1.0028 1.002 0.9947 0.9893".split()]
STAT = [f32_of_decimal(s) for s in "0 0 0 0.078 0.067 0.055 0.043 0.041 0.058".split()]
SYST = [f32_of_decimal(s) for s in "0 0 0 0.149 0.11 0.094 0.088 0.064 0.072".split()]
BR = f32_of_decimal("0.8883")
INV_BR = f32_of_decimal("1.1257458")
SCALE = Fraction(1000000)
ANALYSIS = range(3, 9)
BINS = range(9)
MC_FILES = [f"mcfit{i}.dat" for i in BINS]
DA_FILES = [f"dafit{i}.dat" for i in BINS]

assert INV_BR == Fraction("1.1257457733154296875")
assert INV_BR == f32(1 / Fraction("0.8883"))

# ---------------------------------------------------------------- free-form input
# The free-form reader for fit-result files that hold six values:
#  - separators are blanks, tabs, line feeds and one comma after a value (a
#    comma with no value before it since the last separator comma is a null
#    value);
#  - r*value is r copies of the value (r an unsigned nonzero integer),
#    copies past the sixth place are dropped; a number with a point or an
#    exponent before a '*' is a value, and the '*' begins the next item;
#  - a value is [sign] digits [. digits] (at least one digit) and an
#    optional exponent: E, e, D or d with an optional sign, or a sign alone,
#    then at least one digit;
#  - at most 40 significant digits of a value are used, the others are
#    dropped (not rounded); the decimal is rounded to the nearest double,
#    then to the nearest float;
#  - the byte after a value is examined only when another value is needed,
#    so a carriage return is harmless only after the sixth value; the rest
#    of the line of the sixth value and all later lines are ignored.
# A file these rules reject (a null value, a slash or the end of the file
# before the sixth value, a byte that cannot begin a value, a bad repeat
# count or exponent) is a failed run, which the model does not print:
# read_six() raises Malformed for it.


class Malformed(Exception):
    pass


MAX_DIGITS = 40
SEPARATORS = b" \t\n"
MANTISSA = re.compile(rb"([+-]?)([0-9]*)(?:(\.)([0-9]*))?")
EXPONENT = re.compile(rb"(?:[EeDd]([+-]?)|([+-]))([0-9]*)")


def decimal_value(negative, digits, exp10, max_digits=MAX_DIGITS, via_double=True):
    """The float read for (-1)**negative * int(digits) * 10**exp10: at most
    `max_digits` significant digits, nearest double, then nearest float.
    The keyword arguments exist for the faulty variants (all digits used, a
    direct rounding to float)."""
    digits = digits.lstrip("0")
    if max_digits is not None and len(digits) > max_digits:
        exp10 += len(digits) - max_digits
        digits = digits[:max_digits]
    if not digits:
        q = Fraction(0)
    elif len(digits) + exp10 > 330:  # beyond every double
        q = INF
    elif len(digits) + exp10 < -330:  # below half the smallest double
        q = Fraction(0)
    else:
        q = Fraction(int(digits)) * Fraction(10) ** exp10
    v = f32(f64(q) if via_double else q)
    if negative:
        return NEG_ZERO if v == 0 else -v
    return v


def scan_value(data, pos):
    """Scans one value token at pos: (negative, digits, exp10, end, has
    sign/point/exponent).  Raises Malformed for a token the reader rejects."""
    m = MANTISSA.match(data, pos)
    sign, whole, point, frac = m.group(1), m.group(2), m.group(3), m.group(4) or b""
    if not whole and not frac:
        raise Malformed(f"invalid number at byte {pos}")
    end = m.end()
    exp10 = -len(frac)
    e = EXPONENT.match(data, end)
    has_exponent = False
    if e:
        if not e.group(3):
            raise Malformed(f"exponent without digits at byte {end}")
        has_exponent = True
        exponent = int(e.group(3))
        exp10 += -exponent if (e.group(1) or e.group(2)) == b"-" else exponent
        end = e.end()
    token = dict(negative=sign == b"-", digits=(whole + frac).decode(), exp10=exp10, sign=bool(sign),
                 integer=not point and not has_exponent)
    return token, end


def read_six(data, convert=decimal_value):
    """The six values of a fit-result file's bytes."""
    values = []
    pos = 0
    after_value = False  # a value since the last separator comma
    while len(values) < 6:
        while pos < len(data) and data[pos] in SEPARATORS:
            pos += 1
        if pos == len(data):
            raise Malformed("end of file before the sixth value")
        c = data[pos:pos + 1]
        if c == b",":
            if not after_value:
                raise Malformed(f"null value at byte {pos}")
            after_value = False
            pos += 1
            continue
        if c == b"/":
            raise Malformed(f"slash before the sixth value at byte {pos}")
        token, pos = scan_value(data, pos)
        count = 1
        if data[pos:pos + 1] == b"*" and token["integer"]:
            count = int(token["digits"])
            if token["sign"] or count == 0:
                raise Malformed(f"bad repeat count before byte {pos}")
            pos += 1
            nxt = data[pos:pos + 1]
            if nxt in (b"", b" ", b"\t", b"\n", b",", b"/"):
                raise Malformed(f"null values r* before byte {pos}")
            token, pos = scan_value(data, pos)
        value = convert(token["negative"], token["digits"], token["exp10"])
        values += [value] * min(count, 6 - len(values))
        after_value = True
    return values


# ---------------------------------------------------------------- output


def edit_f(q, w, d):
    """Fw.d: fixed point, right-aligned; asterisks when it does not fit."""
    if is_nan(q) or is_inf(q):
        s = ("-" if is_negative(q) else "") + ("nan" if is_nan(q) else "inf")
        return "*" * w if len(s) > w else s.rjust(w)
    n = round(abs(Fraction(q)) * 10 ** d)
    digits = f"{n // 10 ** d}.{n % 10 ** d:0{d}d}" if d else f"{n}."
    sign = "-" if is_negative(q) and n != 0 else ""
    if len(sign) + len(digits) == w + 1 and digits.startswith("0"):
        digits = digits[1:]
    s = sign + digits
    return "*" * w if len(s) > w else s.rjust(w)


def list_float(q):
    if q == 0:
        return "  0."
    s = "%.9G" % abs(float(q))
    mant, e, exp = s.partition("E")
    if "." not in mant:
        mant += "."
    return " " + ("-" if q < 0 else " ") + mant + e + exp


def row(values, w, d):
    return "".join(" " + edit_f(v, w, d) for v in values)


# ---------------------------------------------------------------- the run


def generator_rate(i):
    return f32(x87(div(x87(mul(x87(div(GEN[i], SCALE)), INV_BR)), DXP[i])))


def fitted(gen, mcref, y, dxp):
    """((gen / mcref) * 1/BR) * (y / 1000000) / dxp in x87, then float; 0 for
    a yield that is not above 0."""
    if not y > 0:  # -0 and NaN included
        return Fraction(0)
    a = x87(mul(x87(div(gen, mcref)), INV_BR))
    b = x87(div(y, SCALE))
    return f32(x87(div(x87(mul(a, b)), dxp)))


def sum_update(s, dxp, x):
    """The new running sum: s + dxp * x, the exact product added and rounded
    to the 64-bit significand, then rounded to float."""
    return f32(x87(add(s, mul(dxp, x))))


def weighted_sums(x, update=sum_update):
    """The six-bin and the nine-bin dxp-weighted sums of x."""
    s9 = Fraction(0)
    for i in BINS:
        s9 = update(s9, DXP[i], x[i])
    s6 = Fraction(0)
    for i in ANALYSIS:
        s6 = update(s6, DXP[i], x[i])
    return s6, s9


def output(files, update=sum_update, convert=decimal_value, sums=weighted_sums):
    """The report for a mapping of file name to file bytes, as one string.
    Raises Malformed if a file is not a valid fit-result file."""
    out = []

    def text(t):
        out.append(" " + t)

    def block(heading, rows):
        text(" ")
        text(heading)
        for r in rows:
            out.append(row(r, 8, 5))

    def report(ger, mcr, dar, corrected):
        ratio = lambda x: [f32(div(x[i], ger[i])) for i in ANALYSIS]
        rate = lambda x: [f32(mul(x[i], DXP[i])) for i in ANALYSIS]
        xsec = lambda x: [x[i] for i in ANALYSIS]
        (g6, g9), (m6, m9), (d6, d9) = (sums(v, update) for v in (ger, mcr, dar))
        totals = [[g6, g9, f32(div(g6, g9))], [m6, m9], [d6, d9]]
        note = "" if corrected else " (without bias correction)"
        if not corrected:
            block("Ratio of fitted rates", [ratio(ger), ratio(mcr), ratio(dar)])
        block("Rates" + note, [rate(ger), rate(mcr), rate(dar)])
        block("total for bin 1-6, total all xp, ratio", totals)
        block("Cross-sections" + note, [xsec(ger), xsec(mcr), xsec(dar)])
        if corrected:
            block("ratio fitted/matched ", [ratio(mcr), ratio(dar)])

    text("THIS GIVES THE BIAS-CORRECTED RATES AND FRAG FUNCTION")
    out.append(" BR =" + list_float(BR))
    text("ger, mcr and dar are corrected for biases")
    text("by dividing by :")
    for i in BINS:
        out.append(f" {i + 1}" + list_float(BIAS[i]))

    def read(name):
        try:
            return read_six(files[name], convert)
        except Malformed as e:
            raise Malformed(f"{name}: {e}") from None

    mc = [read(name) for name in MC_FILES]
    da = [read(name) for name in DA_FILES]
    mcref = [v[0] for v in mc]
    mcyield = [v[4] for v in mc]
    dayield = [v[4] for v in da]

    ger = [generator_rate(i) for i in BINS]
    text("gen done")
    mcr = [fitted(GEN[i], mcref[i], mcyield[i], DXP[i]) for i in BINS]
    text("mcf done")
    dar = [fitted(GEN[i], mcref[i], dayield[i], DXP[i]) for i in BINS]
    text("daf done")

    report(ger, mcr, dar, corrected=False)
    text(" ")
    text("apply correction now")
    ger = [f32(div(ger[i], BIAS[i])) for i in BINS]
    mcr = [f32(div(mcr[i], BIAS[i])) for i in BINS]
    dar = [f32(div(dar[i], BIAS[i])) for i in BINS]
    report(ger, mcr, dar, corrected=True)

    text(" ")
    text("THESE ARE THE BIAS-CORRECTED RATES AND FRAG FUNCTION")
    text("now for the systematic and stat errors :")
    text("rates")
    for i in ANALYSIS:
        dar[i] = f32(mul(dar[i], DXP[i]))
        out.append(row([dar[i], f32(mul(dar[i], STAT[i])), f32(mul(dar[i], SYST[i]))], 6, 4))
    text("frags")
    for i in ANALYSIS:
        dar[i] = f32(div(dar[i], DXP[i]))
        out.append(row([dar[i], f32(mul(dar[i], STAT[i])), f32(mul(dar[i], SYST[i]))], 5, 3))
    return "\n".join(out) + "\n"


def read_folder(folder):
    return {name: (Path(folder) / name).read_bytes() for name in MC_FILES + DA_FILES}


# ---------------------------------------------------------------- self-checks


def self_check():
    ger = [generator_rate(i) for i in BINS]
    known = "1.2930316 12.190814 11.808352 6.4876504 3.3354046 1.8813463 0.9669368 0.34297532 0.048814587"
    assert ger == [f32_of_decimal(s) for s in known.split()], "ger values"
    for corrected, rate_row, totals_row, xsec_row in [
        (False, "0.32438 0.16677 0.09407 0.09669 0.06860 0.02441", "0.77492 1.32041 0.58688",
         "6.48765 3.33540 1.88135 0.96694 0.34298 0.04881"),
        (True, "0.32079 0.16545 0.09380 0.09650 0.06896 0.02467", "0.77017 1.30994 0.58795",
         "6.41579 3.30893 1.87609 0.96501 0.34480 0.04934"),
    ]:
        g = [f32(ger[i] / BIAS[i]) for i in BINS] if corrected else ger
        g6, g9 = weighted_sums(g)
        assert row([f32(g[i] * DXP[i]) for i in ANALYSIS], 8, 5).split() == rate_row.split()
        assert row([g6, g9, f32(g6 / g9)], 8, 5).split() == totals_row.split()
        assert row([g[i] for i in ANALYSIS], 8, 5).split() == xsec_row.split()
    assert fitted(GEN[3], Fraction(100000), Fraction(50000), DXP[3]) == f32_of_decimal("3.2438252")
    # Running sums: 0.02 * 2560 is the midpoint of two floats; a previous sum
    # of 1e-16 survives the 64-bit significand and rounds the update up,
    # where a binary64 addition would lose it and round to even, down.
    tiny, ulp = f32(Fraction(1, 10 ** 16)), Fraction(1, 2 ** 18)
    assert DXP[1] * 2560 == (13421772 + Fraction(1, 2)) * ulp
    assert sum_update(tiny, DXP[1], Fraction(2560)) == 13421773 * ulp
    assert f32(f64(tiny + DXP[1] * 2560)) == 13421772 * ulp
    # IEEE values: a zero reference count gives an infinite rate of its sign.
    assert fitted(GEN[3], NEG_ZERO, Fraction(1), DXP[3]) == -INF
    assert fitted(GEN[3], INF, INF, DXP[3]) != fitted(GEN[3], INF, INF, DXP[3])  # NaN
    assert [edit_f(v, 8, 5) for v in (INF, -INF, NAN, NEG_ZERO)] == ["     inf", "    -inf", "    -nan", " 0.00000"]
    assert edit_f(-INF, 3, 1) == "***"
    assert " BR =" + list_float(BR) == " BR =  0.888300002"
    assert " 8" + list_float(BIAS[7]) == " 8  0.994700015"
    assert list_float(f32_of_decimal("5743")) == "  5743."
    assert list_float(f32_of_decimal("0.00001")) == "  9.99999975E-06"
    assert edit_f(f32_of_decimal("0.8883"), 8, 5) == " 0.88830"
    assert edit_f(f32_of_decimal("123"), 8, 5) == "********"
    assert edit_f(f32_of_decimal("-0.04"), 4, 1) == " 0.0"
    assert edit_f(f32_of_decimal("-0.25"), 5, 3) == "-.250"
    assert list_float(f32_of_decimal("100")) == "  100."
    # Final listing example: corrected dar(4) = 2.
    r = f32(2 * DXP[3])
    assert row([r, f32(r * STAT[3]), f32(r * SYST[3])], 6, 4) == " 0.1000 0.0078 0.0149"
    f = f32(r / DXP[3])
    assert row([f, f32(f * STAT[3]), f32(f * SYST[3])], 5, 3) == " 2.000 0.156 0.298"
    # The reader.
    for data, values in [
        (b"1 2 3 4 5 6", [1, 2, 3, 4, 5, 6]),
        (b"1,2 , 3\n,4\t5,6,,/ ignored", [1, 2, 3, 4, 5, 6]),
        (b"\n\n 73845 3*0. 72961.3 2*1\r\n", [73845, 0, 0, 0, f32_of_decimal("72961.3"), 1]),
        (b"1.5-3 +.5 -5. 2d2 1E+01 3e-0x", [f32(f64(Fraction("0.0015"))), Fraction(1, 2), -5, 200, 10, 3]),
        (b"6*7 / 8", [7] * 6),
        (b"1 2 3 4 5 2.5*4", [1, 2, 3, 4, 5, Fraction(5, 2)]),
        (b"1e39 -0 1e-46 -1e-46 0 -1e400", [INF, NEG_ZERO, 0, NEG_ZERO, 0, -INF]),
    ]:
        got = read_six(data)
        assert got == values and [is_negative(v) for v in got] == [is_negative(v) for v in values], (data, got)
    # 0.5 + 2**-25 + 2**-54 + 10**-70, written out in 70 decimals: the first
    # 40 are below the double midpoint 0.5 + 2**-25 + 2**-54 (54 decimals),
    # which rounds to even twice, to 0.5; all 70 round up twice.
    long = Fraction(1, 2) + Fraction(1, 2 ** 25) + Fraction(1, 2 ** 54) + Fraction(1, 10 ** 70)
    text = str(long * 10 ** 70)
    assert read_six(b"0." + text.encode() + b" 0 0 0 0 0")[0] == Fraction(1, 2)
    assert decimal_value(False, text, -70, max_digits=None) == Fraction(1, 2) + Fraction(1, 2 ** 24)
    # Just above the midpoint of 1 and its successor: rounds to the double
    # midpoint, then to even.
    assert read_six(b"1.00000005960464477539062500001 0 0 0 0 0")[0] == 1
    for bad in [b"1 2 3 4 5", b"1,,2 3 4 5 6", b",1 2 3 4 5 6", b"1 2 3 4 5 / 6", b"1 2e 3 4 5 6",
                b"1 2 3 4 5 6e", b"1 2 3 x 5 6", b"0*1 2 3 4 5 6", b"-2*1 2 3 4 5 6", b"2.*1 2 3 4 5 6", b"2* 3 4 5 6",
                b"1\r\n2 3 4 5 6", b"1 + 3 4 5 6", b"1 . 3 4 5 6"]:
        try:
            read_six(bad)
        except Malformed:
            continue
        raise AssertionError(f"read {bad!r}")


if __name__ == "__main__":
    self_check()
    sys.stdout.write(output(read_folder(sys.argv[1])))
