#!/usr/bin/env python3
"""Differential test of xprates against the reference model.

Usage:
  differential.py --xprates BIN [--sets N] [--first S] [--seed S]
  differential.py --write DIR --seed S       (write one generated set)
  differential.py --write-scan-sets DIR      (write fitcheck's typo scan's sets)
  differential.py --faults [--sets N]        (which sets catch which fault)
  differential.py --fitcheck BIN [--sets N] [--first S] [--seed S]

For each seed a generator (random.Random(seed), so a seed always gives the
same set) writes eighteen fit-result files into a fresh folder, runs xprates
there and compares its standard output byte for byte with the output of
xprates_reference.py, the exact-rational model next to this script; the run
must also end with exit status 0 and nothing on standard error.  Before the
generated sets come the named regression sets, whose rows are also checked
against the text they must show.  A failure prints the seed, the folder
with the fit-result files (kept) and the first differing line with its
number; the exit status is 1 if any set failed.

The generated families (seed modulo 8):
  realistic   reference counts 1e3..1e6, yields near them
  syntax      realistic values, written in every form the reader takes
  magnitude   counts and yields from 1e-30 to 1e30, either sign, zeros
  zero        zero and negative yields, zero and negative reference counts
  extreme     values beyond the float range, subnormals, infinite and NaN
              rates
  midpoint    decimals just above the midpoint of two floats (the rounding
              through binary64 decides), some with more than 40 significant
              digits (the digits past the 40th decide)
  large       totals of about 5 to 100, where the fifth decimal shows a unit
              in the last place: a sum not rounded after every term shows
  extended    nine-bin totals built to land within a binary64 rounding of
              the midpoint of two floats: only the 64-bit significand of the
              update decides

--fitcheck runs fitcheck --json on the example set, the regression sets and
the generated sets instead, and checks that the six values it reports for
each file are bit for bit those of the model's reading (the float that each
value's text reads as, and its sign); on the examples it must also end with
exit status 0 and say nothing, elsewhere with 0 or 3 (warnings: the
generator writes the sign-only exponents, numbers after the sixth value and
repeat counts past the sixth place that fitcheck warns of, and zero and
negative yields).  Every diagnostic must carry the id and the severity that
fitcheck --help lists for it.

--faults runs no program: for every set it computes the report with the
model and with faulty variants of it (the sum update through binary64, a
running sum rounded only at the end, a decimal rounded straight to float, a
reader that uses all digits) and counts the sets whose report changes, that
is the sets that would catch such a fault.
"""
import argparse
import functools
import json
import math
import random
import re
import subprocess
import sys
import tempfile
from fractions import Fraction
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import xprates_reference as model  # noqa: E402

DEFAULT_SETS = 400
F = Fraction

# ---------------------------------------------------------------- decimals
# A decimal is (negative, digits, exp10): (-1)**negative * int(digits) *
# 10**exp10, digits without leading zeros ("0" for zero).


def dec(text):
    """A decimal from Python's own notation (e.g. "1.5e-3")."""
    text = text.strip().lower()
    negative = text.startswith("-")
    text = text.lstrip("+-")
    mant, _, exp = text.partition("e")
    whole, _, frac = mant.partition(".")
    assert (whole + frac).isdigit(), text
    return negative, (whole + frac).lstrip("0") or "0", int(exp or 0) - len(frac)


def dec_exact(q):
    """The exact decimal of a rational whose denominator divides a power of
    ten (every binary fraction)."""
    q = F(q)
    negative = q < 0
    q = abs(q)
    k = 0
    while (q * 10 ** k).denominator != 1:
        k += 1
    return negative, str(q * 10 ** k) if q else "0", -k


def value_of(d):
    return model.decimal_value(*d)


def dec_float(v):
    """The shortest decimal that reads back as the float v."""
    if model.is_inf(v):
        return model.is_negative(v), "1", 39
    if v == 0:
        return model.is_negative(v), "0", 0
    for p in range(1, 10):
        d = dec(f"{float(v):.{p - 1}e}")
        if value_of(d) == v:
            return d
    raise AssertionError(f"no decimal for {v}")


# ---------------------------------------------------------------- floats


def ulp32(v):
    """The spacing of floats at v (v > 0, normal)."""
    e = F(v).numerator.bit_length() - F(v).denominator.bit_length()
    if F(2) ** e > v:
        e -= 1
    return F(2) ** (max(e, -126) - 23)


def next_float(v, n=1):
    return model.f32(v + n * ulp32(v))


def near_floats(v, span):
    """v and the floats around it, nearest first."""
    yield v
    for n in range(1, span + 1):
        yield next_float(v, n)
        yield model.f32(v - n * ulp32(v))


def rate(i, mcref, y):
    return model.fitted(model.GEN[i], mcref, y, model.DXP[i])


def yield_for(i, mcref, x, span=12):
    """A float yield that gives the rate x in bin i with this reference
    count, or None."""
    k = model.GEN[i] / mcref * model.INV_BR / model.SCALE / model.DXP[i]
    for y in near_floats(model.f32(x / k), span):
        if y > 0 and rate(i, mcref, y) == x:
            return y
    return None


def log_uniform(rng, lo, hi):
    return 10 ** rng.uniform(lo, hi)


# ---------------------------------------------------------------- writing
# Every value is written in one of the forms the reader takes; the forms
# keep the decimal's value exactly, so the model and the program read the
# same number whatever form was drawn.

TRAILING_STARTS = [" ", "  ", "\t", ",", " ,", "/", " /", "!", " !", "#", "\t#", "(", ";", "x", "\r", "\xff", "*4"]
TRAILERS = ["", " chi2/ndf = 1.07", " fit status: OK", " (background fixed)", "1,,2 / 3*", " \xe2\x80\x94 bin",
            " 42", "\x00\x01 binary", " .5e"]
LATER_LINES = ["", "# fit: gaussian peak + linear background", "entries: 548210", "1,,2", "abc", "*", "/",
               "\r", "0.5d 3*", "\t \t", "\xff\xfe"]


def render_value(rng, d, intensity):
    negative, digits, exp10 = d
    if negative:
        sign = "-"
    else:
        sign = "+" if rng.random() < 0.15 * intensity else ""
    if digits != "0" and rng.random() < 0.2 * intensity:  # trailing zeros
        k = rng.randint(1, 3)
        digits, exp10 = digits + "0" * k, exp10 - k
    forms = ["plain", "exponent", "sign-exponent"]
    form = rng.choices(forms, [3, 1.5 * intensity, 0.7 * intensity])[0]
    if form == "plain" and not -45 <= exp10 <= 25:
        form = "exponent"
    if form == "plain":
        if exp10 >= 0:
            body = digits + "0" * exp10
            body += rng.choice(["", "", ".", ".0" if intensity else ""])
        else:
            pos = len(digits) + exp10
            if pos <= 0:
                lead = rng.choice(["0", "0", "", "00"]) if intensity else "0"
                body = lead + "." + "0" * -pos + digits
            else:
                body = digits[:pos] + "." + digits[pos:]
        if intensity and rng.random() < 0.1:
            body = "00" + body
        return sign + body
    p = rng.randint(0, len(digits))
    if p == len(digits):
        mant = digits + rng.choice(["", "."])
    elif p == 0:
        mant = rng.choice(["0.", "."]) + digits
    else:
        mant = digits[:p] + "." + digits[p:]
    e = exp10 + len(digits) - p
    edigits = ("0" if rng.random() < 0.2 * intensity else "") + str(abs(e))
    if form == "sign-exponent":
        return sign + mant + ("-" if e < 0 else "+") + edigits
    esign = "-" if e < 0 else rng.choice(["", "+"])
    return sign + mant + rng.choice("EeDd" if intensity else "E") + esign + edigits


def render_file(rng, decs, intensity=1.0):
    """The bytes of a fit-result file holding the six decimals."""
    # r*value for runs of equal values; the last run may claim more copies
    # than places are left.
    items = []
    i = 0
    while i < 6:
        run = 1
        while i + run < 6 and decs[i + run] == decs[i]:
            run += 1
        count = rng.randint(2, run) if run > 1 and rng.random() < 0.7 else 1
        items.append([count, decs[i]])
        i += count
    if rng.random() < 0.1 * intensity:
        items[-1][0] += rng.randint(1, 3)
    layout = rng.choice(["blanks", "commas", "lines", "tabs", "mixed", "mixed"] if intensity else ["blanks"])
    seps = {
        "blanks": [" "], "commas": [",", ", "], "lines": ["\n"], "tabs": ["\t"],
        "mixed": [" ", "  ", "\t", ",", ", ", " ,", " , ", "\t,\t", "\n", "\n\n", " \n  ", ",\n", "\n,", "\n , ",
                  "\t\n"],
    }[layout]
    out = []
    if intensity and rng.random() < 0.2:
        out.append(rng.choice(["\n", "  ", "\n\t ", " \n\n "]))
    for n, (count, d) in enumerate(items):
        value = render_value(rng, d, intensity)
        repeat = count > 1 or rng.random() < 0.02 * intensity
        out.append(f"{count}*{value}" if repeat else value)
        if n < len(items) - 1:
            out.append(rng.choice(seps))
    if intensity:
        if rng.random() < 0.3:
            start = rng.choice(TRAILING_STARTS)
            # "*4" after the last value: the '*' is never examined after a
            # number with a point or an exponent, or after r*value; after an
            # unsigned nonzero integer it makes the last value r*4.
            if start == "*4" and not (repeat or re.search("[.EeDd]", value) or value.isdigit() and int(value)):
                start = " "
            out.append(start + rng.choice(TRAILERS))
        end = rng.choice(["\n", "\n", "\r\n", ""])
        out.append(end)
        if end and rng.random() < 0.3:
            out.append("\n".join(rng.choice(LATER_LINES) for _ in range(rng.randint(1, 3))) + "\n")
    else:
        out.append("\n")
    return "".join(out).encode("latin-1")


def filler(rng, previous):
    """A value that only holds its place."""
    r = rng.random()
    if r < 0.25 and previous is not None:
        return previous
    if r < 0.35:
        return dec("0")
    if r < 0.45:
        return dec(rng.choice(["1e300", "-1e39", "3.4028236e38", "1e-50", "-0"]))
    return dec(f"{rng.uniform(-1, 1) * log_uniform(rng, -3, 6):.{rng.randint(1, 8)}g}")


def fit_file(rng, ref, yld, intensity=1.0):
    """A fit-result file: reference count, three fit parameters, yield and
    its error."""
    decs = [ref]
    for place in range(1, 6):
        decs.append(yld if place == 4 else filler(rng, decs[-1]))
    return render_file(rng, decs, intensity)


def fit_set(rng, mcref, mcyield, dayield, intensity=None):
    """The eighteen files from decimals per bin."""
    files = {}
    for i in model.BINS:
        level = intensity if intensity is not None else rng.choice([0, 0.5, 1])
        files[model.MC_FILES[i]] = fit_file(rng, mcref[i], mcyield[i], level)
        files[model.DA_FILES[i]] = fit_file(rng, dec(str(rng.randint(1, 10 ** 6))), dayield[i], level)
    return files


# ---------------------------------------------------------------- fault variants


def update_binary64(s, dxp, x):
    return model.f32(model.f64(model.add(s, model.mul(dxp, x))))


def unrounded(rounding):
    """Sums kept in a wider format and rounded to float once, at the end."""
    def sums(x, update):
        def total(bins):
            s = F(0)
            for i in bins:
                s = rounding(model.add(s, model.mul(model.DXP[i], x[i])))
            return model.f32(s)
        return total(model.ANALYSIS), total(model.BINS)
    return sums


VARIANTS = {
    "sum update through binary64": dict(update=update_binary64),
    "running sum rounded only at the end (binary64)": dict(sums=unrounded(model.f64)),
    "running sum rounded only at the end (x87)": dict(sums=unrounded(model.x87)),
    "decimal rounded straight to float": dict(convert=functools.partial(model.decimal_value, via_double=False)),
    "reader uses all digits": dict(convert=functools.partial(model.decimal_value, max_digits=None)),
}


# ---------------------------------------------------------------- families


def realistic_bins(rng, ratio=(0.3, 1.8)):
    mcref, mcy, day = [], [], []
    for _ in model.BINS:
        ref = rng.randint(1000, 10 ** 6)
        mcref.append(dec(f"{ref}") if rng.random() < 0.8 else dec(f"{ref * rng.uniform(0.99, 1.01):.2f}"))
        mcy.append(dec(f"{ref * rng.uniform(*ratio):.{rng.randint(0, 3)}f}"))
        day.append(dec(f"{ref * rng.uniform(*ratio):.{rng.randint(0, 3)}f}"))
    return mcref, mcy, day


def family_realistic(rng):
    return fit_set(rng, *realistic_bins(rng))


def family_syntax(rng):
    return fit_set(rng, *realistic_bins(rng), intensity=1.5)


def family_magnitude(rng):
    def value(lo, hi, negative=0.1, zero=0.05):
        r = rng.random()
        if r < zero:
            return dec(rng.choice(["0", "-0", "0.0e7"]))
        x = log_uniform(rng, lo, hi) * (-1 if r < zero + negative else 1)
        return dec(f"{x:.{rng.randint(1, 12)}e}")
    mcref = [value(-30, 30, 0.05) for _ in model.BINS]
    mcy = [value(-30, 30) for _ in model.BINS]
    day = [value(-30, 30) for _ in model.BINS]
    if rng.random() < 0.5:  # keep some rates printable: yields near the count
        for i in rng.sample(range(9), 5):
            ref = value_of(mcref[i])
            if ref > 0:
                mcy[i] = dec(f"{float(ref) * rng.uniform(0.1, 10):.7e}")
    return fit_set(rng, mcref, mcy, day)


def family_zero(rng):
    mcref, mcy, day = realistic_bins(rng)
    for i in model.BINS:
        for ys in (mcy, day):
            r = rng.random()
            if r < 0.2:
                ys[i] = dec(rng.choice(["0", "-0", "0.", ".0", "0e5", "-0.0e-3"]))
            elif r < 0.35:
                ys[i] = dec(f"-{rng.uniform(1, 1e6):.2f}")
            elif r < 0.4:
                ys[i] = dec(f"{log_uniform(rng, -30, -5):.3e}")
        r = rng.random()
        if r < 0.15:
            mcref[i] = dec(rng.choice(["0", "-0", "0.000", "-0e0"]))
        elif r < 0.3:
            mcref[i] = dec(f"-{rng.randint(1000, 10 ** 6)}")
    return fit_set(rng, mcref, mcy, day)


EXTREME_VALUES = [
    "1e39", "-1e39", "1e400", "3.4028235e38", "3.40282356779733661637539395458142568448e38",
    "340282356779733661637539395458142568447", "3.4028234e38", "1e-38", "1.17549435e-38", "1e-40", "1.4e-45",
    "7.006492321624085354618647916449580656401e-46", "7.0064923216240854e-46", "1e-46", "0", "-0", "-1e-46",
]


def family_extreme(rng):
    mcref, mcy, day = realistic_bins(rng)
    for i in rng.sample(range(9), rng.randint(1, 5)):
        mcref[i] = dec(rng.choice(EXTREME_VALUES))
    for ys in (mcy, day):
        for i in rng.sample(range(9), rng.randint(1, 4)):
            ys[i] = dec(rng.choice(EXTREME_VALUES))
    if rng.random() < 0.3:  # an infinite rate of each sign: a NaN total
        i, j = rng.sample(range(9), 2)
        mcref[i], mcref[j], mcy[i], mcy[j] = dec("0"), dec("-0"), dec("5"), dec("7")
    return fit_set(rng, mcref, mcy, day)


def above_midpoint(f, long=False):
    """A decimal just above the midpoint of the float f (even significand)
    and its successor.  It rounds to the midpoint as a double, so to f as
    a float, though it lies nearer the successor.  With long, one just above
    the double midpoint above that midpoint, written in more than 40
    significant digits; its first 40 digits are below the double midpoint:
    they give f, all digits the successor."""
    mid = f + ulp32(f) / 2
    e = mid.numerator.bit_length() - mid.denominator.bit_length()
    half_ulp64 = F(2) ** (e - 53)
    if long:
        mid += half_ulp64
        k = dec_exact(mid)[2]
        return dec_exact(mid + F(1, 10 ** (-k + 5)))
    k = 0
    while F(1, 10 ** k) >= half_ulp64:
        k += 1
    return dec_exact(mid + F(1, 10 ** k))


def family_midpoint(rng):
    mcref, mcy, day = realistic_bins(rng)
    for _ in range(rng.randint(1, 4)):
        i = rng.randrange(3, 9)  # a bin whose rates are printed
        # A rate of 32 to 100: one unit in the last place of the yield or
        # of the reference count shows in its fifth decimal.
        ref = model.f32(F(rng.randint(1000, 10 ** 6)))
        y = model.f32(F(rng.uniform(32, 99)) * model.DXP[i] * model.SCALE * ref / model.GEN[i] / model.INV_BR)
        target = rng.choice(["ref", "mc", "da"])
        # A float with an even significand whose successor gives a rate that
        # prints apart from its own.
        for f in near_floats(ref if target == "ref" else y, 8):
            if (f / ulp32(f)) % 2:
                continue
            g = next_float(f)
            a, b = (rate(i, f, y), rate(i, g, y)) if target == "ref" else (rate(i, ref, f), rate(i, ref, g))
            if model.edit_f(a, 8, 5) != model.edit_f(b, 8, 5):
                break
        d = above_midpoint(f, long=rng.random() < 0.3)
        mcref[i] = d if target == "ref" else dec_float(ref)
        if target == "ref":
            mcy[i] = day[i] = dec_float(y)
        else:
            (mcy if target == "mc" else day)[i] = d
    return fit_set(rng, mcref, mcy, day)


def family_large(rng):
    return fit_set(rng, *realistic_bins(rng, (5, 70)))


def near_midpoint(dxp, rng):
    """A float x whose product with dxp lies c units of the product's last
    bit below the midpoint of two floats (above it for c < 0), |c| < 2**10:
    (x, c * unit).  The product is put in [16, 128)."""
    dm, de = dxp.numerator, -(dxp.denominator.bit_length() - 1)  # dxp = dm * 2**de, dm odd
    while True:
        c = rng.randrange(-2 ** 10, 2 ** 10)
        # bits of dm * x below the last bit of the float nearest it
        r = rng.choice([dm.bit_length() - 1, dm.bit_length()])
        mod = 2 ** r
        first = ((2 ** (r - 1) - c) * pow(dm, -1, mod)) % mod
        for big in range(first, 2 ** 24, mod):
            prod = dm * big
            if big >= 2 ** 23 and prod.bit_length() - 24 == r:
                shift = 4 - (prod.bit_length() - 1) - de + rng.choice([0, 1, 2])
                return F(big) * F(2) ** shift, c * F(2) ** (de + shift)


def family_extended(rng):
    """The nine-bin total of a rate: dxp(2) * x(2) lies c units of its last
    bit from the midpoint of two floats (or on it), and the running sum
    before it, dxp(1) * x(1), is those c units plus a delta that a binary64
    addition loses and the 64-bit significand keeps, of the sign for which
    rounding to even goes the other way.  (Bin 2 is the place for this: the
    products of 0.025, 0.05, 0.1 and 0.2 with a float never come within
    2**18 units of their last bit of a midpoint, too far for a float sum
    before them to hold the rest and a delta; 0.005 is bin 1's width, where
    the sum is still 0.)"""
    mcref, mcy, day = realistic_bins(rng)
    ref = [value_of(d) for d in mcref]
    for n, ys in enumerate(rng.choice([[mcy], [day], [mcy, day]])):
        for attempt in range(50):
            x, gap = near_midpoint(model.DXP[1], rng)
            mid = model.DXP[1] * x + gap
            if mid >= 100:
                continue
            e = mid.numerator.bit_length() - mid.denominator.bit_length()
            lower_even = (mid // ulp32(mid)) % 2 == 0
            s = gap + F(2) ** (e - 58) * (1 if lower_even else -1)  # the sum before bin 2
            if n == 0:
                ref[0] = model.f32(F(rng.randint(1000, 10 ** 6)) * (1 if s > 0 else -1))
                ref[1] = model.f32(F(rng.randint(1000, 10 ** 5)))
            elif (ref[0] > 0) != (s > 0):  # the second rate shares the counts
                continue
            y1 = yield_for(0, ref[0], model.f32(s / model.DXP[0]), span=40)
            y2 = yield_for(1, ref[1], x)
            if y1 is None or y2 is None:
                continue
            ys[0], ys[1] = dec_float(y1), dec_float(y2)
            for i in range(2, 9):
                if rng.random() < 0.6:
                    ys[i] = dec(rng.choice(["0", "-1", "0."]))
            rates = [rate(i, ref[i], value_of(ys[i])) for i in model.BINS]
            if (model.edit_f(model.weighted_sums(rates)[1], 8, 5)
                    != model.edit_f(model.weighted_sums(rates, update_binary64)[1], 8, 5)):
                break
    mcref[0], mcref[1] = dec_float(ref[0]), dec_float(ref[1])
    return fit_set(rng, mcref, mcy, day)


FAMILIES = [
    ("realistic", family_realistic),
    ("syntax", family_syntax),
    ("magnitude", family_magnitude),
    ("zero", family_zero),
    ("extreme", family_extreme),
    ("midpoint", family_midpoint),
    ("large", family_large),
    ("extended", family_extended),
]


def generate(seed):
    name, family = FAMILIES[seed % len(FAMILIES)]
    return name, family(random.Random(seed))


# ---------------------------------------------------------------- fit programs' sets
# Sets as a fit program writes them, all clean: per bin a yield from 10^3
# to 10^7, the last bins small, a reference count and a data yield of the
# same order, a background of a few percent, a peak position and width
# that hardly change, the yield's error; each file in one of the layouts
# xprates accepts, with a fit program's comments and lines after the values
# or, for a set given `trailing`, that text after them in every file.
# fitcheck's typo scan edits them (--write-scan-sets).

FIT_FORMS = ("%.0f", "%.1f", "%.5f", "%.5f", "%.1f", "%.1f")
FIT_AFTER = ("", "", "   ! chi2/ndf = 1.07, converged", "  (background and shape fixed)", " ! bin fit")
FIT_LATER = ("", "", "# fit: gaussian peak + linear background\n", "\nfit status: OK\nentries: 548210\n",
             "# covariance follows\n# 0.1 0.2\n")
FIT_SEPARATORS = (" ", ", ", ",", "\t", "\n")
# What follows the values in every file of a trailing set: a count, a date
# line, a second record, a status.
SCAN_TRAILING = ("   12 iterations\n", "\n2026-12-18 10:00  fit done\n", "\n17 12 0.532\n", "  -1 (status)\n")


def fit_program_file(rng, values, fixed_shape, trailing=None):
    style = rng.randrange(4)  # plain, E, D, plain
    texts = [f"{v:.6E}" if style == 1 else f"{v:.6E}".replace("E", "D") if style == 2 else form % v
             for form, v in zip(FIT_FORMS, values)]
    words = [texts[0], "3*0.", texts[4], texts[5]] if fixed_shape else texts
    sep = rng.randrange(6)  # one of FIT_SEPARATORS, or blanks with a line end halfway
    out = "   " if sep == 4 and rng.randrange(2) == 0 else ""
    for k, word in enumerate(words):
        if k:
            out += FIT_SEPARATORS[sep] if sep < 5 else "\n" if k == len(words) // 2 else "  "
        out += word
    if trailing is not None:
        return out + trailing
    return out + rng.choice(FIT_AFTER) + "\n" + rng.choice(FIT_LATER)


def fit_program_set(seed, trailing=None):
    rng = random.Random(seed)
    top = 10 ** rng.uniform(5.5, 7.0)
    yields = [top * 10 ** (-rng.uniform(0.2, 0.45) * i) for i in model.BINS]  # the last ones near 10^3
    files = {}
    for i, name in [*enumerate(model.MC_FILES), *enumerate(model.DA_FILES)]:
        y = max(1000.0, yields[i] * rng.uniform(0.9, 1.1))
        values = [round(y * rng.uniform(0.98, 1.04)), y * rng.uniform(0.02, 0.06), 0.4976 + rng.uniform(-0.0002, 0.0002),
                  0.0061 + rng.uniform(0.0, 0.0007), y, math.sqrt(y) * rng.uniform(1.1, 1.4)]
        fixed_shape = rng.randrange(12) == 0
        if fixed_shape:
            values[1:4] = [0, 0, 0]
        files[name] = fit_program_file(rng, values, fixed_shape, trailing).encode("ascii")
    return files


def scan_sets():
    """The sets of fitcheck's typo scan, by folder name: generated-S for
    seeds 1 to 12, and trailing-K-S for each trailing text K and seeds 21
    to 23."""
    sets = {f"generated-{seed}": fit_program_set(seed) for seed in range(1, 13)}
    for k, trailing in enumerate(SCAN_TRAILING):
        sets.update({f"trailing-{k}-{seed}": fit_program_set(seed, trailing) for seed in range(21, 24)})
    return sets


# ---------------------------------------------------------------- regression sets


def one_line_set(mc, da):
    files = {}
    for i in model.BINS:
        files[model.MC_FILES[i]] = (mc[i] + "\n").encode()
        files[model.DA_FILES[i]] = (da[i] + "\n").encode()
    return files


TOTALS = " total for bin 1-6, total all xp, ratio"

# name: (files, [(row of the first totals block: 1 ger, 2 MC, 3 data, text)])
REGRESSION = {
    # A g++ -O3 build vectorised the totals and left a running sum unrounded:
    # it printed 44.95875.
    "o3-unrounded-sum": (one_line_set(
        [f"{r} 1 2 3 {y} 4" for r, y in [
            (98916, "5229055.25"), (70886, "480294.328125"), (9563, "56040.126953125"),
            (24656, "178911.6640625"), (21892, "403881.703125"), (60634, "1695702.3125"),
            (21356, "1079528.3125"), (45538, "3445468.125"), (22280, "6631176.25")]],
        [f"{r} 1 2 3 {y} 4" for r, y in [
            (98916, "6582529.25"), (70886, "302136.265625"), (9563, "12009.95556640625"),
            (24656, "283779.640625"), (21892, "144519.6015625"), (60634, "1141248.0625"),
            (21356, "504843.703125"), (45538, "4972413.25"), (22280, "24407333")]]),
        [(3, " 43.11856 44.95876")]),
    # 0.02 * 2560 is the midpoint of two floats and the sum of about 1e-16
    # from bin 1 decides the update; a binary64 update prints 51.20000.
    "extended-vs-double": (one_line_set(
        ["5743 0 0 0 8.9e-11 0", "216582 0 0 0 45480960 0", "262234 0 0 0 5.16760826 0"] + ["1 0 0 0 0 0"] * 6,
        ["1 0 0 0 0 0"] * 9),
        [(2, "  0.00000 51.20001")]),
}


def totals_row(report, n):
    lines = report.split("\n")
    return lines[lines.index(TOTALS) + n]


# ---------------------------------------------------------------- running


def write_set(folder, files):
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in files.items():
        (folder / name).write_bytes(data)


def first_difference(got, want):
    g, w = got.split("\n"), want.split("\n")
    for n in range(max(len(g), len(w))):
        a = g[n] if n < len(g) else "<no line>"
        b = w[n] if n < len(w) else "<no line>"
        if a != b:
            return n + 1, a, b
    return None


def check(xprates, folder, files, label, rows=()):
    """Runs one set; returns the failure text or None."""
    try:
        want = model.output(files)
    except model.Malformed as e:
        return f"{label}: the generator wrote a file the reader rejects: {e}"
    problems = [f"model: row {n} of the first totals block is {totals_row(want, n)!r}, must be {text!r}"
                for n, text in rows if totals_row(want, n) != text]
    write_set(folder, files)
    run = subprocess.run([xprates], cwd=folder, capture_output=True, timeout=60)
    got = run.stdout.decode("latin-1")
    if run.returncode != 0:
        problems.append(f"exit status {run.returncode}")
    if run.stderr:
        problems.append(f"standard error: {run.stderr.decode('latin-1')!r}")
    diff = first_difference(got, want)
    if diff:
        n, a, b = diff
        problems.append(f"first difference at line {n}:\n    xprates: {a!r}\n    model:   {b!r}")
    if not problems:
        return None
    return f"{label}: fit set in {folder}\n  " + "\n  ".join(problems)


def generated(args, option, program):
    """The generated sets of the run: (name, files, label), each label with
    the command that reruns it alone."""
    seeds = [args.seed] if args.seed is not None else range(args.first, args.first + args.sets)
    for seed in seeds:
        family, files = generate(seed)
        how = f"{Path(__file__).name} {option} {program} --seed {seed}"
        yield f"seed-{seed}", files, f"seed {seed} ({family}; rerun: {how})"


def run_sets(prefix, cases, check_one, show):
    """Checks each case (name, files, ...) in a folder of its own under a new
    temporary folder; a set that passes is removed, one that fails is kept
    and the first `show` failures are printed.  Returns the failures' count."""
    root = Path(tempfile.mkdtemp(prefix=prefix))
    failures = 0
    for name, files, *rest in cases:
        folder = root / name
        failure = check_one(folder, files, *rest)
        if failure:
            failures += 1
            if failures <= show:
                print(failure, flush=True)
        else:
            for f in files:
                (folder / f).unlink()
            folder.rmdir()
    if failures:
        print(f"{failures} of {len(cases)} sets differ; their files are kept in {root}")
    else:
        root.rmdir()
    return failures


def run_tests(args):
    xprates = str(Path(args.xprates).resolve())
    cases = [(name, files, f"regression set {name}", rows) for name, (files, rows) in REGRESSION.items()]
    cases += [(name, files, label, ()) for name, files, label in generated(args, "--xprates", xprates)]
    if run_sets("xprates-diff-", cases, lambda folder, files, label, rows: check(xprates, folder, files, label, rows),
                args.show):
        return 1
    print(f"{len(cases)} sets ({len(REGRESSION)} regression sets, {len(cases) - len(REGRESSION)} generated) "
          f"match the model")
    return 0


def fitcheck_value(text):
    """A value of fitcheck's JSON (read with every number as its text): the
    float it stands for, as the model holds floats."""
    if text in ("inf", "-inf"):
        return model.signed_inf(text == "-inf")
    if text == "nan":
        return model.NAN
    q = model.f32(Fraction(text))
    return model.NEG_ZERO if q == 0 and text.startswith("-") else q


def same_float(a, b):
    if model.is_nan(a) or model.is_nan(b):
        return model.is_nan(a) and model.is_nan(b)
    return a == b and model.is_negative(a) == model.is_negative(b)


@functools.lru_cache(maxsize=None)
def diagnostic_table(fitcheck):
    """fitcheck --help's list of diagnostics: the severity of each id."""
    run = subprocess.run([fitcheck, "--help"], capture_output=True, timeout=60, check=True)
    table, severity = {}, None
    for line in run.stdout.decode().split("\nOptions:")[0].split("\n"):
        if re.fullmatch(r"  (error|warning|note)s:", line):
            severity = line.strip()[:-2]
        elif line.startswith("    ") and severity:
            table[line.split()[0]] = severity
    return table


def check_fitcheck(fitcheck, folder, files, label, clean=False):
    """Runs fitcheck on one set; returns the failure text or None."""
    write_set(folder, files)
    run = subprocess.run([fitcheck, "--json", str(folder)], capture_output=True, timeout=60)
    problems = []
    if run.returncode not in ((0,) if clean else (0, 3)):
        problems.append(f"exit status {run.returncode}")
    if run.stderr:
        problems.append(f"standard error: {run.stderr.decode('latin-1')!r}")
    try:
        doc = json.loads(run.stdout.decode("utf-8", "surrogateescape"), parse_float=str, parse_int=str)
    except ValueError as e:
        return f"{label}: fit set in {folder}\n  output is no JSON document: {e}"
    if clean and (doc["errors"] != "0" or doc["warnings"] != "0"):
        problems.append(f"{doc['errors']} errors and {doc['warnings']} warnings on the example set")
    table = diagnostic_table(fitcheck)
    for f in doc["files"]:
        for d in f["diagnostics"]:
            if table.get(d.get("id")) != d["severity"]:
                problems.append(f"{Path(f['name']).name}: diagnostic {d.get('id')!r} ({d['severity']}) is not in "
                                f"fitcheck --help's table")
    names = [Path(f["name"]).name for f in doc["files"]]
    if names != model.MC_FILES + model.DA_FILES:
        problems.append(f"files {names}")
    for f in doc["files"]:
        name = Path(f["name"]).name
        want = model.read_six(files[name])
        got = [None if v is None else fitcheck_value(v) for v in f["values"]]
        if not f["read"] or any(g is None or not same_float(g, w) for g, w in zip(got, want)):
            problems.append(f"{name}: fitcheck read {f['values']}, the model {[str(w) for w in want]}")
    if not problems:
        return None
    return f"{label}: fit set in {folder}\n  " + "\n  ".join(problems)


def run_fitcheck(args):
    fitcheck = str(Path(args.fitcheck).resolve())
    examples = Path(__file__).resolve().parent.parent.parent / "examples"
    cases = [("examples", model.read_folder(examples), "the example set", True)]
    cases += [(name, files, f"regression set {name}", False) for name, (files, _) in REGRESSION.items()]
    cases += [(name, files, label, False) for name, files, label in generated(args, "--fitcheck", fitcheck)]
    if run_sets("fitcheck-diff-", cases,
                lambda folder, files, label, clean: check_fitcheck(fitcheck, folder, files, label, clean), args.show):
        return 1
    print(f"{len(cases)} sets (the examples, {len(REGRESSION)} regression sets, {len(cases) - len(REGRESSION) - 1} "
          f"generated): fitcheck reads what the model reads")
    return 0


def count_faults(args):
    sets = [(name, "regression", files) for name, (files, _) in REGRESSION.items()]
    for seed in range(args.first, args.first + args.sets):
        family, files = generate(seed)
        sets.append((f"seed {seed}", family, files))
    caught = {v: {} for v in VARIANTS}
    for name, family, files in sets:
        want = model.output(files)
        for v, kw in VARIANTS.items():
            if model.output(files, **kw) != want:
                caught[v][family] = caught[v].get(family, 0) + 1
    print(f"{len(sets)} sets ({len(REGRESSION)} regression sets); the sets whose report changes under")
    for v, families in caught.items():
        detail = ", ".join(f"{f} {n}" for f, n in sorted(families.items()))
        print(f"  {v}: {sum(families.values())} ({detail})")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--xprates", help="the program to test")
    ap.add_argument("--sets", type=int, default=DEFAULT_SETS, help="generated sets (default %(default)s)")
    ap.add_argument("--first", type=int, default=0, help="first seed")
    ap.add_argument("--seed", type=int, help="only this seed (no other generated set)")
    ap.add_argument("--show", type=int, default=5, help="failures printed in full")
    ap.add_argument("--write", help="write the set of --seed into this folder and stop")
    ap.add_argument("--write-scan-sets", metavar="DIR",
                    help="write the sets of fitcheck's typo scan, a folder each, into DIR and stop")
    ap.add_argument("--faults", action="store_true", help="count the sets that catch each fault variant")
    ap.add_argument("--fitcheck", help="compare what this fitcheck reads with the model's reading")
    args = ap.parse_args()
    if args.write:
        if args.seed is None:
            ap.error("--write needs --seed")
        write_set(Path(args.write), generate(args.seed)[1])
        return 0
    if args.write_scan_sets:
        for name, files in scan_sets().items():
            write_set(Path(args.write_scan_sets) / name, files)
        return 0
    if args.faults:
        return count_faults(args)
    if args.fitcheck:
        return run_fitcheck(args)
    if not args.xprates:
        ap.error("--xprates is required")
    return run_tests(args)


if __name__ == "__main__":
    sys.exit(main())
