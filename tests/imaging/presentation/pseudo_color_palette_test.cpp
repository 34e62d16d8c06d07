// The pseudo-colour palettes: every palette checked against its definition
// read from data/palettes.txt (runs, ramps, pairs, lines, bands, anchors and
// segments), the formula and derived palettes checked here, and selection,
// overwriting and the catalogue's names.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/presentation/pseudo_color_palette.h"
#include "tests/support/log_capture.h"

namespace {

// Indexed as c[channel][entry], with channel 0 red, 1 green and 2 blue. The tables are std::array,
// so two whole channels or palettes can be compared with one ==.
struct palette {
    std::array<std::array<uint8_t, 256>, 3> c;
};

// The fill is what an entry would keep if the call below did not write it, so tests that care
// about complete writing pass different fills and compare the results.
palette make(uint32_t number, uint8_t fill = 0) {
    palette p;
    for (auto& ch : p.c) ch.fill(fill);
    get_pseudo_color_palette(number, p.c[0].data(), p.c[1].data(), p.c[2].data());
    return p;
}

// ------------------------------------------------------------ the notation

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    // A string of nothing but spaces, or an empty one, gives npos and returns early, before b is
    // used. Only the space character is stripped.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Text without the separator comes back as one piece, and empty text as one empty piece, which
// read_run then reports as "not a run".
std::vector<std::string> split(const std::string& s, const std::string& by) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t next = s.find(by, at);
        // For the last piece next is npos, so the count is huge and substr clamps it to the end of
        // the string.
        out.push_back(trim(s.substr(at, next - at)));
        if (next == std::string::npos) return out;
        at = next + by.size();
    }
}

// Anything that is not a signed whole number acts as a separator. A minus directly before digits
// is taken as a sign, so "10-20" gives 10 and -20; ranges of entries are therefore parsed by
// read_run and not with this.
std::vector<int> numbers(const std::string& s) {
    std::vector<int> out;
    static const std::regex number("[+-]?[0-9]+");
    for (std::sregex_iterator it(s.begin(), s.end(), number), end; it != end; ++it) out.push_back(std::stoi(it->str()));
    return out;
}

// The straight line from v at the first entry to w at entry n, halves rounded up.
int line_value(int v, int w, int k, int n) {
    // A run of one entry has no length to divide by.
    if (n == 0) return v;
    // This is k(w-v)/n plus one half. From 3 to 0 over n = 3, entry k = 1 gives (-6 + 3) / 6 =
    // -0.5. The floor makes that -1 and the value 2; a bare cast would cut it to 0 and give 3, so
    // falling lines need the floor.
    const double x = (2.0 * k * (w - v) + n) / (2.0 * n);
    return v + static_cast<int>(std::floor(x));
}

struct expectation {
    // -1: not given exactly.
    std::array<std::array<int, 256>, 3> exact;
    // Pairs of entry and value in the order of the file. A channel with anchors is checked exactly
    // at them and loosely between them, and its exact table is not looked at.
    std::array<std::vector<std::pair<int, int>>, 3> anchors;
    expectation() {
        for (auto& ch : exact) ch.fill(-1);
    }
};

// Anything but R or G gives 2; the pattern in read_catalogue admits no letter besides R, G and B.
int channel_of(const std::string& letter) { return letter == "R" ? 0 : letter == "G" ? 1 : 2; }

// One run "first-last: rule" (or "i: rule") of one channel.
void read_run(const std::string& text, std::array<int, 256>& out, std::string& error) {
    static const std::regex run_form("([0-9]+)(?:-([0-9]+))?: (.*)");
    std::smatch m;
    if (!std::regex_match(text, m, run_form)) {
        error = "not a run: " + text;
        return;
    }
    // The entries of a run must lie within 0..255, because set indexes the table without a check.
    const int first = std::stoi(m[1]);
    const int last = m[2].matched ? std::stoi(m[2]) : first;
    const std::string rule = m[3];
    // The number of steps, one less than the number of entries, so the loops below run to k = n
    // inclusive.
    const int n = last - first;
    std::smatch r;
    auto set = [&](int k, int v) { out[first + k] = v; };
    static const std::regex pairs("pairs (-?[0-9]+), (-?[0-9]+) ([+-]) ([0-9]+)\\*k");
    static const std::regex except("([0-9]+) except ([0-9]+) at entr(?:y|ies) (.*)");
    static const std::regex line("([0-9]+)->([0-9]+)");
    static const std::regex ramp("(?:([0-9]+) ([+-]) )?([0-9]+)\\*k");
    static const std::regex single("[0-9]+");
    // The order of these tests matters. A list is recognised only by containing ", ", which
    // "pairs" rules contain too and "except" rules may, so both must be tried before it.
    if (std::regex_match(rule, r, pairs)) {
        const int sign = r[3] == "+" ? 1 : -1;
        // Even entries follow the first start and odd ones the second, both moving on once per
        // pair. "pairs 0, 4 + 8*k" gives 0, 4, 8, 12, 16, 20.
        for (int k = 0; k <= n; ++k)
            set(k, (k % 2 ? std::stoi(r[2]) : std::stoi(r[1])) + sign * std::stoi(r[4]) * (k / 2));
    } else if (std::regex_match(rule, r, except)) {
        for (int k = 0; k <= n; ++k) set(k, std::stoi(r[1]));
        // The exceptions are absolute entry numbers and not offsets from the run's first entry, so
        // they bypass set.
        for (int at : numbers(r[3])) out[at] = std::stoi(r[2]);
    } else if (std::regex_match(rule, r, line)) {
        for (int k = 0; k <= n; ++k) set(k, line_value(std::stoi(r[1]), std::stoi(r[2]), k, n));
    } else if (rule == "i") {
        for (int k = 0; k <= n; ++k) set(k, first + k);
    } else if (std::regex_match(rule, r, ramp)) {
        // Without a base the ramp starts at 0 and rises: "3*k" gives 0, 3, 6, while "255 - 2*k"
        // gives 255, 253, 251.
        const int base = r[1].matched ? std::stoi(r[1]) : 0;
        const int sign = r[2].matched && r[2] == "-" ? -1 : 1;
        for (int k = 0; k <= n; ++k) set(k, base + sign * std::stoi(r[3]) * k);
    } else if (rule.find(", ") != std::string::npos) {
        const std::vector<int> list = numbers(rule);
        // The list must have one value per entry. The loop after it is bounded by both lengths, so
        // a wrong list is reported without reading past its end.
        if (static_cast<int>(list.size()) != n + 1) error = "list of " + std::to_string(list.size()) + ": " + text;
        for (int k = 0; k <= n && k < static_cast<int>(list.size()); ++k) set(k, list[k]);
    } else if (std::regex_match(rule, single)) {
        for (int k = 0; k <= n; ++k) set(k, std::stoi(rule));
    } else {
        error = "unknown rule: " + text;
    }
}

// A palette belongs either in defined, with its expected values, or in apart, when other tests
// check it by formula. An empty error means that reading met no fault.
struct catalogue {
    std::map<int, expectation> defined;
    std::set<int> apart;
    std::string error;
};

catalogue read_catalogue() {
    catalogue cat;
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    std::ifstream in(std::string(top ? top : ".") + "/tests/imaging/presentation/data/palettes.txt");
    if (!in) cat.error = "cannot read palettes.txt";
    // "7 runs R: 0-255: i" splits into number 7, kind "runs", channel R and body "0-255: i". The
    // body of a "checked apart" line is not used.
    static const std::regex head("([0-9]+) (runs|anchors|bands|segments|checked apart)(?: ([RGB]))?: (.*)");
    std::string line;
    while (std::getline(in, line) && cat.error.empty()) {
        if (line.empty() || line[0] == '#') continue;
        std::smatch m;
        if (!std::regex_match(line, m, head)) {
            cat.error = "not understood: " + line;
            break;
        }
        const int number = std::stoi(m[1]);
        const std::string kind = m[2];
        const std::string body = m[4];
        if (kind == "checked apart") {
            cat.apart.insert(number);
            continue;
        }
        // The first line of a palette creates its expectation and later lines find the same one,
        // so the three channels can be given on separate lines.
        expectation& e = cat.defined[number];
        if (kind == "runs") {
            for (const std::string& run : split(body, "; ")) read_run(run, e.exact[channel_of(m[3])], cat.error);
        } else if (kind == "bands") {
            for (const std::string& band : split(body, "; ")) {
                const size_t colon = band.find(": ");
                const std::vector<int> rgb = numbers(band.substr(colon + 2));
                const std::vector<int> range = numbers(band.substr(0, colon));
                if (rgb.size() != 3 || range.empty()) cat.error = "not a band: " + band;
                for (int ch = 0; ch < 3 && rgb.size() == 3; ++ch) {
                    // The range is reused as text to make one constant run per channel: "0-15:
                    // 255, 128, 0" becomes "0-15: 255" for red, "0-15: 128" for green and "0-15:
                    // 0" for blue.
                    read_run(band.substr(0, colon) + ": " + std::to_string(rgb[ch]), e.exact[ch], cat.error);
                }
            }
        } else if (kind == "anchors") {
            for (const std::string& a : split(body, ", ")) {
                const std::vector<int> iv = numbers(a);
                if (iv.size() != 2) cat.error = "not an anchor: " + a;
                else e.anchors[channel_of(m[3])].push_back({iv[0], iv[1]});
            }
        } else if (kind == "segments") {
            static const std::regex segment("([0-9]+) from (.*) by (.*)");
            // This entry counter runs on through the segments while k restarts in each. After "16
            // from 0, 0, 0 by 4, 0, 0" red holds 0, 4 and so on up to 60 in entries 0..15, and the
            // next segment starts at entry 16.
            int i = 0;
            for (const std::string& s : split(body, "; ")) {
                std::smatch g;
                if (!std::regex_match(s, g, segment)) {
                    cat.error = "not a segment: " + s;
                    break;
                }
                const std::vector<int> start = numbers(g[2]), step = numbers(g[3]);
                for (int k = 0; k < std::stoi(g[1]) && i < 256; ++k, ++i)
                    for (int ch = 0; ch < 3; ++ch) e.exact[ch][i] = start[ch] + step[ch] * k;
            }
        }
    }
    return cat;
}

TEST(PseudoColourPalettes, EveryPaletteFollowsItsDefinition) {
    const catalogue cat = read_catalogue();
    ASSERT_EQ(cat.error, "");
    // Both counts are 0 or 1, so a sum of 1 rules out a palette that was forgotten as well as one
    // listed in both places.
    for (int n = 0; n < PSEUDO_COLOR_PALETTE_COUNT; ++n)
        EXPECT_TRUE(cat.defined.count(n) + cat.apart.count(n) == 1) << "palette " << n << " defined once";
    const char* channel[3] = {"red", "green", "blue"};
    for (const auto& d : cat.defined) {
        const palette p = make(static_cast<uint32_t>(d.first));
        for (int ch = 0; ch < 3; ++ch) {
            const std::string where = "palette " + std::to_string(d.first) + " " + channel[ch];
            const auto& anchors = d.second.anchors[ch];
            if (anchors.empty()) {
                for (int i = 0; i < 256; ++i) {
                    // Tells a gap in the definition from a wrong palette: -1 can never equal a
                    // table byte.
                    ASSERT_NE(d.second.exact[ch][i], -1) << where << ": entry " << i << " not defined";
                    EXPECT_EQ(p.c[ch][i], d.second.exact[ch][i]) << where << " entry " << i;
                }
                continue;
            }
            // With anchors at 0 and 255 the stretches between neighbours leave no entry unchecked,
            // provided the anchors are listed in ascending order.
            ASSERT_EQ(anchors.front().first, 0) << where;
            ASSERT_EQ(anchors.back().first, 255) << where;
            for (size_t a = 0; a < anchors.size(); ++a) {
                EXPECT_EQ(p.c[ch][anchors[a].first], anchors[a].second) << where << " anchor " << anchors[a].first;
                if (a + 1 == anchors.size()) break;
                const int first = anchors[a].first, last = anchors[a + 1].first;
                for (int i = first + 1; i < last; ++i) {
                    const int on_line = line_value(anchors[a].second, anchors[a + 1].second, i - first, last - first);
                    // Between anchors the definition is approximate, so an entry may lie up to 8
                    // levels off the straight line.
                    EXPECT_LE(std::abs(p.c[ch][i] - on_line), 8) << where << " entry " << i;
                }
            }
        }
    }
}

TEST(PseudoColourPalettes, FormulaPalettes) {
    const palette grey = make(0), inverse = make(1), hot = make(20), hot_blue = make(21), hot_metal = make(24);
    for (int i = 0; i < 256; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(grey.c[ch][i], i);
            EXPECT_EQ(inverse.c[ch][i], 255 - i);
        }
        EXPECT_EQ(hot.c[0][i], i < 96 ? 255 * i / 96 : 255) << i;
        EXPECT_EQ(hot.c[1][i], i < 96 ? 0 : i < 192 ? 255 * (i - 96) / 96 : 255) << i;
        // Blue starts at 3 in entry 193 and climbs by 4, so it ends at 3 + 4 * 62 = 251 and not at
        // 255.
        EXPECT_EQ(hot.c[2][i], i <= 192 ? 0 : 3 + 4 * (i - 193)) << i;
        EXPECT_EQ(hot_metal.c[0][i], i < 182 ? 255 * i / 182 : 255) << i;
        EXPECT_EQ(hot_metal.c[1][i], i < 128 ? 0 : i < 219 ? 255 * (i - 128) / 91 : 255) << i;
        EXPECT_EQ(hot_metal.c[2][i], i < 192 ? 0 : 255 * (i - 192) / 64) << i;
        // The quotients for green and red go negative at low entries and are held at 0. Entry 111
        // of green gives -256 / 144 = -1, which becomes 0.
        auto held = [](int q) { return q < 0 ? 0 : q > 255 ? 255 : q; };
        EXPECT_EQ(hot_blue.c[2][i], std::min(3 * i / 2, 255)) << i;
        EXPECT_EQ(hot_blue.c[1][i], held((256 * i - 28672) / 144)) << i;
        EXPECT_EQ(hot_blue.c[0][i], held((256 * i - 46080) / 76)) << i;
    }
    // "Hot Blue": green never reaches 255, red ends at 252; blue is full from 170.
    EXPECT_EQ(hot_blue.c[1][112], 0);
    EXPECT_EQ(hot_blue.c[1][113], 1);
    EXPECT_EQ(hot_blue.c[1][255], 254);
    EXPECT_EQ(hot_blue.c[0][180], 0);
    EXPECT_EQ(hot_blue.c[0][255], 252);
    EXPECT_EQ(hot_blue.c[2][169], 253);
    EXPECT_EQ(hot_blue.c[2][170], 255);
    // "Hot Green": the same curves, red from green, green from blue, blue from red.
    const palette hot_green = make(22);
    EXPECT_EQ(hot_green.c[0], hot_blue.c[1]);
    EXPECT_EQ(hot_green.c[1], hot_blue.c[2]);
    EXPECT_EQ(hot_green.c[2], hot_blue.c[0]);
}

TEST(PseudoColourPalettes, PalettesMadeFromOthers) {
    const palette ceretec = make(13), white_ceretec = make(14);
    for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(white_ceretec.c[ch][i], i < 2 ? 255 : ceretec.c[ch][i]) << i;

    // "PIXRED": red and green exchanged outside 161..211, the same inside; blue always the same.
    const palette pixef = make(32), pixred = make(33);
    for (int i = 0; i < 256; ++i) {
        const bool inside = i >= 161 && i <= 211;
        EXPECT_EQ(pixred.c[0][i], inside ? pixef.c[0][i] : pixef.c[1][i]) << i;
        EXPECT_EQ(pixred.c[1][i], inside ? pixef.c[1][i] : pixef.c[0][i]) << i;
        EXPECT_EQ(pixred.c[2][i], pixef.c[2][i]) << i;
    }
    // The loop above only compares two palettes with each other and would miss an error common to
    // both; these literal values pin the band itself.
    const int inside_green[][2] = {{161, 228}, {162, 203}, {163, 179}, {164, 128}, {178, 128},
                                   {179, 136}, {180, 152}, {210, 152}, {211, 185}};
    for (const auto& g : inside_green) EXPECT_EQ(pixred.c[1][g[0]], g[1]) << g[0];
    for (int i = 161; i <= 211; ++i) EXPECT_EQ(pixred.c[0][i], 252) << i;

    // "Sopha" differs from "Ostrevia" in green 232 only.
    const palette ostrevia = make(30), sopha = make(41);
    // Counts differing channel entries over the whole palette. A total of 1 together with the two
    // unequal literals below shows that green 232 is the one.
    int differ = 0;
    for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 3; ++ch) differ += ostrevia.c[ch][i] != sopha.c[ch][i];
    EXPECT_EQ(differ, 1);
    EXPECT_EQ(ostrevia.c[1][232], 98);
    EXPECT_EQ(sopha.c[1][232], 99);

    // "Thermal-SP" alternates grey and "Thermal"; "White Thermal" differs in entries 0-1 and eight greens.
    const palette thermal = make(50), thermal_sp = make(51), white_thermal = make(52);
    for (int k = 0; k < 128; ++k) {
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(thermal_sp.c[ch][2 * k], 2 * k);
            // The odd entry takes the colour of the even entry before it, so the odd entries of
            // palette 50 do not appear here.
            EXPECT_EQ(thermal_sp.c[ch][2 * k + 1], thermal.c[ch][2 * k]);
        }
    }
    EXPECT_EQ(thermal_sp.c[1][100], 100);
    EXPECT_EQ(thermal_sp.c[1][101], thermal.c[1][100]);
    // Entry to the expected green of palette 52. The values are already lowered: 72 maps to 45, so
    // palette 50 must hold 46 there.
    const std::map<int, int> lower = {{72, 45}, {88, 59}, {96, 67}, {97, 68}, {98, 69}, {99, 70}, {108, 81}, {128, 102}};
    for (int i = 0; i < 256; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            int want = thermal.c[ch][i];
            if (i < 2) want = 252;
            else if (ch == 1 && lower.count(i)) want = thermal.c[1][i] - 1;
            EXPECT_EQ(white_thermal.c[ch][i], want) << ch << " " << i;
        }
    }
    for (const auto& l : lower) EXPECT_EQ(white_thermal.c[1][l.first], l.second) << l.first;
}

TEST(PseudoColourPalettes, TellingEntries) {
    const palette eight = make(4), sixteen = make(5), temperature = make(16), step5 = make(43), step10 = make(44);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(eight.c[ch][0] | eight.c[ch][1], 0);
        EXPECT_EQ(sixteen.c[ch][0] | sixteen.c[ch][1], 0);
    }
    EXPECT_EQ(sixteen.c[2][14], 87);
    EXPECT_EQ(sixteen.c[2][15], 84);
    EXPECT_EQ(eight.c[0][192], 255);
    EXPECT_EQ(eight.c[0][223], 224);
    EXPECT_EQ(eight.c[1][200], 190);
    EXPECT_EQ(temperature.c[2][102], 255);
    // Blue falls by 245 from entry 103 to entry 152, a mean of 5 an entry. Carrying that line on
    // would give 254 at 102 and -1 at 153, so the 255 and 0 around it are checked as well.
    EXPECT_EQ(temperature.c[2][103], 249);
    EXPECT_EQ(temperature.c[2][152], 4);
    EXPECT_EQ(temperature.c[2][153], 0);
    // These entries hold 254 where entry 2 holds 255, so a table written as one flat run would
    // fail.
    for (int i : {1, 3, 7, 15, 31}) EXPECT_EQ(step5.c[2][i], 254) << i;
    EXPECT_EQ(step5.c[2][2], 255);
    EXPECT_EQ(step5.c[1][63], 254);
    EXPECT_EQ(step5.c[1][62], 255);
    EXPECT_EQ(step10.c[2][31], 254);
    EXPECT_EQ(step10.c[2][30], 255);
}

TEST(PseudoColourPalettes, NumbersOutsideTheCatalogueGiveTheGreyRamp) {
    const palette grey = make(0);
    // 55 comes directly after the last named palette checked in this file, and the largest value
    // is what -1 becomes as uint32_t. The 0x5A fill shows that the fallback writes the tables;
    // only entry 90 is 0x5A in the ramp itself.
    for (uint32_t n : {55u, 255u, 1000u, 0xFFFFFFFFu}) {
        const palette p = make(n, 0x5A);
        EXPECT_EQ(p.c, grey.c) << n;
        EXPECT_STREQ(pseudo_color_palette_name(n), "Grayscale");
        EXPECT_EQ(pseudo_color_palette_string_id(n), 3566);
    }
}

TEST(PseudoColourPalettes, EveryEntryIsWrittenEveryTime) {
    std::vector<palette> fresh;
    for (uint32_t n = 0; n < PSEUDO_COLOR_PALETTE_COUNT; ++n) {
        fresh.push_back(make(n, 0x00));
        // An entry left unwritten would be 0 in one palette and 255 in the other.
        EXPECT_EQ(make(n, 0xFF).c, fresh.back().c) << n;
    }
    // Any palette after any other is the same as on fresh tables: 7 then 13, and every pair.
    for (uint32_t a = 0; a < PSEUDO_COLOR_PALETTE_COUNT; ++a) {
        for (uint32_t b = 0; b < PSEUDO_COLOR_PALETTE_COUNT; ++b) {
            // Palette a serves as the prefill of b, so anything of a that survives the second call
            // shows up.
            palette p = make(a);
            get_pseudo_color_palette(b, p.c[0].data(), p.c[1].data(), p.c[2].data());
            ASSERT_EQ(p.c, fresh[b].c) << a << " then " << b;
        }
    }
}

TEST(PseudoColourPalettes, NamesAreTheStringLibrarys) {
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    std::ifstream in(std::string(top ? top : ".") + "/resources/qm58_english/strings.txt");
    ASSERT_TRUE(in);
    std::map<int, std::string> strings;
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        // Lines without a tab are skipped before stoi, which would throw on text that does not
        // start with a number.
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        strings[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
    }
    std::set<int> ids;
    for (uint32_t n = 0; n < PSEUDO_COLOR_PALETTE_COUNT; ++n) {
        const int id = pseudo_color_palette_string_id(n);
        // The insertion fails for an id seen before, so no two palettes may share a string.
        EXPECT_TRUE(ids.insert(id).second) << n;
        EXPECT_EQ(strings[id], pseudo_color_palette_name(n)) << n;
    }
    // If names and ids were reordered together the loop would still pass; these literals tie
    // palette numbers to names.
    EXPECT_STREQ(pseudo_color_palette_name(10), "Corvane");
    EXPECT_STREQ(pseudo_color_palette_name(54), "Yellow QTB");
}

}  // namespace
