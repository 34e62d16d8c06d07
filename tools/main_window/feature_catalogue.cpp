#include "tools/main_window/feature_catalogue.h"

#include <algorithm>
#include <vector>

#include "base/norva_log.h"

namespace {

// Button id, groups, states (2 for a mode or a toggle, 1 for a command that
// acts at once), the four state faces, labels (from the tooltips), the
// tooltip text of each state, the description text and the list face's
// overlay. Faces: 1000 + (id - 2000), a block of their own: the pictures
// below 700 are the trays', the cine panel's, the wizards', the status
// bar's and the status marks'. A state that means something else than the
// first has its own face from 1451 on (the save button's changes, 603).
const button_catalogue_row k_catalogue[] = {
    {2004, G_BASIC | G_WINDOW_LEVEL, 2, {1004, 0, 0, 0}, {}, {1590, 1590, 0, 0}, 1590, 0},  // mode 1
    {2091, G_NAVIGATION, 2, {1091, 0, 0, 0}, {}, {1542, 1542, 0, 0}, 1542, 0},  // mode 2
    {2207, G_WINDOW_LEVEL, 1, {1207, 0, 0, 0}, {}, {1520, 0, 0, 0}, 1520, 0},  // mode 4
    {2006, G_BASIC | G_WINDOW_LEVEL, 2, {1006, 0, 0, 0}, {}, {1290, 1290, 0, 0}, 1290, 0},  // mode 5
    {2065, G_WINDOW_LEVEL, 1, {1065, 0, 0, 0}, {}, {1289, 0, 0, 0}, 1289, 0},  // mode 6 (its menu at once)
    {2002, G_NAVIGATION, 3, {1002, 0, 1451, 0}, {}, {1518, 1518, 4698, 0}, 1518, 0},  // modes 7 and 8
    {2193, G_STORAGE, 2, {1193, 0, 0, 0}, {}, {449, 449, 0, 0}, 449, 0},  // mode 9
    {2001, G_BASIC | G_MAGNIFY, 2, {1001, 0, 0, 0}, {}, {1264, 1264, 0, 0}, 1264, 0},  // mode 12
    {2069, G_ORGANIZATION, 1, {1069, 0, 0, 0}, {}, {123, 0, 0, 0}, 123, 0},  // mode 13
    {2015, G_MARKUP, 2, {1015, 0, 0, 0}, {}, {1601, 1601, 0, 0}, 1601, 0},  // mode 14
    {2016, G_MARKUP, 2, {1016, 0, 0, 0}, {}, {1525, 1525, 0, 0}, 1525, 0},  // mode 15
    {2019, G_MARKUP, 2, {1019, 0, 0, 0}, {}, {1526, 1526, 0, 0}, 1526, 0},  // mode 16
    {2025, G_MARKUP, 2, {1025, 0, 0, 0}, {}, {1532, 1532, 0, 0}, 1532, 0},  // mode 17
    {2023, G_MARKUP, 2, {1023, 0, 0, 0}, {}, {1530, 1530, 0, 0}, 1530, 0},  // mode 18
    {2098, G_ADVANCED | G_MARKUP, 2, {1098, 0, 0, 0}, {}, {1551, 1551, 0, 0}, 1551, 0},  // mode 19
    {2021, G_MARKUP, 2, {1021, 0, 0, 0}, {}, {1528, 1528, 0, 0}, 1528, 0},  // mode 20
    {2020, G_MARKUP, 2, {1020, 0, 0, 0}, {}, {1527, 1527, 0, 0}, 1527, 0},  // mode 21
    {2166, G_ORGANIZATION, 2, {1166, 0, 0, 0}, {}, {1108, 1108, 0, 0}, 1108, 0},  // mode 22
    {2031, G_GEOMETRY, 2, {1031, 0, 0, 0}, {}, {1533, 1533, 0, 0}, 1533, 0},  // mode 25
    {2003, G_GEOMETRY, 2, {1003, 0, 0, 0}, {}, {1519, 1519, 0, 0}, 1519, 0},  // mode 27
    {2022, G_MARKUP, 2, {1022, 0, 0, 0}, {}, {1529, 1529, 0, 0}, 1529, 0},  // mode 28
    {2194, G_ADVANCED, 2, {1194, 0, 0, 0}, {}, {1861, 1861, 0, 0}, 1862, 0},  // mode 29
    {2092, G_NAVIGATION, 2, {1092, 0, 0, 0}, {}, {1543, 1543, 0, 0}, 1543, 0},  // mode 30
    {2169, G_NAVIGATION, 2, {1169, 0, 0, 0}, {}, {1863, 1863, 0, 0}, 1864, 0},  // mode 31
    {2168, G_ORGANIZATION, 2, {1168, 0, 0, 0}, {}, {1548, 1548, 0, 0}, 1548, 0},  // mode 33
    {2095, G_ORGANIZATION, 2, {1095, 0, 0, 0}, {}, {1544, 1544, 0, 0}, 1544, 0},  // mode 34
    {2090, G_MAGNIFY, 2, {1090, 0, 0, 0}, {}, {1541, 1541, 0, 0}, 1541, 0},  // mode 35
    {2157, G_NAVIGATION, 2, {1157, 0, 0, 0}, {}, {1545, 1545, 0, 0}, 1545, 0},  // mode 37
    {2026, G_BASIC | G_GEOMETRY, 2, {1026, 0, 0, 0}, {}, {1268, 1268, 0, 0}, 1268, 0},  // mode 38
    {2027, G_BASIC | G_GEOMETRY, 2, {1027, 0, 0, 0}, {}, {1267, 1267, 0, 0}, 1267, 0},  // mode 39
    {2029, G_GEOMETRY, 2, {1029, 0, 0, 0}, {}, {1270, 1270, 0, 0}, 1270, 0},  // mode 40
    {2030, G_GEOMETRY, 2, {1030, 0, 0, 0}, {}, {1271, 1271, 0, 0}, 1271, 0},  // mode 41
    {2028, G_GEOMETRY, 2, {1028, 0, 0, 0}, {}, {1269, 1269, 0, 0}, 1269, 0},  // mode 42
    {2165, G_ORGANIZATION, 2, {1165, 0, 0, 0}, {}, {1547, 1547, 0, 0}, 1547, 0},  // mode 43
    {2050, G_MARKUP, 2, {1050, 0, 0, 0}, {}, {1534, 1534, 0, 0}, 1534, 0},  // mode 44
    {2051, G_MARKUP, 2, {1051, 0, 0, 0}, {}, {1535, 1535, 0, 0}, 1535, 0},  // mode 45
    {2167, G_ADVANCED, 2, {1167, 0, 0, 0}, {}, {1865, 1865, 0, 0}, 1866, 0},  // mode 46
    {2187, G_MAGNIFY, 2, {1187, 0, 0, 0}, {}, {1557, 1557, 0, 0}, 1557, 0},  // mode 47
    {2057, G_MAGNIFY, 2, {1057, 0, 0, 0}, {}, {4164, 4164, 0, 0}, 4164, 0},  // mode 48
    {2188, G_MAGNIFY, 2, {1188, 0, 0, 0}, {}, {1558, 1558, 0, 0}, 1558, 0},  // mode 49
    {2189, G_ORGANIZATION, 2, {1189, 0, 0, 0}, {}, {1559, 1559, 0, 0}, 1559, 0},  // mode 50
    {2185, G_STUDY, 1, {1185, 0, 0, 0}, {}, {4699, 0, 0, 0}, 4699, 0},  // mode 52
    {2184, G_NAVIGATION, 2, {1184, 0, 0, 0}, {}, {1555, 1555, 0, 0}, 1555, 0},  // mode 53
    {2012, G_STORAGE, 2, {1012, 603, 0, 0}, {}, {515, 515, 0, 0}, 515, 0},  // mode 54; state 1: changes to save
    {2096, G_STUDY, 1, {1096, 0, 0, 0}, {}, {1608, 0, 0, 0}, 1608, 0},  // mode 55: acts at once (variant 0)
    {2190, G_ADVANCED, 2, {1190, 0, 0, 0}, {}, {1560, 1560, 0, 0}, 1560, 0},  // mode 56
    {2191, G_INFORMATION, 2, {1191, 0, 0, 0}, {}, {1181, 1181, 0, 0}, 1181, 0},  // mode 57
    {2195, G_ADVANCED | G_WINDOW_LEVEL, 2, {1195, 0, 0, 0}, {}, {1562, 1562, 0, 0}, 1562, 0},  // mode 58
    {2197, G_ADVANCED, 2, {1197, 0, 0, 0}, {}, {1564, 1564, 0, 0}, 1564, 0},  // mode 59
    {2192, G_STORAGE, 1, {1192, 0, 0, 0}, {}, {1603, 0, 0, 0}, 1603, 0},  // mode 60 (variant 0)
    {2059, G_INFORMATION, 1, {1059, 0, 0, 0}, {}, {4700, 0, 0, 0}, 4700, 0},  // mode 61
    {2046, G_INFORMATION, 1, {1046, 0, 0, 0}, {}, {632, 0, 0, 0}, 632, 0},  // mode 62
    {2196, G_STORAGE, 2, {1196, 0, 0, 0}, {}, {1563, 1563, 0, 0}, 1563, 0},  // mode 73
    {2032, G_GEOMETRY, 1, {1032, 0, 0, 0}, {}, {1512, 0, 0, 0}, 1512, 0},  // mode 74
    {2206, G_MARKUP, 1, {1206, 0, 0, 0}, {}, {2389, 0, 0, 0}, 2389, 0},  // mode 75
    {2209, G_MARKUP, 2, {1209, 0, 0, 0}, {}, {2391, 2391, 0, 0}, 2391, 0},  // mode 76
    {2208, G_MARKUP, 2, {1208, 0, 0, 0}, {}, {2390, 2390, 0, 0}, 2390, 0},  // mode 77
    {2010, G_STORAGE, 2, {1010, 0, 0, 0}, {}, {2393, 2393, 0, 0}, 2393, 0},  // mode 78
    {2210, G_WINDOW_LEVEL, 2, {1210, 0, 0, 0}, {}, {2619, 2619, 0, 0}, 2619, 0},  // mode 79
    {2211, G_STUDY, 2, {1211, 0, 0, 0}, {}, {2058, 2058, 0, 0}, 2058, 0},  // mode 80
    {2212, G_MAGNIFY, 2, {1212, 0, 0, 0}, {}, {2623, 2623, 0, 0}, 2623, 0},  // mode 81
    {2213, G_MAGNIFY, 1, {1213, 0, 0, 0}, {}, {2620, 0, 0, 0}, 2620, 0},  // mode 82
    {2214, G_ADVANCED, 2, {1214, 0, 0, 0}, {}, {2621, 2621, 0, 0}, 2621, 0},  // mode 83
    {2215, G_INFORMATION, 1, {1215, 0, 0, 0}, {}, {2615, 0, 0, 0}, 2615, 0},  // mode 84: a window, not a held mode
    {2216, G_ADVANCED, 2, {1216, 0, 0, 0}, {}, {1867, 1867, 0, 0}, 1868, 0},  // mode 85
    {2217, G_STORAGE, 1, {1217, 0, 0, 0}, {}, {2622, 0, 0, 0}, 2622, 0},  // mode 86 (its menu at once)
    {2218, G_STORAGE, 2, {1218, 0, 0, 0}, {}, {2585, 2585, 0, 0}, 2585, 0},  // mode 87
    {2219, G_MARKUP, 2, {1219, 0, 0, 0}, {}, {2624, 2624, 0, 0}, 2624, 0},  // mode 88
    {2204, G_INFORMATION, 1, {1204, 0, 0, 0}, {}, {2606, 0, 0, 0}, 2606, 0},  // mode 90 (its menu at once)
    {2221, G_ADVANCED | G_MARKUP, 2, {1221, 0, 0, 0}, {}, {2400, 2400, 0, 0}, 2400, 0},  // mode 91
    {2222, G_ADVANCED, 2, {1222, 0, 0, 0}, {}, {2401, 2401, 0, 0}, 2401, 0},  // mode 92
    {2223, G_MARKUP, 2, {1223, 0, 0, 0}, {}, {1525, 1525, 0, 0}, 1525, 0},  // mode 93
    {2224, G_ADVANCED, 2, {1224, 0, 0, 0}, {}, {2635, 2635, 0, 0}, 2635, 0},  // mode 94
    {2225, G_WINDOW_LEVEL, 1, {1225, 0, 0, 0}, {}, {2636, 0, 0, 0}, 2636, 0},  // mode 95 (its menu at once)
    {2227, G_WINDOW_LEVEL, 1, {1227, 0, 0, 0}, {}, {4701, 0, 0, 0}, 4701, 0},  // mode 96
    {2228, G_STUDY, 2, {1228, 0, 0, 0}, {}, {2683, 2683, 0, 0}, 2683, 0},  // mode 97
    {2229, G_STORAGE, 2, {1229, 0, 0, 0}, {}, {2767, 2767, 0, 0}, 2767, 0},  // mode 103
    {2237, G_WIZARDS, 2, {1237, 0, 0, 0}, {}, {850, 850, 0, 0}, 850, 0},  // mode 104
    {2232, G_ADVANCED, 2, {1232, 0, 0, 0}, {}, {2899, 2899, 0, 0}, 2899, 0},  // mode 106
    {2233, G_MARKUP, 2, {1233, 0, 0, 0}, {}, {3045, 3045, 0, 0}, 3045, 0},  // mode 107
    {2234, G_ADVANCED, 2, {1234, 0, 0, 0}, {}, {2930, 2930, 0, 0}, 2930, 0},  // mode 108
    {2241, G_ADVANCED, 2, {1241, 0, 0, 0}, {}, {3056, 3056, 0, 0}, 3056, 0},  // mode 113
    {2242, G_ADVANCED, 2, {1242, 0, 0, 0}, {}, {3247, 3247, 0, 0}, 3247, 0},  // mode 114
    {2248, G_ADVANCED, 2, {1248, 0, 0, 0}, {}, {3607, 3607, 0, 0}, 3607, 0},  // mode 115
    {2249, G_STORAGE, 1, {1249, 0, 0, 0}, {}, {3577, 0, 0, 0}, 3577, 0},  // mode 116
    {2250, G_STORAGE, 1, {1250, 0, 0, 0}, {}, {3576, 0, 0, 0}, 3576, 0},  // mode 117
    {2252, G_ADVANCED, 2, {1252, 0, 0, 0}, {}, {3767, 3767, 0, 0}, 3767, 0},  // mode 119
    {2255, G_INFORMATION, 1, {1255, 0, 0, 0}, {}, {1869, 0, 0, 0}, 1870, 0},  // mode 120
    {2256, G_INFORMATION, 1, {1256, 0, 0, 0}, {}, {1871, 0, 0, 0}, 1872, 0},  // mode 121
    {2405, G_INFORMATION, 1, {1405, 0, 0, 0}, {}, {3777, 0, 0, 0}, 3777, 0},  // mode 89 (variant 0: one state)
    {2261, G_STUDY, 2, {1261, 0, 0, 0}, {}, {3765, 3765, 0, 0}, 3765, 0},  // mode 126 (variant 1)
    {2262, G_ADVANCED, 2, {1262, 0, 0, 0}, {}, {3770, 3770, 0, 0}, 3770, 0},  // mode 127
    {2265, G_STORAGE, 2, {1265, 0, 0, 0}, {}, {666, 666, 0, 0}, 666, 0},  // mode 128 (variant 1)
    {2266, G_STORAGE, 2, {1266, 0, 0, 0}, {}, {4429, 4429, 0, 0}, 4429, 0},  // mode 129
    {2269, G_ORGANIZATION, 2, {1269, 0, 0, 0}, {}, {4434, 4434, 0, 0}, 4434, 0},  // mode 130
    {2270, G_ORGANIZATION, 2, {1270, 0, 0, 0}, {}, {1076, 1076, 0, 0}, 1076, 0},  // mode 131
    {2294, G_ORGANIZATION, 1, {1294, 0, 0, 0}, {}, {4580, 0, 0, 0}, 4580, 0},  // mode 132 (variant 0)
    {2272, G_ADVANCED, 2, {1272, 0, 0, 0}, {}, {1873, 1873, 0, 0}, 1874, 0},  // mode 133
    {2273, G_NAVIGATION, 2, {1273, 0, 0, 0}, {}, {5003, 5003, 0, 0}, 5003, 0},  // mode 134
    {2274, G_ORGANIZATION, 2, {1274, 0, 0, 0}, {}, {5004, 5004, 0, 0}, 5004, 0},  // mode 135
    {2275, G_MARKUP, 2, {1275, 0, 0, 0}, {}, {5005, 5005, 0, 0}, 5005, 0},  // mode 136
    {2276, G_WINDOW_LEVEL, 2, {1276, 0, 0, 0}, {}, {5006, 5006, 0, 0}, 5006, 0},  // mode 137
    {2310, G_ORGANIZATION, 2, {1310, 0, 0, 0}, {}, {6259, 6259, 0, 0}, 6259, 0},  // mode 138
    {2280, G_MARKUP, 2, {1280, 0, 0, 0}, {}, {2624, 2624, 0, 0}, 2624, 0},  // mode 140
    {2281, G_ADVANCED, 2, {1281, 0, 0, 0}, {}, {1875, 1875, 0, 0}, 1876, 0},  // mode 141
    {2282, G_ADVANCED, 1, {1282, 0, 0, 0}, {}, {1877, 0, 0, 0}, 1878, 0},  // mode 142 (variant 0: one state)
    {2283, G_INFORMATION, 1, {1283, 0, 0, 0}, {}, {6305, 0, 0, 0}, 6305, 0},  // mode 143 (variant 0: one state)
    {2284, G_ADVANCED, 1, {1284, 0, 0, 0}, {}, {1879, 0, 0, 0}, 1880, 0},  // mode 144 (variant 0: one state)
    {2285, G_ADVANCED, 1, {1285, 0, 0, 0}, {}, {1881, 0, 0, 0}, 1882, 0},  // mode 145 (its menu at once)
    {2288, G_STUDY, 2, {1288, 0, 0, 0}, {}, {5407, 5407, 0, 0}, 5407, 0},  // mode 146
    {2289, G_ADVANCED, 2, {1289, 0, 0, 0}, {}, {1364, 1364, 0, 0}, 1364, 0},  // mode 148
    {2290, G_MARKUP, 2, {1290, 0, 0, 0}, {}, {5544, 5544, 0, 0}, 5544, 0},  // mode 149
    {2292, G_STUDY, 1, {1292, 0, 0, 0}, {}, {1608, 0, 0, 0}, 1608, 0},  // mode 151: dictation, acts at once
    {2295, G_ADVANCED, 2, {1295, 0, 0, 0}, {}, {6245, 6245, 0, 0}, 6245, 0},  // mode 152
    {2309, G_STORAGE, 1, {1309, 0, 0, 0}, {}, {286, 0, 0, 0}, 286, 0},  // mode 153 (variant 0)
    {2312, G_ADVANCED, 2, {1312, 0, 0, 0}, {}, {1883, 1883, 0, 0}, 1884, 0},  // mode 157
    {2313, G_ADVANCED, 2, {1313, 0, 0, 0}, {}, {1885, 1885, 0, 0}, 1886, 0},  // mode 158
    {2011, G_INFORMATION, 2, {1011, 0, 0, 0}, {}, {1522, 1522, 0, 0}, 1522, 0},  // corner texts
    {2013, G_STUDY, 3, {1013, 1452, 1453, 0}, {}, {4704, 4705, 4706, 0}, 4704, 0},  // study mode
    {2014, G_STUDY, 2, {1014, 0, 0, 0}, {}, {3543, 3543, 0, 0}, 3543, 0},  // series mode
    {2024, G_MARKUP, 2, {1024, 0, 0, 0}, {}, {1531, 1531, 0, 0}, 1531, 0},  // markup shown
    {2097, G_STUDY, 2, {1097, 0, 0, 0}, {}, {1937, 1937, 0, 0}, 1937, 0},  // remaining series
    {2164, G_NAVIGATION, 2, {1164, 0, 0, 0}, {}, {2672, 2672, 0, 0}, 2672, 0},  // navigation
    {2180, G_ADVANCED, 1, {1180, 0, 0, 0}, {}, {884, 0, 0, 0}, 884, 0},  // undo
    {2181, G_ADVANCED, 1, {1181, 0, 0, 0}, {}, {1552, 0, 0, 0}, 1552, 0},  // redo
    {2226, G_INFORMATION, 2, {1226, 0, 0, 0}, {}, {2682, 2682, 0, 0}, 2682, 0},  // pixel value
    {2243, G_ADVANCED, 2, {1243, 0, 0, 0}, {}, {1887, 1887, 0, 0}, 1888, 0},  // state
    {2244, G_ADVANCED, 2, {1244, 0, 0, 0}, {}, {1889, 1889, 0, 0}, 1890, 0},  // state
    {2251, G_MARKUP, 2, {1251, 0, 0, 0}, {}, {3612, 3612, 0, 0}, 3612, 0},  // implants
    {2268, G_ADVANCED, 2, {1268, 0, 0, 0}, {}, {1891, 1891, 0, 0}, 1892, 0},  // state
    {2287, G_ADVANCED, 2, {1287, 0, 0, 0}, {}, {1893, 1893, 0, 0}, 1894, 0},  // state
    {2400, G_BASIC, 3, {1400, 1454, 1455, 0}, {}, {3564, 3564, 3564, 0}, 3564, 0},  // global scope
    {2450, G_ADVANCED, 2, {1450, 0, 0, 0}, {}, {1895, 1895, 0, 0}, 1896, 0},  // state
    {2043, G_STUDY, 1, {1043, 0, 0, 0}, {}, {825, 0, 0, 0}, 825, 0},  // station: exit
    {2060, G_BASIC, 1, {1060, 0, 0, 0}, {}, {829, 0, 0, 0}, 829, 0},  // station: screen formats
    {2205, G_STUDY, 1, {1205, 0, 0, 0}, {}, {1897, 0, 0, 0}, 1898, 0},  // station: patient priors
    {0, 0, 0, {}, {}, {}, 0, 0},
};

}  // namespace

const button_catalogue_row* feature_button_catalogue() { return k_catalogue; }

int32_t fill_button_details_from_catalogue(const button_catalogue_row* rows, button_details_list& list) {
    static const char name[] = "fill_button_details_from_catalogue";
    int32_t added = 0;
    for (const button_catalogue_row* row = rows; row && row->button_id != 0; ++row) {
        if (list.find(row->button_id)) {
            norva_log_debug() << name << ": button " << row->button_id << " is described already" << norva_log_eol;
            continue;
        }
        list.append(new button_details(*row));
        ++added;
    }
    std::vector<norva_ref_ptr<button_details>> sorted;
    norva_iterator_class it(list);
    while (it.next()) sorted.emplace_back(norva_ref_list_element<button_details>(it.node()));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const norva_ref_ptr<button_details>& a, const norva_ref_ptr<button_details>& b) {
                         return *a < *b;
                     });
    norva_ref_list_clear<button_details>(list);
    for (const norva_ref_ptr<button_details>& d : sorted) list.append(d.get());
    return added;
}
