/*
 * Turns quantised wavelet coefficients into Huffman-coded bytes and back. Coefficients become
 * 16-bit symbols through run_length_encode_zeros; huffman counts those, builds its code trees, and
 * writes a table with serialize and the bits with encode_stream. huffman_decode rebuilds the same
 * trees from the table, and its symbols go through run_length_decode_zeros. The version selects
 * bit order, the escape symbol (8 and up) and a second tree (16 and up), so both directions must
 * be given the same one. The last two functions repack a serialised tree into a smaller table
 * field and restore it.
 */
#include "imaging/codecs/wavelet_entropy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <queue>
#include <utility>

#include "base/norva_log.h"
#include "imaging/codecs/wavelet_format.h"

namespace {

// Symbol and weight of each leaf. The order of the list matters, because it decides how equal
// weights are merged.
typedef std::vector<std::pair<uint16_t, uint64_t>> leaf_list;

// Merges leaves (given in ascending symbol order) two lightest first; of equal
// weights the one inserted later goes first, as a list that inserts each node
// before the first of equal or greater weight would have it. The root, or -1.
int32_t build_code_tree(const leaf_list& leaves, std::vector<huffman_tree_node>* nodes) {
    struct entry {
        uint64_t weight;
        int64_t order;
        int32_t node;
    };
    // A priority_queue keeps its greatest element on top, so the comparison is turned round: a
    // heavier entry ranks lower, and of equal weights the higher order number comes out first.
    // Encoder and decoder both depend on this tie rule for the second tree, which is not stored.
    auto lighter_first = [](const entry& a, const entry& b) {
        if (a.weight != b.weight) return a.weight > b.weight;
        return a.order < b.order;
    };
    std::priority_queue<entry, std::vector<entry>, decltype(lighter_first)> list(lighter_first);
    nodes->clear();
    int64_t order = 0;
    for (const auto& leaf : leaves) {
        nodes->push_back({leaf.first, -1, -1, 0});
        list.push({leaf.second, order++, static_cast<int32_t>(nodes->size() - 1)});
    }
    if (list.empty()) return -1;
    // The first node taken becomes the left child (bit 0), the second the right. With A, B, C
    // weighing 1, 1, 2, B and A merge into a node of weight 2; being newer than C it is taken
    // first, which gives B = 00, A = 01, C = 1.
    while (list.size() > 1) {
        const entry a = list.top();
        list.pop();
        const entry b = list.top();
        list.pop();
        nodes->push_back({0, a.node, b.node, 0});
        list.push({a.weight + b.weight, order++, static_cast<int32_t>(nodes->size() - 1)});
    }
    const int32_t root = list.top().node;
    // Depths from the root; children are always made before their parent here.
    (*nodes)[root].depth = 0;
    // Nodes are appended, so a child's index is below its parent's, and one pass down from the
    // root sets a parent's depth before its children read it.
    for (int32_t i = root; i >= 0; --i) {
        const huffman_tree_node& n = (*nodes)[i];
        if (n.left < 0) continue;
        (*nodes)[n.left].depth = n.depth + 1;
        (*nodes)[n.right].depth = n.depth + 1;
    }
    return root;
}

// The second tree's leaves: every value leaf of the first tree and its escape,
// weighted so that shallow leaves of the first tree stay shallow.
leaf_list second_tree_leaves(const std::vector<huffman_tree_node>& first, uint16_t escape) {
    // A leaf at depth d weighs 2 to the power (deepest - d): depths 1, 2, 2 give weights 2, 1, 1.
    // The cap of 47 keeps the shift within 64 bits for very deep trees.
    int32_t deepest = 0;
    for (const auto& n : first)
        if (n.left < 0) deepest = std::max(deepest, n.depth);
    // Run symbols are left out because this tree codes the symbol after a remainder run. The
    // remainder is the last symbol of its run, so what follows it is a nonzero value, written
    // directly or through the escape.
    leaf_list leaves;
    for (const auto& n : first)
        if (n.left < 0 && ((n.symbol & 0x8000) == 0 || n.symbol == escape))
            leaves.push_back({n.symbol, uint64_t(1) << std::min(deepest - n.depth, 47)});
    // The encoder's first tree lists its leaves by symbol, the decoder's in the order of the
    // serialised table. Sorting gives both the same insertion order, so equal weights merge alike
    // and the two second trees agree.
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const std::pair<uint16_t, uint64_t>& a, const std::pair<uint16_t, uint64_t>& b) {
                         return a.first < b.first;
                     });
    return leaves;
}

// MSB-first bits over a bounded input; bits past its end read as zeros.
class bit_input {
public:
    bit_input(const uint8_t* data, int64_t length) : data_(data), length_(length) {}
    // Tops the buffer up to at least 57 valid bits, held at its high end. The position keeps
    // advancing past the end of the input, where zero bytes are supplied instead of reading
    // memory.
    void fill() {
        while (bits_ <= 56) {
            const uint64_t byte = position_ < length_ ? data_[position_] : 0;
            ++position_;
            buffer_ |= byte << (56 - bits_);
            bits_ += 8;
        }
    }
    // n must be 1 to 32: a shift by 64 for n = 0 is undefined. It does not refill, so the caller
    // must have called fill before, as take does when bits run short.
    uint32_t peek(int32_t n) const { return static_cast<uint32_t>(buffer_ >> (64 - n)); }
    void skip(int32_t n) {
        buffer_ <<= n;
        bits_ -= n;
    }
    uint32_t take(int32_t n) {
        if (bits_ < n) fill();
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }

private:
    const uint8_t* data_;
    int64_t length_;
    int64_t position_ = 0;
    uint64_t buffer_ = 0;
    int32_t bits_ = 0;
};

// A leaf reached from the root one bit at a time.
uint16_t walk_tree(const std::vector<huffman_tree_node>& tree, bit_input* in) {
    // The root has to be node 0. When the root is itself a leaf, its symbol is returned without
    // consuming a bit.
    int32_t node = 0;
    while (tree[node].left >= 0) node = in->take(1) ? tree[node].right : tree[node].left;
    return tree[node].symbol;
}

}  // namespace

// ---------------------------------------------------------------- symbols

void uniform_quantize_tile(int16_t* coefficients, int32_t q, int32_t count) {
    // Factors 0 and 1 both leave the coefficients as they are.
    if (q == 0) q = 1;
    if (q == 1) return;
    // The small offset pushes the value away from zero before truncation, since the product with a
    // rounded inverse can land just below a whole number: 49 * (1.0 / 49) is slightly under 1 in
    // doubles and would truncate to 0. Truncation is toward zero, so with q = 10 the values 30 to
    // 39 become 3 and -9 to 9 become 0.
    const double d = q * 1e-7;
    const double inverse = 1.0 / q;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = coefficients[i];
        int32_t r;
        if (c >= 0) {
            r = static_cast<int32_t>((c + d) * inverse);
            if (static_cast<int16_t>(r) <= 0) r = 0;
        } else {
            r = static_cast<int32_t>((c - d) * inverse);
            if (static_cast<int16_t>(r) >= 0) r = 0;
        }
        coefficients[i] = static_cast<int16_t>(r);
    }
}

// Sign and magnitude: bit 14 is the sign and the low 14 bits the magnitude, so 5 is 0x0005 and -5
// is 0x4005. Bit 15 stays clear, which is what separates values from run symbols. Magnitudes above
// 0x3FFF lose their high bits.
uint16_t wavelet_value_symbol(int32_t value) {
    return value < 0 ? static_cast<uint16_t>(0x4000 + ((-value) & 0x3FFF)) : static_cast<uint16_t>(value & 0x3FFF);
}

// Maps a quantised value symbol to the symbol of its reconstructed value; run symbols pass through
// unchanged. Working on symbols lets huffman_decode apply it to tree leaves once instead of to
// each decoded coefficient.
uint16_t wavelet_dequantize_symbol(uint16_t symbol, int32_t q) {
    if (symbol & 0x8000) return symbol;
    const int32_t m = symbol & 0x3FFF;
    if (m == 0) return 0;
    // Reconstructs about a third of the way into the quantisation interval instead of at its lower
    // edge. For symbol 3 and q = 10, 30 + 3.4 truncates to 33, giving 0x0021; 0x4003 gives -33,
    // which is 0x4021.
    const double t = 0.34000005 * q + 1e-7 * q + 1e-7;
    int32_t v = static_cast<int32_t>(static_cast<double>(m) * q + t);
    if (symbol & 0x4000) v = -v;
    if (v & 0x8000) return static_cast<uint16_t>(0x4000 + ((-v) & 0x3FFF));
    return static_cast<uint16_t>(v & 0x3FFF);
}

// Returns the number of symbols written. A run of zeros yields no more symbols than it has zeros,
// so room for count symbols is enough.
int32_t run_length_encode_zeros(const int16_t* coefficients, int32_t count, uint16_t* symbols, int32_t version) {
    int32_t n = 0;
    bool warned = false;
    int32_t i = 0;
    while (i < count) {
        const int32_t c = coefficients[i];
        if (c != 0) {
            const int32_t magnitude = c < 0 ? -c : c;
            // The message is printed once per call; the value is still coded, with its magnitude
            // cut to 14 bits by wavelet_value_symbol.
            if (magnitude > 0x3FFF && !warned) {
                std::printf("value, block_pos, mask, %d %d %d\n", c, i, 0x3FFF);
                std::printf("Value overflow error in run_length_encode_zeros!\n");
                warned = true;
            }
            symbols[n++] = wavelet_value_symbol(c);
            ++i;
            continue;
        }
        int32_t run = 0;
        while (i < count && coefficients[i] == 0) {
            ++run;
            ++i;
        }
        // Runs are split into powers of two, one symbol each. From version 16 the part below 16 is
        // sent as a literal length: 37 zeros give 0x8050 (2 to the power 5, as 16 * 5) and 0x8005.
        // Earlier versions give 0x8000, 0x8002 and 0x8005 for 1 + 4 + 32.
        const int32_t remainder = version >= 16 ? run % 16 : 0;
        run -= remainder;
        for (int32_t j = 0; j < 31; ++j)
            if (run & (1 << j)) symbols[n++] = static_cast<uint16_t>(0x8000 + (version >= 16 ? 16 * j : j));
        // The remainder must come last. encode_stream and decode switch to the second tree after
        // it, and that tree has no leaves for run symbols.
        if (remainder) symbols[n++] = static_cast<uint16_t>(0x8000 + remainder);
    }
    return n;
}

void run_length_decode_zeros(const uint16_t* symbols, int32_t symbol_count, int16_t* coefficients, int32_t count,
                             int32_t version) {
    // Exactly count coefficients are written whatever the symbols say: surplus symbols are
    // ignored, long runs are cut, and a shortfall is filled with zeros.
    int64_t filled = 0;
    for (int32_t i = 0; i < symbol_count && filled < count; ++i) {
        const uint16_t s = symbols[i];
        if ((s & 0x8000) == 0) {
            const int32_t m = s & 0x3FFF;
            coefficients[filled++] = static_cast<int16_t>((s & 0x4000) ? -m : m);
            continue;
        }
        int64_t run;
        // Low bits under 16 are a literal length, otherwise bits 4 to 8 hold the exponent: 0x8005
        // is 5 zeros, 0x8050 is 32. The encoder's exponents start at 4 here, so its smallest power
        // symbol is 0x8040 and the two forms cannot collide.
        if (version >= 16) {
            const int32_t low = s & 0x3FFF;
            run = low < 16 ? low : int64_t(1) << ((s >> 4) & 0x1F);
        } else {
            run = int64_t(1) << (s & 0x1F);
        }
        // An exponent can reach 31, so the run is held in 64 bits and cut to the space left before
        // memset uses it.
        run = std::min<int64_t>(run, count - filled);
        std::memset(coefficients + filled, 0, static_cast<size_t>(run) * sizeof(int16_t));
        filled += run;
    }
    if (filled < count) std::memset(coefficients + filled, 0, static_cast<size_t>(count - filled) * sizeof(int16_t));
}

// Rounds up in both directions: 10 x 10 samples in 4 x 4 tiles need 3 * 3 = 9. A size of zero or
// less gives 0.
int64_t wavelet_tiles_covering(int32_t rows, int32_t columns, int32_t tile_rows, int32_t tile_columns) {
    if (rows <= 0 || columns <= 0 || tile_rows <= 0 || tile_columns <= 0) return 0;
    return int64_t((rows + tile_rows - 1) / tile_rows) * ((columns + tile_columns - 1) / tile_columns);
}

// Tiles lie one after another, row of tiles by row of tiles, and edge tiles take full space too.
// The tiles array must therefore hold wavelet_tiles_covering(...) * tile_rows * tile_columns
// samples. The part of an edge tile outside the block is neither read nor written, so a caller
// that needs it defined must set it beforehand.
void convert_block_to_tiles(bool to_tiles, int16_t* block, int32_t rows, int32_t columns, int16_t* tiles,
                            int32_t tile_rows, int32_t tile_columns) {
    if (rows <= 0 || columns <= 0 || tile_rows <= 0 || tile_columns <= 0) return;
    const int32_t across = (columns + tile_columns - 1) / tile_columns;
    const int64_t tile_size = int64_t(tile_rows) * tile_columns;
    for (int32_t tr = 0; tr * tile_rows < rows; ++tr) {
        const int32_t rows_here = std::min(tile_rows, rows - tr * tile_rows);
        for (int32_t r = 0; r < rows_here; ++r) {
            int16_t* block_row = block + int64_t(tr * tile_rows + r) * columns;
            for (int32_t t = 0; t < across; ++t) {
                // The last tile across may be narrower: 5 columns in tiles of 4 copy 4 samples,
                // then 1.
                const int32_t n = std::min(tile_columns, columns - t * tile_columns);
                // With 8 columns and 4 x 4 tiles, row 2 of the tile at tile row 1, column 1 starts
                // at (1 * 2 + 1) * 16 + 2 * 4 = 56.
                int16_t* tile_row = tiles + (int64_t(tr) * across + t) * tile_size + int64_t(r) * tile_columns;
                if (to_tiles)
                    std::memcpy(tile_row, block_row + t * tile_columns, n * sizeof(int16_t));
                else
                    std::memcpy(block_row + t * tile_columns, tile_row, n * sizeof(int16_t));
            }
        }
    }
}

// ---------------------------------------------------------------- encoder

huffman::huffman(const uint16_t* symbols, int32_t count, int32_t version)
    : version_(version), frequency_(65536, 0) {
    // The counts outlive the constructor: encode_stream consults them to decide which symbols are
    // escaped.
    for (int32_t i = 0; i < count; ++i) ++frequency_[symbols[i]];
    leaf_list leaves;
    if (version_ >= 8) {
        // The escape is the first symbol from 0x8000 up that the data does not contain, so its
        // code cannot be mistaken for a real symbol's.
        uint32_t s = 0x8000;
        while (s < 0x10000 && frequency_[s] != 0) ++s;
        escape_ = static_cast<uint16_t>(s & 0xFFFF);
        // Symbols seen once or twice get no leaf and share the escape. Counts of 5, 2 and 1 give
        // one leaf of weight 5 and an escape of weight 3 + 2 + 1 = 6. Starting at 3 gives the
        // escape a leaf even when nothing was rare.
        uint64_t escape_weight = 3;
        for (uint32_t v = 0; v < 65536; ++v)
            if (frequency_[v] != 0 && frequency_[v] <= 2) escape_weight += frequency_[v];
        // Going through the values in ascending order puts the escape at its sorted place, as
        // build_code_tree expects.
        for (uint32_t v = 0; v < 65536; ++v) {
            if (v == escape_) leaves.push_back({escape_, escape_weight});
            else if (frequency_[v] > 2) leaves.push_back({static_cast<uint16_t>(v), frequency_[v]});
        }
    } else {
        for (uint32_t v = 0; v < 65536; ++v)
            if (frequency_[v] != 0) leaves.push_back({static_cast<uint16_t>(v), frequency_[v]});
    }
    first_.root = build_code_tree(leaves, &first_.nodes);
    assign_codes(&first_);
    // Derived from the first tree's shape rather than from counts, because the decoder has just
    // that shape to work from.
    if (version_ >= 16) {
        second_.root = build_code_tree(second_tree_leaves(first_.nodes, escape_), &second_.nodes);
        assign_codes(&second_);
    }
}

// Codes are kept as text of '0' and '1', left being 0. A tree of a single leaf gives it an empty
// code, so its symbols cost no bits.
void huffman::assign_codes(code_tree* tree) const {
    tree->leaf_of.assign(65536, -1);
    tree->codes.assign(tree->nodes.size(), std::string());
    if (tree->root < 0) return;
    std::vector<int32_t> stack(1, tree->root);
    while (!stack.empty()) {
        const int32_t i = stack.back();
        stack.pop_back();
        const huffman_tree_node& n = tree->nodes[i];
        if (n.left < 0) {
            tree->leaf_of[n.symbol] = i;
            continue;
        }
        tree->codes[n.left] = tree->codes[i] + '0';
        tree->codes[n.right] = tree->codes[i] + '1';
        stack.push_back(n.right);
        stack.push_back(n.left);
    }
}

// Null when the symbol has no leaf, or when the tree was not built, as the second is not below
// version 16.
const std::string* huffman::code_of(const code_tree& tree, uint16_t symbol) const {
    if (tree.leaf_of.empty() || tree.leaf_of[symbol] < 0) return nullptr;
    return &tree.codes[tree.leaf_of[symbol]];
}

std::string huffman::code_text(uint16_t symbol, bool second_tree) const {
    const std::string* code = code_of(second_tree ? second_ : first_, symbol);
    return code ? *code : std::string("?");
}

// Appends to out and returns the bytes added. The symbols need not be those the coder was built
// from: from version 8 on, one that was not counted goes out through the escape.
int32_t huffman::encode_stream(const uint16_t* symbols, int32_t count, std::vector<uint8_t>* out) const {
    static const char name[] = "huffman::encode_stream";
    if (version_ < 0) {
        norva_log_error() << name << " unknown Huffman coding version " << version_ << norva_log_eol;
        return 0;
    }
    const size_t start = out->size();
    int64_t bit = 0;
    // Version 0 fills each byte from its lowest bit, later versions from the highest: bits 1, 0, 1
    // make 0x05 or 0xA0. Positions count from the old end of out, so earlier content is kept.
    auto put_bit = [&](int32_t b) {
        const size_t at = start + static_cast<size_t>(bit >> 3);
        if (at >= out->size()) out->push_back(0);
        if (b) (*out)[at] |= static_cast<uint8_t>(version_ == 0 ? 1 << (bit & 7) : 0x80 >> (bit & 7));
        ++bit;
    };
    bool after_remainder = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t s = symbols[i];
        // A count of 0 passes this test as well, which is how a coder shared between blocks
        // handles symbols it has not seen.
        const bool rare = version_ >= 8 && frequency_[s] <= 2;
        const code_tree& tree = version_ >= 16 && after_remainder ? second_ : first_;
        const std::string* code = code_of(tree, rare ? escape_ : s);
        if (!code) {
            if (version_ == 0) {
                std::printf("Error in histogram.  Unable to encode.\n");
            } else {
                norva_log_error() << name << "Error in histogram.the_node = NULL, Unable to encode."
                                  << " the_sumbol = " << s << ", esc_symbol = " << escape_ << norva_log_eol;
                norva_log_error() << name << "  get_version() = " << version_ << norva_log_eol;
            }
            continue;
        }
        for (char c : *code) put_bit(c == '1');
        // The symbol itself follows the escape code as 16 plain bits, highest first, the order in
        // which the decoder's take(16) reads them.
        if (rare)
            for (int32_t b = 15; b >= 0; --b) put_bit((s >> b) & 1);
        // Tests the real symbol, not the escape that may have stood for it; the decoder does the
        // same after resolving an escape, which keeps both on the same tree.
        after_remainder = version_ >= 16 && (s & 0x8000) && (s & 0x3FFF) < 16;
    }
    if (version_ == 0) return static_cast<int32_t>((bit + 7) >> 3);
    // The count takes one byte past the last one begun, which the reader's
    // look-ahead may touch; it is written as zero.
    const int32_t bytes = static_cast<int32_t>((bit >> 3) + 2);
    out->resize(start + static_cast<size_t>(bytes), 0);
    return bytes;
}

// Writes the tree in preorder: 0 for an inner node, 1 plus the symbol, low byte first, for a leaf.
// Leaves 0x0005 and 0x4003 under one root become 00 01 05 00 01 03 40. From version 8 the escape
// goes in front, high byte first. The second tree is not written, since the decoder derives it.
int32_t huffman::serialize(std::vector<uint8_t>* out) const {
    const size_t start = out->size();
    if (version_ >= 8) {
        out->push_back(1);
        out->push_back(static_cast<uint8_t>(escape_ >> 8));
        out->push_back(static_cast<uint8_t>(escape_ & 0xFF));
    }
    if (first_.root >= 0) {
        std::vector<int32_t> stack(1, first_.root);
        while (!stack.empty()) {
            const huffman_tree_node& n = first_.nodes[stack.back()];
            stack.pop_back();
            if (n.left < 0) {
                out->push_back(1);
                out->push_back(static_cast<uint8_t>(n.symbol & 0xFF));
                out->push_back(static_cast<uint8_t>(n.symbol >> 8));
            } else {
                out->push_back(0);
                // The right child is pushed first so that the left one is popped, and written,
                // first.
                stack.push_back(n.right);
                stack.push_back(n.left);
            }
        }
    }
    return static_cast<int32_t>(out->size() - start);
}

// ---------------------------------------------------------------- decoder

huffman_decode::huffman_decode(const uint8_t* table, int32_t length, int32_t version, int32_t q, int32_t mode)
    : version_(version), q_(q) {
    // The early returns leave status_ unset to 0, which decode takes as having no usable tree.
    if (version < 0) return;
    int32_t position = 0;
    // An empty table is accepted and leaves the trees empty; decode then succeeds just for a count
    // of zero or less.
    if (length > 0) {
        if (version >= 8) {
            if (length < 3) return;
            escape_ = static_cast<uint16_t>((table[1] << 8) | table[2]);
            position = 3;
        }
        if (build_tree(table, length, &position, &first_) != 0) return;
        // This must come before the leaves are dequantised below: the encoder built its second
        // tree from quantised symbols, and changed symbols could sort differently and alter the
        // codes.
        if (version >= 16) {
            if (build_code_tree(second_tree_leaves(first_, escape_), &second_) < 0) return;
            // Root first, as a tree read back from its serialised form has it.
            std::reverse(second_.begin(), second_.end());
            // Reversing moves node i to last - i, so the child links are mapped the same way; in a
            // tree of 5 nodes, child 1 becomes 3. The root ends up at 0, where walk_tree starts.
            const int32_t last = static_cast<int32_t>(second_.size()) - 1;
            for (auto& n : second_)
                if (n.left >= 0) {
                    n.left = last - n.left;
                    n.right = last - n.right;
                }
        }
        // Dequantising the leaves once makes decode deliver reconstructed values without
        // arithmetic per symbol. The escape leaf keeps its symbol because decode recognises it by
        // comparison. This also has to precede the lookup table, which copies the leaf symbols.
        if (mode == 2 && q >= 2) {
            for (auto* tree : {&second_, &first_})
                for (auto& n : *tree)
                    if (n.left < 0 && !(version >= 8 && n.symbol == escape_))
                        n.symbol = wavelet_dequantize_symbol(n.symbol, q);
        }
        if (version >= 1) {
            // Codes of up to 8 bits are looked up by the next 8 bits of input.
            struct pending {
                int32_t node;
                uint32_t code;
            };
            std::vector<pending> stack(1, pending{0, 0});
            while (!stack.empty()) {
                const pending p = stack.back();
                stack.pop_back();
                const huffman_tree_node& n = first_[p.node];
                // Longer codes get no entry; a length of 0 in the table sends decode to walk_tree.
                if (n.depth > 8) continue;
                if (n.left >= 0) {
                    stack.push_back({n.left, p.code << 1});
                    stack.push_back({n.right, (p.code << 1) | 1});
                    continue;
                }
                // A root that is a leaf has a code of no bits, and a length of 0 already means
                // "not in the table".
                if (n.depth == 0) continue;
                // A short code owns each index that begins with it: 101 at depth 3 fills 32
                // entries, 0xA0 to 0xBF.
                const int32_t span = 1 << (8 - n.depth);
                for (int32_t k = 0; k < span; ++k) {
                    lookup_length_[(p.code << (8 - n.depth)) + k] = static_cast<uint8_t>(n.depth);
                    lookup_symbol_[(p.code << (8 - n.depth)) + k] = n.symbol;
                }
            }
        }
    }
    status_ = 0;
}

// Reads a preorder tree without recursion, so a deep table cannot exhaust the call stack. Nodes
// are handled by index because read_node may move the vector's storage. The root is node 0, and
// position ends just after the last node read.
int32_t huffman_decode::build_tree(const uint8_t* table, int32_t length, int32_t* position,
                                   std::vector<huffman_tree_node>* tree) {
    static const char name[] = "huffman_decode::build_tree";
    tree->clear();
    // An internal node waiting for a child has -2 there.
    auto read_node = [&](int32_t* index) -> int32_t {
        if (*position >= length) {
            norva_log_error() << name << ": Huffman Tree ends early" << norva_log_eol;
            return -1;
        }
        const uint8_t marker = table[(*position)++];
        if (marker == 1) {
            if (*position + 2 > length) {
                norva_log_error() << name << ": Huffman Tree ends early" << norva_log_eol;
                return -1;
            }
            tree->push_back({static_cast<uint16_t>(table[*position] | (table[*position + 1] << 8)), -1, -1, 0});
            *position += 2;
        } else if (marker == 0) {
            tree->push_back({0, -2, -2, 0});
        } else {
            norva_log_error() << name << ": Error reading Huffman Tree!" << norva_log_eol;
            return -1;
        }
        *index = static_cast<int32_t>(tree->size() - 1);
        return 0;
    };
    int32_t root;
    if (read_node(&root) != 0) return -1;
    std::vector<int32_t> open;
    if ((*tree)[root].left == -2) open.push_back(root);
    // The innermost open node takes the next one read, left side first. It is popped once its
    // right side is filled, before that child is opened itself. For 00 01 05 00 01 03 40 the root
    // gets leaves 1 and 2, both at depth 1, and the loop ends.
    while (!open.empty()) {
        const int32_t parent = open.back();
        int32_t child;
        if (read_node(&child) != 0) return -1;
        if ((*tree)[parent].left == -2) {
            (*tree)[parent].left = child;
        } else {
            (*tree)[parent].right = child;
            open.pop_back();
        }
        (*tree)[child].depth = (*tree)[parent].depth + 1;
        if ((*tree)[child].left == -2) open.push_back(child);
    }
    return 0;
}

// Writes count symbols and returns 0, or -1 without a usable tree. Input that ends early is not an
// error: the missing bits read as zeros.
int32_t huffman_decode::decode(const uint8_t* input, int64_t length, uint16_t* out, int32_t count) const {
    static const char name[] = "huffman_node::decode";
    if (version_ < 0) {
        norva_log_error() << name << " unknown Huffman coding version " << version_ << norva_log_eol;
        return -1;
    }
    if (count <= 0) return 0;
    if (status_ != 0 || first_.empty()) {
        norva_log_error() << name << ": no Huffman tree for " << count << " symbols" << norva_log_eol;
        return -1;
    }
    if (version_ == 0) {
        int64_t bit = 0;
        for (int32_t i = 0; i < count; ++i) {
            int32_t node = 0;
            while (first_[node].left >= 0) {
                const int64_t at = bit >> 3;
                const int32_t b = at < length ? (input[at] >> (bit & 7)) & 1 : 0;
                ++bit;
                node = b ? first_[node].right : first_[node].left;
            }
            out[i] = first_[node].symbol;
        }
        return 0;
    }
    bit_input in(input, length);
    bool second = false;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t s;
        if (second && !second_.empty()) {
            s = walk_tree(second_, &in);
        } else {
            // Refilling first guarantees the 8 bits peeked at, even after a second-tree walk or an
            // escape has drained the buffer.
            in.fill();
            const uint32_t next = in.peek(8);
            if (lookup_length_[next]) {
                s = lookup_symbol_[next];
                in.skip(lookup_length_[next]);
            } else {
                s = walk_tree(first_, &in);
            }
        }
        // Escaped symbols arrive as written, still quantised, so they are dequantised here; the
        // tree's own leaves were treated in the constructor.
        if (version_ >= 8 && s == escape_) {
            s = static_cast<uint16_t>(in.take(16));
            if (q_ > 1) s = wavelet_dequantize_symbol(s, q_);
        }
        // Dequantising leaves run symbols untouched, so this test sees the same bits as the
        // encoder's.
        second = version_ >= 16 && (s & 0x8000) && (s & 0x3FFF) < 16;
        out[i] = s;
    }
    return 0;
}

// ---------------------------------------------------------------- compacted tables

int32_t wavelet_compact_table(const std::vector<uint8_t>& tree, bool split, int32_t byte_order,
                              std::vector<uint8_t>* out) {
    static const char name[] = "wavelet_compact_table";
    // Separates a serialised tree into its leaf values and a bitmap with one bit per entry,
    // highest bit first, 1 for a leaf. The escape prefix also starts with 1 and has two bytes, so
    // it passes as a leaf entry. The tree 01 80 00 00 01 05 00 01 00 80 has 4 entries, bitmap 0xB0
    // and 6 value bytes.
    std::vector<uint8_t> values, bitmap;
    int64_t entries = 0;
    for (size_t i = 0; i < tree.size();) {
        if ((entries & 7) == 0) bitmap.push_back(0);
        if (tree[i] == 1 && i + 2 < tree.size()) {
            bitmap.back() |= static_cast<uint8_t>(0x80 >> (entries & 7));
            values.push_back(tree[i + 1]);
            values.push_back(tree[i + 2]);
            i += 3;
        } else {
            i += 1;
        }
        ++entries;
    }
    // One more than the full bytes: the last may be empty.
    bitmap.resize(static_cast<size_t>(entries / 8 + 1), 0);
    std::vector<uint8_t> block;
    // Above 500 value bytes the first bytes of the pairs are stored plainly, followed by a 16-bit
    // tree size, a tree and the Huffman-coded second bytes. For leaves the second byte is the high
    // half of the symbol, which varies less and codes well.
    if (split && values.size() > 500) {
        std::vector<uint16_t> seconds;
        for (size_t k = 0; k + 1 < values.size(); k += 2) {
            block.push_back(values[k]);
            seconds.push_back(values[k + 1]);
        }
        // Version 8 is fixed here whatever version the table itself serves; wavelet_expand_table
        // reads it back with the same number.
        const huffman coder(seconds.data(), static_cast<int32_t>(seconds.size()), 8);
        std::vector<uint8_t> second_tree;
        coder.serialize(&second_tree);
        wavelet_put16(&block, static_cast<uint32_t>(second_tree.size()), byte_order);
        block.insert(block.end(), second_tree.begin(), second_tree.end());
        coder.encode_stream(seconds.data(), static_cast<int32_t>(seconds.size()), &block);
    } else {
        block = values;
    }
    const int64_t length = 8 + static_cast<int64_t>(block.size()) + static_cast<int64_t>(bitmap.size());
    // The counts are stored in 16 bits and the whole field may take at most 32767 bytes. Checking
    // before the first write leaves out unchanged on failure.
    if (values.size() > 0xFFFF || block.size() > 0xFFFF || entries > 0xFFFF || length > 0x7FFF) {
        norva_log_error() << name << ": table of " << tree.size() << " bytes does not fit" << norva_log_eol;
        return -1;
    }
    wavelet_put16(out, static_cast<uint32_t>(values.size()), byte_order);
    wavelet_put16(out, static_cast<uint32_t>(block.size()), byte_order);
    wavelet_put16(out, static_cast<uint32_t>(entries), byte_order);
    wavelet_put16(out, static_cast<uint32_t>(bitmap.size()), byte_order);
    out->insert(out->end(), block.begin(), block.end());
    out->insert(out->end(), bitmap.begin(), bitmap.end());
    return static_cast<int32_t>(length);
}

int32_t wavelet_expand_table(const uint8_t* field, int32_t length, int32_t byte_order, std::vector<uint8_t>* tree) {
    static const char name[] = "wavelet_expand_table";
    if (length < 8) {
        norva_log_error() << name << ": table field of " << length << " bytes" << norva_log_eol;
        return -1;
    }
    const int32_t value_bytes = wavelet_get16(field, byte_order);
    const int32_t stored = wavelet_get16(field + 2, byte_order);
    const int32_t entries = wavelet_get16(field + 4, byte_order);
    const int32_t bitmap_bytes = wavelet_get16(field + 6, byte_order);
    // The counts come from the stream, so they are checked against the field before the value
    // block or bitmap is touched. The sum of 16-bit counts cannot overflow an int32_t.
    if (8 + stored + bitmap_bytes > length) {
        norva_log_error() << name << ": table counts run past its " << length << " bytes" << norva_log_eol;
        return -1;
    }
    std::vector<uint8_t> values(static_cast<size_t>(value_bytes), 0);
    const uint8_t* block = field + 8;
    // No flag marks a split block; equal stored and expanded sizes mean the values are plain.
    if (stored == value_bytes) {
        // An empty block copies nothing (and an empty vector has no storage to name).
        if (!values.empty()) std::memcpy(values.data(), block, values.size());
    } else {
        const int32_t half = value_bytes / 2;
        if (half + 2 > stored) {
            norva_log_error() << name << ": split value block of " << stored << " bytes" << norva_log_eol;
            return -1;
        }
        const int32_t tree_bytes = wavelet_get16(block + half, byte_order);
        if (half + 2 + tree_bytes > stored) {
            norva_log_error() << name << ": split value block of " << stored << " bytes" << norva_log_eol;
            return -1;
        }
        // A q of 1 and mode 0 keep the decoded symbols as they are, since these are bytes of a
        // table and not coefficients.
        const huffman_decode seconds_tree(block + half + 2, tree_bytes, 8, 1, 0);
        std::vector<uint16_t> seconds(static_cast<size_t>(half), 0);
        if (seconds_tree.status() != 0 ||
            seconds_tree.decode(block + half + 2 + tree_bytes, stored - half - 2 - tree_bytes, seconds.data(),
                                half) != 0)
            return -1;
        // Pairs the plain first bytes with the decoded second bytes again, restoring the order in
        // which the leaves were listed.
        for (int32_t k = 0; k < half; ++k) {
            values[2 * k] = block[k];
            values[2 * k + 1] = static_cast<uint8_t>(seconds[k] & 0xFF);
        }
    }
    // One marker per entry plus the value bytes is the exact size of the tree. The spare bytes
    // leave room while the unused bits at the end of the bitmap are stepped over.
    const size_t room = static_cast<size_t>(entries) + static_cast<size_t>(value_bytes) + 20;
    tree->assign(room, 0);
    size_t at = 0, next_value = 0;
    const uint8_t* bitmap = block + stored;
    for (int32_t b = 0; b < bitmap_bytes; ++b) {
        // Eight inner nodes: their markers are 0, which the buffer already holds, so moving on is
        // enough.
        if (bitmap[b] == 0) {
            at += 8;
            continue;
        }
        for (int32_t bit = 7; bit >= 0; --bit) {
            if (!(bitmap[b] & (1 << bit))) {
                ++at;
                continue;
            }
            // Checked before each leaf is written, because zero bits can carry the position past
            // the buffer and a bitmap can name more leaves than there are values.
            if (at + 3 > room || next_value + 2 > values.size()) {
                norva_log_error() << name << ": bitmap names more leaves than the table holds" << norva_log_eol;
                return -1;
            }
            (*tree)[at] = 1;
            (*tree)[at + 1] = values[next_value];
            (*tree)[at + 2] = values[next_value + 1];
            at += 3;
            next_value += 2;
        }
    }
    // Cuts off the spare bytes. In the 4-entry example the last bitmap bits carry the position to
    // 14, while the tree is 4 + 6 = 10 bytes.
    tree->resize(static_cast<size_t>(entries) + static_cast<size_t>(value_bytes));
    return 0;
}
