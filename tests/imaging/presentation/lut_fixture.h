// Data sets for the lookup-stage tests, made by dcmtk's dump2dcm from a
// dump text (dcmodify edits them) and read back by our own reader.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_ddo.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace lutfx {

// Values joined for a dump line: 5\5\5.
inline std::string values(const std::vector<int>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "\\" : "") + std::to_string(v[i]);
    return s;
}

// A LUT sequence of one item. data is either a dump value list or "=path" of raw words.
inline std::string lut_sequence(const std::string& tag, const std::string& descriptor, const std::string& data,
                                const std::string& explanation = "") {
    std::string s = "(" + tag + ") SQ (Sequence with undefined length)\n(fffe,e000) na (Item with undefined length)\n";
    if (!descriptor.empty()) s += "(0028,3002) US " + descriptor + "\n";
    if (!explanation.empty()) s += "(0028,3003) LO [" + explanation + "]\n";
    if (!data.empty()) s += "(0028,3006) " + std::string(data[0] == '=' ? "OW " : "US ") + data + "\n";
    return s + "(fffe,e00d) na (ItemDelimitationItem)\n(fffe,e0dd) na (SequenceDelimitationItem)\n";
}

const char k_modality[] = "0028,3000";
const char k_voi[] = "0028,3010";
const char k_presentation[] = "2050,0010";

class files {
public:
    // The header lines (SOP class, manufacturer ...) go before the body, in tag order.
    std::string make(const std::string& header, const std::string& body = "") {
        const std::string n = std::to_string(counter_++);
        const std::string dump = dir_.file(n + ".dump"), path = dir_.file(n + ".dcm");
        std::string text = "(0002,0010) UI =LittleEndianExplicit\n";
        if (header.find("(0008,0016)") == std::string::npos) text += "(0008,0016) UI =SecondaryCaptureImageStorage\n";
        text += "(0008,0018) UI 1.2.826.0.1.3680043.2.1143.22." + n + "\n" + header + body;
        rq_write_file(dump, text);
        std::string out;
        EXPECT_EQ(rq_run("dump2dcm '" + dump + "' '" + path + "' 2>&1", &out), 0) << out << text;
        return path;
    }
    // Raw little-endian words for an OW value; the result goes after "=".
    std::string words(const std::vector<uint16_t>& w) {
        const std::string path = dir_.file("w" + std::to_string(counter_++) + ".raw");
        std::string bytes;
        for (uint16_t v : w) {
            bytes += static_cast<char>(v & 0xFF);
            bytes += static_cast<char>(v >> 8);
        }
        rq_write_file(path, bytes);
        return "=" + path;
    }
    bool modify(const std::string& path, const std::string& assignment) {
        std::string out;
        const int r = rq_run("dcmodify -nb -m '" + assignment + "' '" + path + "' 2>&1", &out);
        EXPECT_EQ(r, 0) << out;
        return r == 0;
    }
    std::string dump(const std::string& path) {
        std::string out;
        rq_run("dcmdump '" + path + "' 2>&1", &out);
        return out;
    }
    // The data set of a file, read by our reader.
    std::unique_ptr<dtk_ddo_class> read(const std::string& path) {
        auto ddo = std::make_unique<dtk_ddo_class>();
        EXPECT_EQ(ddo->read(path.c_str()), 0) << path;
        return ddo;
    }

private:
    rq_temp_dir dir_;
    int counter_ = 0;
};

// A raw 8-bit PGM (as dcm2pnm writes): its pixels, empty when it cannot be read.
inline std::vector<uint8_t> read_pgm(const std::string& path, int& width, int& height) {
    const std::string data = rq_read_file(path);
    std::istringstream in(data);
    std::string magic;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (magic != "P5" || maximum != 255 || width <= 0 || height <= 0) return {};
    const size_t start = static_cast<size_t>(in.tellg());
    if (data.size() < start + static_cast<size_t>(width) * height) return {};
    return std::vector<uint8_t>(data.begin() + start, data.begin() + start + width * height);
}

}  // namespace lutfx

#define LUTFX_REQUIRE_DCMTK() RQ_REQUIRE_COMMANDS("dump2dcm", "dcmodify", "dcmdump")
