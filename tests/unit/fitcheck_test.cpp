// fitcheck's checks on the bytes of a fit-result file: the typos that
// shift values, each with its warning at the offending character; the
// files xprates refuses, with its failure text; the usual syntax, which
// gives nothing to say; the notes; and the outputs' host-independent parts.
#include <gtest/gtest.h>

#include <cmath>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fitcheck/check.hpp"
#include "fitfiles/fitfiles.hpp"
#include "recio/instream.hpp"

namespace {

using fitcheck::check_bytes;
using fitcheck::Diagnostic;
using fitcheck::FileCheck;
using fitcheck::Severity;
using fitfiles::FileRole;
using fitfiles::Kind;

constexpr FileRole kMc{Kind::mc, 3};      // mcfit3.dat: bin 4
constexpr FileRole kData{Kind::data, 1};  // dafit1.dat: bin 2
// The file read in one block, and a byte or a few at a time: positions and
// texts that cross a block's end.
constexpr std::size_t kBlocks[] = {recio::InStream::kBlock, 1, 4};

std::vector<Diagnostic> of_severity(const FileCheck& f, Severity s) {
  std::vector<Diagnostic> out;
  for (const Diagnostic& d : f.diagnostics)
    if (d.severity() == s) out.push_back(d);
  return out;
}

struct Typo {
  const char* what;
  std::string_view bytes;
  FileRole role;
  int line, column;
  const char* message;  // a part of the warning
  fitcheck::Id id;
};

// Each file holds one typo that xprates reads without a word: one warning,
// at the column of the offending character, and no error.
TEST(Fitcheck, EachTypoGivesItsWarningAtItsPlace) {
  const Typo cases[] = {
      {"decimal comma", "786220 36903,5 0.49761 0.00648 749880.6 1051.7\n", kData, 1, 13,
       "comma between digits in a file whose other values are separated by blanks: \"36903,5\"", fitcheck::Id::decimal_comma},
      {"decimal comma on a later line", "786220\n36903,5\n0.49761 0.00648 749880.6 1051.7\n", kData, 2, 6,
       "\"36903,5\" reads as the two values \"36903\" and \"5\"", fitcheck::Id::decimal_comma},
      {"doubled point", "1001237 48833.6 0.49765 0.00644 969433..2 1322.5\n", kData, 1, 40,
       "value glued to the previous one without a separator: \"969433..2\" reads as the two values \"969433.\" and "
       "\".2\"", fitcheck::Id::glued_values},
      {"two points, and what they did", "1.2.3 4 5 6 7 8\n", kMc, 1, 4,
       "\"1.2.3\" reads as the two values \"1.2\" and \".3\"; the reference count xprates uses is now 1.2 and the yield "
       "xprates uses is now 6", fitcheck::Id::glued_values},
      {"sign glued after a value", "5 1.5e3-2 2 3 4 5\n", kMc, 1, 8, "value glued to the previous one", fitcheck::Id::glued_values},
      {"lost blank before a negative value", "21877 1318.2-5 0.49772 0.00652 20215.3 179.9\n", kData, 1, 13,
       "sign after the digits starts an exponent: \"1318.2-5\" reads as 0.013182", fitcheck::Id::sign_exponent},
      {"sign exponent with a plus, and what it did", "1 2 3 4 0.9661074+06 6\n", kMc, 1, 18,
       "\"0.9661074+06\" reads as 966107.4 (a blank missing before a signed value?); the reference count xprates uses "
       "is now 1 and the yield xprates uses is now 966107.4", fitcheck::Id::sign_exponent},
      {"sign exponent, short", "1 2 1.5-3 4 5 6\n", kMc, 1, 8, "\"1.5-3\" reads as 0.0015", fitcheck::Id::sign_exponent},
      {"zero reference count", "0 2 3 4 5 6\n", kMc, 1, 1, "the reference count (place 1) is zero", fitcheck::Id::used_value},
      {"negative reference count", "\n  -12 2 3 4 5 6\n", kMc, 2, 3, "the reference count (place 1) is negative (-12)", fitcheck::Id::used_value},
      {"zero yield", "1 2 3 4 0. 6\n", kData, 1, 9,
       "the yield (place 5) is zero: xprates computes the data rate of bin 2", fitcheck::Id::used_value},
      {"negative yield", "1 2 3 4 -5 6\n", kMc, 1, 9, "the yield (place 5) is negative (-5)", fitcheck::Id::used_value},
      {"negative zero yield", "1 2 3 4 -0 6\n", kMc, 1, 9, "the yield (place 5) is zero", fitcheck::Id::used_value},
      {"infinite yield", "1 2 3 4 1e39 6\n", kData, 1, 9, "the yield (place 5) is infinite (inf)", fitcheck::Id::used_value},
      {"yield from a count", "1 2 3 2*-7 6\n", kData, 1, 9, "the yield (place 5) is negative (-7)", fitcheck::Id::used_value},
  };
  for (const Typo& c : cases) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      const FileCheck f = check_bytes("t.dat", c.bytes, c.role, block);
      EXPECT_TRUE(f.read);
      EXPECT_TRUE(of_severity(f, Severity::error).empty());
      // The typo's warning; one that adds a value also moves a number past
      // the sixth.
      const std::vector<Diagnostic> all = of_severity(f, Severity::warning);
      std::vector<Diagnostic> w;
      for (const Diagnostic& d : all)
        if (d.id == c.id) w.push_back(d);
        else EXPECT_EQ(d.id, fitcheck::Id::shifted_values) << d.message;
      ASSERT_EQ(w.size(), 1u);
      EXPECT_EQ(w[0].line, c.line);
      EXPECT_EQ(w[0].column, c.column);
      EXPECT_NE(w[0].message.find(c.message), std::string::npos) << w[0].message;
      EXPECT_EQ(fitcheck::exit_status({f}), fitcheck::kWarnings);
    }
  }
}

// The unused places of a file may hold anything; an MC file uses its
// reference count, a data file does not.
TEST(Fitcheck, OnlyUsedPlacesAreChecked) {
  EXPECT_TRUE(check_bytes("t", "-1 0 0 -3 5 -6\n", kData).diagnostics.empty());
  EXPECT_EQ(of_severity(check_bytes("t", "-1 0 0 -3 5 -6\n", kMc), Severity::warning).size(), 1u);
  // A name that is none of the eighteen: no place is used.
  EXPECT_TRUE(check_bytes("t", "0 0 0 0 0 0\n", std::nullopt).diagnostics.empty());
}

// What xprates accepts as usual gives no diagnostic at all (notes aside).
TEST(Fitcheck, UsualSyntaxIsClean) {
  const std::string_view files[] = {
      "1001237,48833.6,0.49765,0.00644,969433.2,1322.5\n",  // commas only
      "  205112.0 ,  9311.4 , 0.4977 , 0.0066 , 198406.9 , 557.2\n",
      "889517., 40211.3, 0.49758, 0.00609, 893042.3, 1042.8\n",
      "2.92046d5 1.3507e4 0.49759D0 6.27E-3 2.908842D+05 5.672D+02\n",
      "207512\t8.1204E3\t0.4977\t0.0063\t209077.5\t486.3\n",
      "+73004 +3110.2 +0.4976 +0.0067 +70218.4 +330.1 ! bin 9: 0.5 < xp < 1.0\n",
      "73845 3*0. 72961.3 289.6   (background and shape fixed)\n",
      "   21877\n    1318.2\n    0.49772\n    0.00652\n   20215.3\n     179.9\n",
      "1 2 3 4 5 6\r\n",    // a carriage return after the sixth value is never looked at
      "1 2 3 4 5 2.5*4\n",  // after the sixth value a '*' is never looked at
      "1,2,3,4,5\n,6\n",
      "1,2,3,4,5\n6\n",  // a line end is no blank separator
      "1,2,3\n\t4,5,6\n",
  };
  for (const std::string_view bytes : files) {
    SCOPED_TRACE(bytes);
    const FileCheck f = check_bytes("t", bytes, kMc);
    EXPECT_TRUE(f.read);
    EXPECT_EQ(f.count(Severity::warning) + f.count(Severity::error), 0);
    EXPECT_EQ(fitcheck::exit_status({f}), fitcheck::kClean);
  }
}

struct Failing {
  const char* what;
  std::string_view bytes;
  int line, column;
  const char* message;  // xprates' failure text begins it
  fitcheck::Id id;
};

TEST(Fitcheck, FilesXpratesRefusesAreErrorsWithItsText) {
  const Failing cases[] = {
      {"carriage return inside the six values", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", 1, 2,
       "invalid number: incomprehensible list input (a carriage return is no separator", fitcheck::Id::carriage_return},
      {"null value", "1,,3 4 5 6\n", 1, 3, "list in: missing value (place 2 is left empty)", fitcheck::Id::empty_place},
      {"leading comma", ",1 2 3 4 5 6\n", 1, 1, "list in: missing value (place 1 is left empty)", fitcheck::Id::empty_place},
      {"slash", "1 2 3 4 5 / 6\n", 1, 11, "list in: missing value (place 6 is left empty by this slash)", fitcheck::Id::empty_place},
      {"null repeat, at its count", "1 2 3*, 6\n", 1, 5, "list in: missing value (place 3 is left empty)", fitcheck::Id::empty_place},
      {"end of file", "1 2 3\n4 5\n", 3, 1, "list in: end of file", fitcheck::Id::end_of_file},
      {"empty file", "", 1, 1, "list in: end of file", fitcheck::Id::end_of_file},
      {"text", "1 2 x 4 5 6\n", 1, 5, "invalid number: incomprehensible list input", fitcheck::Id::invalid_text},
      {"bad exponent", "1 2 3e 4 5 6\n", 1, 7, "exponent field: incomprehensible list input", fitcheck::Id::invalid_text},
      {"zero count", "0*1 2 3 4 5 6\n", 1, 2, "bad repetition count: incomprehensible list input", fitcheck::Id::invalid_text},
      {"count of a real", "1 2 2.5*4 5 6\n", 1, 8, "bad repetition count: incomprehensible list input", fitcheck::Id::invalid_text},
  };
  for (const Failing& c : cases) {
    for (const std::size_t block : kBlocks) {
    SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
    const FileCheck f = check_bytes("t", c.bytes, kMc, block);
    EXPECT_FALSE(f.read);
    const std::vector<Diagnostic> e = of_severity(f, Severity::error);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].line, c.line);
    EXPECT_EQ(e[0].column, c.column);
    EXPECT_EQ(e[0].message.rfind(c.message, 0), 0u) << e[0].message;
    EXPECT_EQ(e[0].id, c.id);
    EXPECT_EQ(fitcheck::exit_status({f}), fitcheck::kFails);
    }
  }
}

// Notes tell what is legal and usual; text output shows them only when
// verbose.
TEST(Fitcheck, NotesForCountsAndWhatIsNotRead) {
  const FileCheck f = check_bytes("mcfit8.dat", "73845 3*0. 72961.3 289.6   (fixed)\n# comment\n", kMc);
  const std::vector<Diagnostic> n = of_severity(f, Severity::note);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].column, 7);
  EXPECT_EQ(n[0].message, "repeat count: \"3*0.\" gives places 2 to 4 the value 0");
  EXPECT_EQ(n[1].column, 28);
  EXPECT_EQ(n[1].message, "text after the sixth value on its line is not read");
  EXPECT_EQ(n[2].line, 2);
  EXPECT_EQ(n[2].column, 1);
  EXPECT_EQ(fitcheck::exit_status({f}), fitcheck::kClean);
  // Each copy knows its count.
  EXPECT_EQ(f.places[2].repeat_text, "3*");
  EXPECT_EQ(f.places[2].copy, 2u);
  EXPECT_EQ(f.places[2].copies, 3u);
  EXPECT_EQ(f.places[2].column, 9);
  const std::string quiet = fitcheck::render_text(f, false, true);
  const std::string verbose = fitcheck::render_text(f, true, true);
  EXPECT_EQ(quiet.find("note:"), std::string::npos);
  EXPECT_NE(verbose.find("mcfit8.dat:1:7: note: repeat count"), std::string::npos);
  EXPECT_NE(quiet.find("  3  0              1:9     copy 2 of 3*0. at 1:7\n"), std::string::npos) << quiet;
  // Without --list, only the diagnostics.
  EXPECT_EQ(fitcheck::render_text(f, false, false), "");
  EXPECT_EQ(fitcheck::render_text(f, true, false).rfind("mcfit8.dat:1:7: note: repeat count", 0), 0u);
}

// The values are the reader's, in the shortest text that reads back to
// the same float: std::to_chars, the same on every host.
TEST(Fitcheck, ShortestText) {
  const std::pair<float, const char*> cases[] = {
      {0.49761f, "0.49761"},
      {969433.2f, "969433.2"},
      {0.013182f, "0.013182"},
      {5743.0f, "5743"},
      {-0.0f, "-0"},
      {1e-45f, "1e-45"},
      {3.4028235e38f, "3.4028235e+38"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const auto& [f, text] : cases) EXPECT_EQ(fitcheck::shortest(f), text);
}

TEST(Fitcheck, JsonValuesAndEmptyPlaces) {
  const std::string json = fitcheck::render_json(
      {check_bytes("a \"b\".dat", "1e39 -1e39 -0 4 5 6\n", kData), check_bytes("c", "1,,3 4 5 6\n", kData)}, false);
  EXPECT_NE(json.find("\"name\": \"a \\\"b\\\".dat\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"values\": [\"inf\", \"-inf\", -0, 4, 5, 6]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"values\": [1, null, 3, 4, 5, 6]"), std::string::npos) << json;
  EXPECT_NE(json.find("{\"id\": \"empty-place\", \"line\": 1, \"column\": 3, \"severity\": \"error\", "
                      "\"message\": \"list in: missing value"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"files_read\": 1, \"errors\": 1, \"warnings\": 0}"), std::string::npos) << json;
}

// Whether `s` is a document a strict JSON parser reads as UTF-8: every
// code point in its shortest form, none a surrogate or past U+10FFFF, and
// no control character but the line feeds between the members.
bool strict_utf8_json_text(std::string_view s) {
  for (std::size_t k = 0; k < s.size();) {
    const auto b = static_cast<unsigned char>(s[k]);
    if (b < 0x80) {
      if ((b < 0x20 && b != '\n') || b == 0x7f) return false;
      ++k;
      continue;
    }
    const std::size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
    if (n == 0 || k + n > s.size()) return false;
    std::uint32_t cp = b & (0x7f >> n);
    for (std::size_t j = 1; j < n; ++j) {
      const auto c = static_cast<unsigned char>(s[k + j]);
      if ((c & 0xc0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3f);
    }
    const std::uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    k += n;
  }
  return true;
}

// A name or a file's bytes that are no UTF-8 still give a valid document:
// each byte outside a well-formed sequence is U+FFFD, control characters
// are escaped, well-formed sequences stay as they are.
TEST(Fitcheck, JsonIsValidUtf8WhateverTheBytes) {
  const struct {
    const char* what;
    std::string_view name;
    std::string_view json;  // the name's JSON string
  } cases[] = {
      {"UTF-8 kept", "caf\xc3\xa9 \xf0\x9f\x98\x80.dat", "\"caf\xc3\xa9 \xf0\x9f\x98\x80.dat\""},
      {"Latin-1", "\xe9t\xe9.dat", "\"\\ufffdt\\ufffd.dat\""},
      {"cut at the end", "a\xc3", "\"a\\ufffd\""},
      {"cut before an ASCII byte", "\xe2\x82x", "\"\\ufffd\\ufffdx\""},
      {"overlong slash", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"overlong three bytes", "\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
      {"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"lone continuation byte", "\x80z", "\"\\ufffdz\""},
      {"control characters", std::string_view("a\x01\x00\x1f\x7f\n", 6), "\"a\\u0001\\u0000\\u001f\\u007f\\u000a\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file's bytes hold the same text after the sixth value and as a
    // token xprates refuses, for the notes and the error.
    const std::string rest = "1 2 3 4 5 6 " + std::string(c.name) + "\n" + std::string(c.name) + "\n";
    const std::string bad = "1 2 " + std::string(c.name) + " 4 5 6\n";
    const std::string json = fitcheck::render_json(
        {check_bytes(c.name, rest, kMc), check_bytes(c.name, bad, std::nullopt)}, true);
    EXPECT_TRUE(strict_utf8_json_text(json)) << json;
    EXPECT_NE(json.find("\"name\": " + std::string(c.json) + ","), std::string::npos) << json;
  }
}

// A value too many before the sixth moves a number past it: a warning at
// the typo's line where one separator differs from the others, else at
// the number moved out; it says what the used values now are.  A count
// with copies past the sixth place took places meant for later values.
TEST(Fitcheck, ShiftsAreFlagged) {
  const Typo cases[] = {
      {"value typed twice", "19406 1243.7 1243.7 0.49761 0.00614 19102.6 171.4\n", kMc, 1, 45,
       "a number follows the sixth value: \"171.4\" at 1:45: a value typed twice, or a number split, would move the values "
       "one place on; the reference count xprates uses is now 19406 and the yield xprates uses is now 0.00614",
       fitcheck::Id::shifted_values},
      {"blank inside a number, commas", "889517., 40211.3, 0. 49758, 0.00609, 893042.3, 1042.8\n", kMc, 1, 22,
       "\"1042.8\" at 1:48", fitcheck::Id::shifted_values},
      {"decimal comma, one value per line", "731905\n35120.8\n0.49758\n0,00611\n724311.8\n1012.6\n", kMc, 4, 3,
       "on a later line: \"1012.6\" at 6:1", fitcheck::Id::shifted_values},
      {"number split over two lines", "19406 1243.7 0.49761 0.00614 191\n02.6 171.4\n", kData, 2, 1,
       "the yield xprates uses is now 191", fitcheck::Id::shifted_values},
      {"moved past blank lines and commas", "1,\n2,\n3,\n4,\n4,\n5,\n\n\n  ,6\n", kData, 9, 4,
       "on a later line: \"6\"", fitcheck::Id::shifted_values},
      {"copies past the sixth place", "1 2 3 4 4 2*5 ! x\n", kMc, 1, 11,
       "repeat count \"2*5\" asks for 2 copies where 1 place is left", fitcheck::Id::dropped_copies},
  };
  for (const Typo& c : cases) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
      const FileCheck f = check_bytes("t.dat", c.bytes, c.role, block);
      const std::vector<Diagnostic> w = of_severity(f, Severity::warning);
      ASSERT_EQ(w.size(), 1u) << fitcheck::render_text(f, true, true);
      EXPECT_EQ(f.count(Severity::error), 0);
      const Diagnostic& d = w[0];
      EXPECT_EQ(d.id, c.id);
      EXPECT_EQ(d.line, static_cast<std::uint64_t>(c.line));
      EXPECT_EQ(d.column, static_cast<std::uint64_t>(c.column));
      EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
    }
  }
  // Across the set: the range of the other files' used values.
  std::vector<FileCheck> set = {check_bytes("mcfit0.dat", "19406 1243.7 1243.7 0.49761 0.00614 19102.6 171.4\n",
                                            FileRole{Kind::mc, 0}),
                                check_bytes("mcfit1.dat", "731905 1 2 3 724311.8 5\n", FileRole{Kind::mc, 1}),
                                check_bytes("mcfit2.dat", "98765 1 2 3 19102.6 5\n", FileRole{Kind::mc, 2})};
  fitcheck::compare_with_set(set);
  EXPECT_TRUE(set[0].diagnostics.at(0).message.ends_with(
      "; the other MC files' reference counts are 9.9e4 to 7.3e5, their yields are 1.9e4 to 7.2e5"))
      << set[0].diagnostics[0].message;
}

// The set decides: numbers after the sixth value that the files share are
// their format, whatever the style, and no warning; a value typed twice or
// left out in one file departs from that shape and is flagged, as a fact.
TEST(Fitcheck, TheSetsShapeDecides) {
  const struct {
    const char* style;
    std::string after;  // after the six values, the sixth value's line end included
  } styles[] = {
      {"a count after the values", "   12 iterations\n"},
      {"a date line below", "\n2026-12-18 10:00  fit done\n"},
      {"a second record below", "\n17 12 0.532\n"},
      {"a status after the values", "  -1 (status)\n"},
  };
  const auto file = [](std::size_t n, const std::string& after, const std::string& typo) {
    const std::string y = std::to_string(19406 + 1000 * n) + ".5";
    const std::string values[] = {std::to_string(20000 + 1000 * n), "1243.7", "0.49761", "0.00614", y, "171.4"};
    std::string out;
    for (std::size_t j = 0; j < 6; ++j) {
      if (typo == "left out" && j == 2) continue;
      out += (out.empty() ? "" : " ") + values[j];
      if (typo == "typed twice" && j == 1) out += " " + values[j];
    }
    return out + after;
  };
  for (const auto& st : styles) {
    for (const std::string typo : {"", "left out", "typed twice"}) {
      SCOPED_TRACE(std::string(st.style) + (typo.empty() ? ", clean" : ", a value " + typo));
      std::vector<FileCheck> set;
      for (std::size_t n = 0; n < fitfiles::kFiles; ++n) {
        const FileRole role = fitfiles::role_in_order(n);
        set.push_back(check_bytes(std::string(fitfiles::name_of(role)), file(n, st.after, n == 4 ? typo : ""), role));
      }
      fitcheck::compare_with_set(set);
      for (std::size_t n = 0; n < set.size(); ++n) {
        const std::vector<Diagnostic> w = of_severity(set[n], Severity::warning);
        if (typo.empty() || n != 4) {
          EXPECT_TRUE(w.empty()) << fitcheck::render_text(set[n], true, true);
          continue;
        }
        // One warning: of the shape, or of a typo that explains it (a date
        // whose sign now reads as an exponent).
        ASSERT_EQ(w.size(), 1u) << fitcheck::render_text(set[n], true, true);
        if (w[0].id != fitcheck::Id::shifted_values) continue;
        EXPECT_NE(w[0].message.find(typo == "left out" ? "a value left out before it moved the values one place back"
                                                       : "a value too many before it moved the values one place on"),
                  std::string::npos)
            << w[0].message;
        EXPECT_NE(w[0].message.find("where the other MC files have"), std::string::npos) << w[0].message;
      }
    }
  }
}

// A decimal point typed or lost in a used value moves it ten times or more
// out of line with the set; a real set, with a steep spectrum, MC yields
// over reference counts from 0.4 to 1.0 and data over MC from 0.7 to 1.4,
// gives no warning.
TEST(Fitcheck, ValuesOutOfLineWithTheSet) {
  // Bin b: MC reference count, MC yield, data yield.
  const auto values = [](std::size_t b) {
    const double ref = 1e7 * std::pow(10.0, -0.5 * static_cast<double>(b));
    const double mc = ref * (0.4 + 0.6 * static_cast<double>(b) / 8);
    const double data = mc * (b % 2 == 0 ? 0.7 : 1.4);
    return std::array<double, 3>{ref, mc, data};
  };
  const auto text = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return std::string(buf);
  };
  const struct {
    const char* what;
    FileRole file;          // the file edited
    std::size_t place;      // 0 or 4
    double factor;          // the edit: the value times this
    std::string flagged;    // the file flagged, empty for none
  } cases[] = {
      {"clean", FileRole{Kind::mc, 0}, 4, 1, ""},
      {"a point lost in an MC yield", FileRole{Kind::mc, 3}, 4, 10, "mcfit3.dat"},
      {"a point typed in an MC reference count", FileRole{Kind::mc, 8}, 0, 0.1, "mcfit8.dat"},
      {"a point moved two places in an MC yield", FileRole{Kind::mc, 0}, 4, 0.01, "mcfit0.dat"},
      {"a point lost in a data yield", FileRole{Kind::data, 5}, 4, 10, "dafit5.dat"},
      {"a point typed in a data yield", FileRole{Kind::data, 1}, 4, 0.1, "dafit1.dat"},
      {"twice the value is within the bounds", FileRole{Kind::mc, 4}, 4, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FileCheck> set;
    for (std::size_t n = 0; n < fitfiles::kFiles; ++n) {
      const FileRole role = fitfiles::role_in_order(n);
      const auto v = values(role.bin_index);
      double ref = v[0], yield = role.kind == Kind::mc ? v[1] : v[2];
      if (role.kind == c.file.kind && role.bin_index == c.file.bin_index) (c.place == 0 ? ref : yield) *= c.factor;
      set.push_back(check_bytes(std::string(fitfiles::name_of(role)),
                                text(ref) + " 1243.7 0.49761 0.00614 " + text(yield) + " 171.4\n", role));
    }
    fitcheck::compare_with_set(set);
    for (const FileCheck& f : set) {
      const std::vector<Diagnostic> w = of_severity(f, Severity::warning);
      if (f.name != c.flagged) {
        EXPECT_TRUE(w.empty()) << fitcheck::render_text(f, true, true);
        continue;
      }
      ASSERT_EQ(w.size(), 1u) << fitcheck::render_text(f, true, true);
      EXPECT_EQ(w[0].id, fitcheck::Id::out_of_line);
      EXPECT_EQ(w[0].line, 1u);
      EXPECT_EQ(w[0].column, f.places[4].column);
      EXPECT_NE(w[0].message.find("a decimal point typed or lost"), std::string::npos) << w[0].message;
    }
  }
}

// What the rule of a number after the sixth value cannot tell from a
// shift, in a file checked alone: a file whose later lines begin with
// numbers; it says what may have happened.
TEST(Fitcheck, NumbersOnLaterLinesLookLikeAShift) {
  const FileCheck f = check_bytes("t", "1 2 3 4 5 6\n7 8 9 10 11 12\n", kMc);
  ASSERT_EQ(f.count(Severity::warning), 1);
  EXPECT_EQ(f.diagnostics[0].id, fitcheck::Id::shifted_values);
  EXPECT_NE(f.diagnostics[0].message.find("a value typed twice, or a number split, would move"), std::string::npos);
  std::vector<FileCheck> files = {f};
  const fitcheck::Id off[] = {fitcheck::Id::shifted_values};
  fitcheck::silence(files, off);
  EXPECT_EQ(fitcheck::exit_status(files), fitcheck::kClean);
}

// A listing position of eight characters or more keeps a blank after it.
TEST(Fitcheck, LongPositionsInTheListing) {
  const std::string bytes = std::string(100000, '\n') + "1 2 3 4 5 6\n";
  const std::string text = fitcheck::render_text(check_bytes("t", bytes, kMc), false, true);
  EXPECT_NE(text.find("  1  1              100001:1 used: reference count\n"), std::string::npos) << text;
}

TEST(Fitcheck, RoleFromName) {
  EXPECT_EQ(fitcheck::role_of("x/y/dafit7.dat")->kind, Kind::data);
  EXPECT_EQ(fitcheck::role_of("mcfit0.dat")->bin_index, 0u);
  EXPECT_FALSE(fitcheck::role_of("mcfit9.dat"));
  EXPECT_FALSE(fitcheck::role_of("mcfit0.dat.bak"));
}

}  // namespace
