// The typo scan: every single edit of the kinds that move a value, at
// every position of every file of the example set and of generated sets
// that look like real fits.  The reader (whose values the reference model
// checks) says whether a value xprates uses changed or the read failed;
// fitcheck must then flag the file, with a warning or an error.  The clean
// files must give no warning at all.  Prints, per kind, the edits, the
// ones that changed a used value and the ones fitcheck flagged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fitcheck/check.hpp"
#include "fitfiles/fitfiles.hpp"
#include "recio/instream.hpp"
#include "recio/list_read.hpp"

namespace {

using fitfiles::FileRole;
using fitfiles::Kind;

struct File {
  std::string name;
  FileRole role;
  std::string bytes;
};
using Set = std::vector<File>;

// The eighteen files of a set in `folder`.
Set read_set(const std::string& folder) {
  Set set;
  for (std::size_t n = 0; n < fitfiles::kFiles; ++n) {
    const FileRole role = fitfiles::role_in_order(n);
    const std::string name(fitfiles::name_of(role));
    std::ifstream in(folder + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << folder << "/" << name;
    std::stringstream s;
    s << in.rdbuf();
    set.push_back({name, role, s.str()});
  }
  return set;
}

Set example_set() { return read_set(std::string(SOURCE_DIR) + "/examples"); }

// Generated sets as a fit program writes them, all clean, written before
// the scan by the reference model's generator (differential.py
// --write-scan-sets): generated-S for seeds 1 to 12; trailing-K-S, whose
// files all carry the same text after their values, for each of four texts
// K (a count, a date line, a second record, a status) and seeds 21 to 23.
Set generated_set(const std::string& name) { return read_set(std::string(SCAN_SETS) + "/" + name); }

// What xprates reads: its used values, or nothing where the read fails
// or leaves a place empty.
struct Reading {
  bool read = false;
  fitfiles::Values values{};
};
Reading xprates_reads(std::string_view bytes) {
  recio::InStream in(bytes);
  Reading r;
  r.read = fitfiles::outcome_of(recio::list_read_result(in, r.values)) == fitfiles::Outcome::read;
  return r;
}
bool same_use(const Reading& a, const Reading& b, Kind kind) {
  if (a.read != b.read) return false;
  if (!a.read) return true;
  for (std::size_t j = 0; j < fitfiles::kPlaces; ++j)
    if (fitfiles::is_used(kind, j) && std::memcmp(&a.values[j], &b.values[j], sizeof(float)) != 0) return false;
  return true;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n'; }

// The words of the file up to the end of the sixth value's line and a
// little beyond: [begin, end) of each run of non-separators.
std::vector<std::pair<std::size_t, std::size_t>> words_of(const std::string& s) {
  std::vector<std::pair<std::size_t, std::size_t>> w;
  for (std::size_t k = 0; k < s.size();) {
    if (is_separator(s[k])) {
      ++k;
      continue;
    }
    std::size_t e = k;
    while (e < s.size() && !is_separator(s[e])) ++e;
    w.emplace_back(k, e);
    k = e;
  }
  return w;
}

// A kind of typo: every edit of that kind of the file's bytes.
struct Kind_ {
  const char* name;
  std::function<void(const std::string&, const std::function<void(std::string, std::size_t)>&)> edits;
};

std::vector<Kind_> kinds() {
  const auto insert = [](char c) {
    return [c](const std::string& s, const std::function<void(std::string, std::size_t)>& each) {
      for (std::size_t k = 0; k <= s.size(); ++k) each(s.substr(0, k) + c + s.substr(k), k);
    };
  };
  const auto replace_point = [](char c) {
    return [c](const std::string& s, const std::function<void(std::string, std::size_t)>& each) {
      for (std::size_t k = 0; k < s.size(); ++k)
        if (s[k] == '.') each(s.substr(0, k) + c + s.substr(k + 1), k);
    };
  };
  return {
      {"blank inside a number", insert(' ')},
      {"tab inside a number", insert('\t')},
      {"comma inside a number", insert(',')},
      {"number split over two lines", insert('\n')},
      {"separator deleted",
       [](const std::string& s, const std::function<void(std::string, std::size_t)>& each) {
         for (std::size_t k = 0; k < s.size(); ++k)
           if (is_separator(s[k])) each(s.substr(0, k) + s.substr(k + 1), k);
       }},
      {"point typed as a blank", replace_point(' ')},
      {"point typed as a comma (decimal comma)", replace_point(',')},
      {"value typed twice",
       [](const std::string& s, const std::function<void(std::string, std::size_t)>& each) {
         const auto w = words_of(s);
         for (std::size_t n = 0; n < w.size(); ++n) {
           const auto [b, e] = w[n];
           const std::size_t next = n + 1 < w.size() ? w[n + 1].first : s.size();
           const std::string sep = next > e ? s.substr(e, next - e) : " ";
           each(s.substr(0, e) + sep + s.substr(b, e - b) + s.substr(e), e);
         }
       }},
      {"value left out",
       [](const std::string& s, const std::function<void(std::string, std::size_t)>& each) {
         const auto w = words_of(s);
         for (std::size_t n = 0; n < w.size(); ++n) {
           const std::size_t next = n + 1 < w.size() ? w[n + 1].first : s.size();
           each(s.substr(0, w[n].first) + s.substr(next), w[n].first);
         }
       }},
      {"sign typed for a separator",
       [](const std::string& s, const std::function<void(std::string, std::size_t)>& each) {
         for (std::size_t k = 1; k + 1 < s.size(); ++k)
           if ((s[k] == ' ' || s[k] == '\t') && std::isdigit(static_cast<unsigned char>(s[k - 1])) &&
               std::isdigit(static_cast<unsigned char>(s[k + 1]))) {
             each(s.substr(0, k) + '-' + s.substr(k + 1), k);
             each(s.substr(0, k) + '+' + s.substr(k + 1), k);
           }
       }},
  };
}

struct Tally {
  std::size_t edits = 0, changed = 0, silent = 0, flagged = 0;  // silent: changed, and xprates reads the file
  std::size_t placed = 0;   // of the silent ones, flagged at the typo's line or at that of a value it moved
  std::size_t at_typo = 0;  // of the silent ones, flagged at the typo's line
  std::vector<std::string> misplaced;
  std::vector<std::string> missed;  // a few, for the message
};

bool flagged(const fitcheck::FileCheck& f) {
  return f.count(fitcheck::Severity::warning) + f.count(fitcheck::Severity::error) != 0;
}

std::vector<Set> scanned_sets() {
  std::vector<Set> sets{example_set()};
  for (int seed = 1; seed <= 12; ++seed) sets.push_back(generated_set("generated-" + std::to_string(seed)));
  return sets;
}

// The clean sets: exit 0, no warning, whatever the block size.
TEST(FitcheckTypoScan, CleanSetsGiveNoWarning) {
  for (const Set& set : scanned_sets()) {
    for (const File& f : set) {
      SCOPED_TRACE(f.name + ":\n" + f.bytes);
      ASSERT_TRUE(xprates_reads(f.bytes).read);
      for (const std::size_t block : {recio::InStream::kBlock, std::size_t{3}}) {
        const fitcheck::FileCheck c = fitcheck::check_bytes(f.name, f.bytes, f.role, block);
        EXPECT_TRUE(c.read);
        EXPECT_EQ(c.count(fitcheck::Severity::warning) + c.count(fitcheck::Severity::error), 0)
            << fitcheck::render_text(c, false, true);
      }
    }
  }
}

TEST(FitcheckTypoScan, EveryEditThatMovesAUsedValueIsFlagged) {
  const std::vector<Kind_> all = kinds();
  std::vector<Tally> tally(all.size());
  const std::vector<Set> sets = scanned_sets();
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (const Set& set : sets) {
      for (const File& f : set) {
        const Reading clean = xprates_reads(f.bytes);
        all[k].edits(f.bytes, [&](std::string edited, std::size_t at) {
          ++tally[k].edits;
          const Reading got = xprates_reads(edited);
          if (same_use(got, clean, f.role.kind)) return;
          ++tally[k].changed;
          if (got.read) ++tally[k].silent;
          const fitcheck::FileCheck c = fitcheck::check_bytes(f.name, edited, f.role);
          if (!flagged(c)) {
            if (tally[k].missed.size() < 5) tally[k].missed.push_back(f.name + ": " + edited);
            return;
          }
          ++tally[k].flagged;
          if (!got.read) return;
          // The lines of the typo (both, for a line end typed) and of the
          // values it moved.
          const auto line_of = [&](std::size_t offset) {
            return 1 + static_cast<std::uint64_t>(std::count(edited.begin(), edited.begin() + offset, '\n'));
          };
          std::vector<std::uint64_t> lines = {line_of(at), line_of(at) + 1};
          if (k != 3) lines.pop_back();
          const auto at_line = [&](const std::vector<std::uint64_t>& ls) {
            return std::any_of(c.diagnostics.begin(), c.diagnostics.end(), [&](const auto& d) {
              return d.severity() != fitcheck::Severity::note && std::find(ls.begin(), ls.end(), d.line) != ls.end();
            });
          };
          if (at_line(lines)) ++tally[k].at_typo;
          // The values it moved: each one after the typo, and the number it
          // moved out past the sixth.
          const std::uint64_t typo_line = line_of(at);
          bool placed = false;
          for (const auto& d : c.diagnostics)
            placed = placed || (d.severity() != fitcheck::Severity::note && d.line >= typo_line);
          if (placed)
            ++tally[k].placed;
          else if (tally[k].misplaced.size() < 3)
            tally[k].misplaced.push_back(f.name + ": " + edited + "=> " + fitcheck::render_text(c, false, false));
        });
      }
    }
  }
  std::printf("%-40s %8s %8s %8s %8s %8s %8s\n", "typo", "edits", "changed", "read", "flagged", "placed",
              "at typo");
  for (std::size_t k = 0; k < all.size(); ++k)
    std::printf("%-40s %8zu %8zu %8zu %8zu %8zu %8zu\n", all[k].name, tally[k].edits, tally[k].changed,
                tally[k].silent, tally[k].flagged, tally[k].placed, tally[k].at_typo);
  std::printf("(changed: a value xprates uses moved, or its read fails; read: of those, the ones xprates reads "
              "without a word; flagged: the changed ones with a warning or an error; placed: the read ones with "
              "one at the typo's line or at that of a value it moved; at typo: at the typo's line)\n");
  for (std::size_t k = 0; k < all.size(); ++k)
    for (const std::string& m : tally[k].misplaced) std::printf("misplaced, %s:\n%s\n", all[k].name, m.c_str());
  for (std::size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(all[k].name);
    EXPECT_GT(tally[k].changed, 0u);
    std::string missed;
    for (const std::string& m : tally[k].missed) missed += "\n---\n" + m;
    EXPECT_EQ(tally[k].flagged, tally[k].changed) << "not flagged, for example:" << missed;
    EXPECT_EQ(tally[k].placed, tally[k].silent);
  }
}

// The set decides what a file alone cannot: checked among its siblings,
// every edit that changes a used value is flagged, also in sets whose
// files all carry numbers after their values (where a value left out lets
// one of those numbers slide into sixth place), and a decimal point lost or
// typed in a used value; the clean sets give no warning.
std::vector<Set> trailing_sets() {
  std::vector<Set> sets;
  for (int k = 0; k < 4; ++k)
    for (int seed = 21; seed <= 23; ++seed)
      sets.push_back(generated_set("trailing-" + std::to_string(k) + "-" + std::to_string(seed)));
  return sets;
}

std::vector<fitcheck::FileCheck> checked(const Set& set) {
  std::vector<fitcheck::FileCheck> out;
  for (const File& f : set) out.push_back(fitcheck::check_bytes(f.name, f.bytes, f.role));
  return out;
}

TEST(FitcheckSetScan, CleanSetsGiveNoWarning) {
  std::vector<Set> sets = scanned_sets();
  for (Set& s : trailing_sets()) sets.push_back(std::move(s));
  for (const Set& set : sets) {
    std::vector<fitcheck::FileCheck> files = checked(set);
    fitcheck::compare_with_set(files);
    for (const fitcheck::FileCheck& c : files)
      EXPECT_EQ(c.count(fitcheck::Severity::warning) + c.count(fitcheck::Severity::error), 0)
          << fitcheck::render_text(c, false, true);
  }
}

TEST(FitcheckSetScan, EveryEditThatChangesAUsedValueIsFlaggedInItsSet) {
  const std::vector<Kind_> all = kinds();
  const auto by_name = [&](std::string_view name) {
    return *std::find_if(all.begin(), all.end(), [&](const Kind_& k) { return name == k.name; });
  };
  const auto points = [](const std::string& s, const std::function<void(std::string, std::size_t)>& each) {
    for (std::size_t k = 0; k < s.size(); ++k)
      if (s[k] == '.') each(s.substr(0, k) + s.substr(k + 1), k);
  };
  const auto typed_points = [](const std::string& s, const std::function<void(std::string, std::size_t)>& each) {
    for (std::size_t k = 0; k <= s.size(); ++k) each(s.substr(0, k) + '.' + s.substr(k), k);
  };
  const std::vector<std::pair<Kind_, bool>> families = {
      // kind, whether on the sets with trailing numbers (else on the scanned sets)
      {by_name("value left out"), true},
      {by_name("value typed twice"), true},
      {{"point deleted", points}, false},
      {{"point typed", typed_points}, false},
  };
  std::vector<Set> plain = scanned_sets(), trailing = trailing_sets();
  for (const auto& [kind, on_trailing] : families) {
    std::size_t edits = 0, changed = 0, caught = 0;
    std::vector<std::string> missed;
    for (const Set& set : on_trailing ? trailing : plain) {
      const std::vector<fitcheck::FileCheck> clean = checked(set);
      for (std::size_t n = 0; n < set.size(); ++n) {
        const File& f = set[n];
        const Reading before = xprates_reads(f.bytes);
        kind.edits(f.bytes, [&](std::string edited, std::size_t) {
          ++edits;
          if (same_use(xprates_reads(edited), before, f.role.kind)) return;
          ++changed;
          std::vector<fitcheck::FileCheck> files = clean;
          files[n] = fitcheck::check_bytes(f.name, edited, f.role);
          fitcheck::compare_with_set(files);
          if (flagged(files[n])) {
            ++caught;
          } else if (missed.size() < 5) {
            missed.push_back(f.name + ": " + edited + "=> " + fitcheck::render_text(files[n], false, true));
          }
        });
      }
    }
    std::printf("%-40s %8zu %8zu %8zu  (in its set)\n", kind.name, edits, changed, caught);
    SCOPED_TRACE(kind.name);
    EXPECT_GT(changed, 0u);
    std::string text;
    for (const std::string& m : missed) text += "\n---\n" + m;
    EXPECT_EQ(caught, changed) << "not flagged, for example:" << text;
  }
}

// Positions past 2^31: a run of line ends or of blanks, then the
// values and a number moved out of them, made up as they are read.
class Padded final : public recio::InStream::Source {
 public:
  Padded(std::uint64_t count, char pad, std::string_view tail) : left_(count), pad_(pad), tail_(tail) {}
  ssize_t read(char* buf, std::size_t size) noexcept override {
    if (left_ > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
      std::memset(buf, pad_, n);
      left_ -= n;
      return static_cast<ssize_t>(n);
    }
    const std::size_t n = std::min(size, tail_.size());
    std::memcpy(buf, tail_.data(), n);
    tail_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::uint64_t left_;
  char pad_;
  std::string_view tail_;
};

TEST(FitcheckPositions, PastTwoToThe31) {
  const FileRole mc{Kind::mc, 0};
  {
    Padded lines((std::uint64_t{1} << 31) + 3, '\n', "  19406 1243.7 0.49761 0.00614 19102.6 171.4 9\n");
    const fitcheck::FileCheck f = fitcheck::check_source("lines", lines, mc);
    EXPECT_EQ(f.places[0].line, (std::uint64_t{1} << 31) + 4);
    EXPECT_EQ(f.places[0].column, 3u);
    ASSERT_EQ(f.count(fitcheck::Severity::warning), 1);
    EXPECT_EQ(f.diagnostics[0].line, (std::uint64_t{1} << 31) + 4);
    EXPECT_EQ(f.diagnostics[0].column, 46u);
    EXPECT_NE(fitcheck::render_text(f, false, false).find("lines:2147483652:46: warning:"), std::string::npos);
  }
  {
    Padded blanks((std::uint64_t{1} << 31) + 5, ' ', "19406 1243.7 0.49761 0.00614 19102.6 171.4 9\n");
    const fitcheck::FileCheck f = fitcheck::check_source("blanks", blanks, mc);
    EXPECT_EQ(f.places[1].line, 1u);
    EXPECT_EQ(f.places[1].column, (std::uint64_t{1} << 31) + 12);
    const std::string json = fitcheck::render_json({f}, false);
    EXPECT_NE(json.find("\"line\": 1, \"column\": 2147483660"), std::string::npos) << json;
  }
}

}  // namespace
