#!/usr/bin/env python3
"""Reference computation of the xprates report, independent of the C++ code.

Usage: xprates_reference.py DIR > expected-output.txt

Reads the eighteen fit-result files in DIR and prints what xprates must
print for them.  Every value is an exact rational (fractions.Fraction); each
rounding step (to x87 extended, to binary64, to binary32) is done explicitly
by round_to() with ties to even, so nothing here depends on the host's
floating-point unit.  The fixed-point and free-form renderings are done from
the exact values as well.

Before printing, the script checks itself against values known from the
analysis: the nine generator rates, the generator rows of both report
passes, the worked fitted-rate example and the header lines.  It stops with
an assertion error if any of them differs.
"""
import re
import sys
from fractions import Fraction
from pathlib import Path

# ---------------------------------------------------------------- rounding


def round_to(q, bits, emin, emax):
    """Nearest value with a `bits`-bit significand, ties to even; subnormals
    below 2**emin; raises OverflowError beyond the largest finite value."""
    q = Fraction(q)
    if q == 0:
        return Fraction(0)
    sign = -1 if q < 0 else 1
    a = abs(q)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    e = max(e, emin)
    quantum = Fraction(2) ** (e - bits + 1)
    n = round(a / quantum)  # Fraction.__round__: half to even
    r = n * quantum
    if r >= Fraction(2) ** (emax + 1):
        raise OverflowError(q)
    return sign * r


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

assert INV_BR == Fraction("1.1257457733154296875")
assert INV_BR == f32(1 / Fraction("0.8883"))

# ---------------------------------------------------------------- free-form input
# Enough of the free-form reader for well-formed fit-result files: blanks,
# tabs, line ends and commas as separators, r*value repeats, exponents with
# E, e, D or d, or a sign alone right after the digits.

NUMBER = re.compile(r"^([+-]?)(\d*)(?:\.(\d*))?(?:(?:[EeDd]([+-]?\d+))|([+-]\d+))?$")


def value_of(token):
    m = NUMBER.match(token)
    assert m and (m.group(2) or m.group(3)), f"not a number: {token!r}"
    sign, whole, frac, exp1, exp2 = m.groups()
    digits = (whole or "") + (frac or "")
    exp = int(exp1 or exp2 or "0") - len(frac or "")
    q = Fraction(int(digits)) * Fraction(10) ** exp
    if sign == "-":
        q = -q
    return f32(f64(q))  # nearest double, then nearest float


def read_six(path):
    values = []
    for line in Path(path).read_text().split("\n"):
        # Only well-formed files: a comma must follow a value (no null values).
        assert not re.match(r"^[ \t]*,|.*,[ \t]*,", line), f"{path}: null value"
        for token in re.split(r"[ \t,]+", line.strip(" \t")):
            if not token:
                continue
            count = 1
            if "*" in token:
                count, token = token.split("*")
                count = int(count)
                assert count > 0 and token, f"{path}: repeat without value"
            values += [value_of(token)] * count
            if len(values) >= 6:
                return values[:6]
    raise AssertionError(f"{path}: fewer than six numbers")


# ---------------------------------------------------------------- output


def edit_f(q, w, d):
    n = round(abs(q) * 10 ** d)
    digits = f"{n // 10 ** d}.{n % 10 ** d:0{d}d}" if d else f"{n}."
    sign = "-" if q < 0 and n != 0 else ""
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


OUT = []


def text(t):
    OUT.append(" " + t)


def row85(values):
    OUT.append(row(values, 8, 5))


# ---------------------------------------------------------------- the run


def fitted(gen, mcref, y, dxp):
    if y <= 0:
        return Fraction(0)
    a = x87(x87(gen / mcref) * INV_BR)
    b = x87(y / SCALE)
    return f32(x87(x87(a * b) / dxp))


def sums(x):
    s9 = Fraction(0)
    for i in range(9):
        s9 = f32(f64(s9 + DXP[i] * x[i]))
    s6 = Fraction(0)
    for i in ANALYSIS:
        s6 = f32(f64(s6 + DXP[i] * x[i]))
    return s6, s9


def report(ger, mcr, dar, corrected):
    def block(heading, rows):
        text(" ")
        text(heading)
        for r in rows:
            row85(r)

    ratio = lambda x: [f32(x[i] / ger[i]) for i in ANALYSIS]
    rate = lambda x: [f32(x[i] * DXP[i]) for i in ANALYSIS]
    xsec = lambda x: [x[i] for i in ANALYSIS]
    (g6, g9), (m6, m9), (d6, d9) = sums(ger), sums(mcr), sums(dar)
    totals = [[g6, g9, f32(g6 / g9)], [m6, m9], [d6, d9]]
    note = "" if corrected else " (without bias correction)"
    if not corrected:
        block("Ratio of fitted rates", [ratio(ger), ratio(mcr), ratio(dar)])
    block("Rates" + note, [rate(ger), rate(mcr), rate(dar)])
    block("total for bin 1-6, total all xp, ratio", totals)
    block("Cross-sections" + note, [xsec(ger), xsec(mcr), xsec(dar)])
    if corrected:
        block("ratio fitted/matched ", [ratio(mcr), ratio(dar)])


def run(folder):
    text("THIS GIVES THE BIAS-CORRECTED RATES AND FRAG FUNCTION")
    OUT.append(" BR =" + list_float(BR))
    text("ger, mcr and dar are corrected for biases")
    text("by dividing by :")
    for i in range(9):
        OUT.append(f" {i + 1}" + list_float(BIAS[i]))

    mc = [read_six(Path(folder) / f"mcfit{i}.dat") for i in range(9)]
    da = [read_six(Path(folder) / f"dafit{i}.dat") for i in range(9)]
    mcref = [v[0] for v in mc]
    mcyield = [v[4] for v in mc]
    dayield = [v[4] for v in da]

    ger = [f32(x87(x87(GEN[i] / SCALE) * INV_BR) / DXP[i]) for i in range(9)]
    text("gen done")
    mcr = [fitted(GEN[i], mcref[i], mcyield[i], DXP[i]) for i in range(9)]
    text("mcf done")
    dar = [fitted(GEN[i], mcref[i], dayield[i], DXP[i]) for i in range(9)]
    text("daf done")

    report(ger, mcr, dar, corrected=False)
    text(" ")
    text("apply correction now")
    ger = [f32(ger[i] / BIAS[i]) for i in range(9)]
    mcr = [f32(mcr[i] / BIAS[i]) for i in range(9)]
    dar = [f32(dar[i] / BIAS[i]) for i in range(9)]
    report(ger, mcr, dar, corrected=True)

    text(" ")
    text("THESE ARE THE BIAS-CORRECTED RATES AND FRAG FUNCTION")
    text("now for the systematic and stat errors :")
    text("rates")
    for i in ANALYSIS:
        dar[i] = f32(dar[i] * DXP[i])
        OUT.append(row([dar[i], f32(dar[i] * STAT[i]), f32(dar[i] * SYST[i])], 6, 4))
    text("frags")
    for i in ANALYSIS:
        dar[i] = f32(dar[i] / DXP[i])
        OUT.append(row([dar[i], f32(dar[i] * STAT[i]), f32(dar[i] * SYST[i])], 5, 3))


# ---------------------------------------------------------------- self-checks


def self_check():
    ger = [f32(x87(x87(GEN[i] / SCALE) * INV_BR) / DXP[i]) for i in range(9)]
    known = "1.2930316 12.190814 11.808352 6.4876504 3.3354046 1.8813463 0.9669368 0.34297532 0.048814587"
    assert ger == [f32_of_decimal(s) for s in known.split()], "ger values"
    for corrected, rate_row, totals_row, xsec_row in [
        (False, "0.32438 0.16677 0.09407 0.09669 0.06860 0.02441", "0.77492 1.32041 0.58688",
         "6.48765 3.33540 1.88135 0.96694 0.34298 0.04881"),
        (True, "0.32079 0.16545 0.09380 0.09650 0.06896 0.02467", "0.77017 1.30994 0.58795",
         "6.41579 3.30893 1.87609 0.96501 0.34480 0.04934"),
    ]:
        g = [f32(ger[i] / BIAS[i]) for i in range(9)] if corrected else ger
        g6, g9 = sums(g)
        assert row([f32(g[i] * DXP[i]) for i in ANALYSIS], 8, 5).split() == rate_row.split()
        assert row([g6, g9, f32(g6 / g9)], 8, 5).split() == totals_row.split()
        assert row([g[i] for i in ANALYSIS], 8, 5).split() == xsec_row.split()
    assert fitted(GEN[3], Fraction(100000), Fraction(50000), DXP[3]) == f32_of_decimal("3.2438252")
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


if __name__ == "__main__":
    self_check()
    run(sys.argv[1])
    sys.stdout.write("\n".join(OUT) + "\n")
