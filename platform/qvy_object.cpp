/*
 * Keeps messages as sets of named, typed attributes and turns them into text and back. An object
 * holds a counted reference to an attribute set, and the items of a sequence attribute are
 * attribute sets again, so printing recurses from set to attribute to item while counting the
 * depth. The setters build a fresh attribute and pass it through set to set_attribute, which keeps
 * the names sorted so that find can use a binary search. print works against an abstract writer;
 * send collects the whole text in memory before it writes, and read collects the whole input
 * before it parses. Lists and binary blocks are passed around by reference, so a change through
 * one holder shows in the others.
 */
#include "platform/qvy_object.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/norva_log.h"
#include "platform/qvy_parser.h"
#include "platform/qvy_status.h"
#include "port/core/config.h"

// ---------------------------------------------------------------- binary values

int qvy_binary_struct::reserve(int32_t new_size) {
    static const char name[] = "qvy_binary_struct::reserve";
    norva_log_debug() << name << ": reserving binary data, size is " << new_size << norva_log_eol;
    // The old block goes first and size is 0 until the allocation succeeds, so a failed call
    // leaves an empty value and not a size without its bytes.
    data.reset();
    size = 0;
    // A negative size counts as 0. The allocation is made even for 0 bytes, and a null result is
    // out of memory there too.
    if (new_size < 0) new_size = 0;
    data = norva_alloc_buffer<unsigned char>(static_cast<size_t>(new_size));
    if (!data) {
        norva_log_error() << name << ": out of memory" << norva_log_eol;
        return QVY_NO_MEMORY;
    }
    size = new_size;
    return QVY_OK;
}

// Allocates anew even when the size stays the same. The source must not lie in this value's own
// block, because reserve frees that block before the copy.
int qvy_binary_struct::set_data(const void* bytes, int32_t new_size) {
    static const char name[] = "qvy_binary_struct::set_data";
    norva_log_debug() << name << ": setting binary data, size is " << new_size << norva_log_eol;
    int rc = reserve(new_size);
    if (rc != QVY_OK) {
        norva_log_error() << name << ": error reserving requested memory, code is " << rc << norva_log_eol;
        return rc;
    }
    // Uses the stored size, since reserve may have turned a negative one into 0. Null bytes only
    // reserve the block.
    if (size > 0 && bytes) std::memcpy(data.get(), bytes, static_cast<size_t>(size));
    return QVY_OK;
}

// ---------------------------------------------------------------- writers

void qvy_string_writer::write_text(const char* text) {
    if (text) write_bytes(text, static_cast<int32_t>(std::strlen(text)));
}

void qvy_string_writer::write_bytes(const void* bytes, int32_t count) {
    // Doubling, where the string alone would grow by 64 bytes at a time.
    const int32_t needed = out_.length() + count + 1;
    // With a capacity of 100 and a length of 90, adding 20 bytes needs 111 and reserves 200;
    // adding 500 needs 591 and reserves just that. Long messages written in small pieces are
    // therefore not copied again for every few pieces.
    if (count > 0 && needed > out_.capacity()) out_.reserve(std::max(needed, 2 * out_.capacity()));
    out_.append(static_cast<const char*>(bytes), count);
}

// The first byte makes data() non-null even for an empty message. The capacity is worked out from
// block_, so block_ has to stay declared before capacity_.
qvy_memory_writer::qvy_memory_writer() : block_(norva_alloc_buffer<unsigned char>(1)), capacity_(block_ ? 1 : 0) {
    if (!block_) failed_ = true;
}

void qvy_memory_writer::write_text(const char* text) {
    if (text) write_bytes(text, static_cast<int32_t>(std::strlen(text)));
}

void qvy_memory_writer::write_bytes(const void* bytes, int32_t count) {
    static const char name[] = "qvy_memory_writer::write_bytes";
    // After a failed growth later writes are dropped, so the block holds an unbroken beginning of
    // the text. The print methods need no error checks for this reason; send asks failed() once at
    // the end.
    if (failed_ || count <= 0) return;
    if (static_cast<int64_t>(size_) + count > capacity_) {
        // From a capacity of 1, adding 10 bytes gives 1025; adding 3000 to a full block of 1025
        // gives 4025. The sums are made in 64 bits because they can pass the 32-bit range before
        // the cap below.
        int64_t grown = static_cast<int64_t>(capacity_) + std::max<int32_t>(count, 1024);
        if (grown > INT32_MAX) grown = INT32_MAX;
        norva_buffer_ptr<unsigned char[]> bigger;
        // The cap can leave less room than needed. Then nothing is allocated, and the null pointer
        // takes the same path as a failed allocation.
        if (grown >= static_cast<int64_t>(size_) + count) bigger = norva_alloc_buffer<unsigned char>(static_cast<size_t>(grown));
        if (!bigger) {
            norva_log_error() << name << ": out of memory growing message block to " << static_cast<long long>(grown)
                              << " bytes" << norva_log_eol;
            failed_ = true;
            return;
        }
        if (size_) std::memcpy(bigger.get(), block_.get(), static_cast<size_t>(size_));
        block_ = std::move(bigger);
        capacity_ = static_cast<int32_t>(grown);
    }
    std::memcpy(block_.get() + size_, bytes, static_cast<size_t>(count));
    size_ += count;
}

// ---------------------------------------------------------------- the text form

namespace {

// Added once per nesting level. It only helps human readers, as the lexer skips blanks between
// tokens.
const char k_step[] = "   ";

// The value with every single quote doubled.
void write_quoted(qvy_text_writer& w, const norva_string_class& value) {
    const char* p = value.text();
    const char* end = p + value.length();
    while (p < end) {
        const char* quote = static_cast<const char*>(std::memchr(p, '\'', static_cast<size_t>(end - p)));
        // The run includes the quote, so writing one more right after it doubles it: it's goes out
        // as it' then ' then s. The lexer turns the pair back into one quote.
        const char* stop = quote ? quote + 1 : end;
        w.write_bytes(p, static_cast<int32_t>(stop - p));
        if (quote) w.write_bytes("'", 1);
        p = stop;
    }
}

}  // namespace

void qvy_attribute_struct::print(qvy_text_writer& w, const norva_string_class& indentation, int32_t depth) const {
    // Spelled name_ so that it does not hide the member name, which is written below.
    static const char name_[] = "qvy_attribute_struct::print";
    // The top level has depth 0 and each nested item adds 1, so attributes at depths 0 to 15 are
    // written and those at 16 are logged and left out. The parentheses around them are still
    // written, which keeps the text readable for the parser.
    if (depth >= QVY_MAX_DEPTH) {
        norva_log_error() << name_ << ": maximum number of iterations has been reached, cannot complete printing of object"
                          << norva_log_eol;
        return;
    }
    w.write_bytes(indentation.text(), indentation.length());
    w.write_bytes(name.text(), name.length());
    // Large enough for each number written here: a 32-bit integer takes at most 11 characters and
    // a real with six digits 13. That is why the error codes of to_chars are not looked at.
    char number[40];
    switch (kind) {
        case QVY_KIND_STRING:
            w.write_bytes(" = '", 4);
            write_quoted(w, string_value);
            w.write_bytes("';\n", 3);
            break;
        case QVY_KIND_INTEGER: {
            // Integers and reals are written the same in every locale.
            auto r = std::to_chars(number, number + sizeof number, integer_value);
            w.write_bytes(" = ", 3);
            w.write_bytes(number, static_cast<int32_t>(r.ptr - number));
            w.write_bytes(";\n", 2);
            break;
        }
        case QVY_KIND_REAL: {
            // Six significant digits are kept, so 1234567.0 is written as 1.23457e+06 and reads
            // back as 1234570.
            auto r = std::to_chars(number, number + sizeof number, real_value, std::chars_format::general, 6);
            w.write_bytes(" = ", 3);
            w.write_bytes(number, static_cast<int32_t>(r.ptr - number));
            w.write_bytes(";\n", 2);
            break;
        }
        case QVY_KIND_BINARY: {
            // An attribute without a block is written like an empty one, as B(0).
            int32_t size = binary_value ? binary_value->size : 0;
            auto r = std::to_chars(number, number + sizeof number, size);
            // The bytes follow raw and may contain quotes, semicolons or NULs, so the reader needs
            // their count first. The three bytes a;b are written as B(3)a;b and then the closing
            // semicolon.
            w.write_bytes(" = B(", 5);
            w.write_bytes(number, static_cast<int32_t>(r.ptr - number));
            w.write_bytes(")", 1);
            if (size > 0) w.write_bytes(binary_value->data.get(), size);
            w.write_bytes(";\n", 2);
            break;
        }
        case QVY_KIND_SEQUENCE: {
            w.write_bytes(" =\n", 3);
            norva_string_class inner = indentation;
            inner += k_step;
            bool first = true;
            if (sequence_value) {
                for (auto& item : sequence_value->items) {
                    // The comma goes before each item but the first. One after the last item would
                    // make the parser expect a further item.
                    if (!first) w.write_bytes(",\n", 2);
                    first = false;
                    w.write_bytes(indentation.text(), indentation.length());
                    w.write_bytes("(\n", 2);
                    // A null item still gets its parentheses, so the items after it keep their
                    // positions.
                    if (item) item->print(w, inner, depth + 1);
                    w.write_bytes(indentation.text(), indentation.length());
                    w.write_bytes(")", 1);
                }
            }
            w.write_bytes(";\n", 2);
            break;
        }
        default: break;
    }
}

void qvy_object_struct::print(qvy_text_writer& w, const norva_string_class& indentation, int32_t depth) const {
    // The depth is passed on unchanged, since the sequence branch has already raised it for the
    // items. Entries must not be null.
    for (auto& a : attributes) a->print(w, indentation, depth);
}

// ---------------------------------------------------------------- attribute sets

namespace {

// Case-blind, as names compare everywhere on the site.
bool name_less(const norva_ref_ptr<qvy_attribute_struct>& a, const char* name) { return a->name < name; }

}  // namespace

void qvy_object_struct::set_attribute(qvy_attribute_struct* attribute) {
    // The reference comes first: a new attribute may have no other owner, and when only its value
    // is copied below, this is what frees it on return.
    norva_ref_ptr<qvy_attribute_struct> held(attribute);
    // Texts written by print come in name order: those append at once.
    if (attributes.empty() || attributes.back()->name < attribute->name) {
        attributes.push_back(held);
        return;
    }
    // Finds the first entry whose name is not less, which is either the entry of that name or the
    // one to insert before. With a, c and e present, c finds itself and b stops at c and goes in
    // front of it.
    auto at = std::lower_bound(attributes.begin(), attributes.end(), attribute->name.text(), name_less);
    if (at == attributes.end() || (*at)->name != attribute->name) {
        attributes.insert(at, held);
        return;
    }
    // Texts and numbers are written into the existing entry, so pointers to it stay valid and show
    // the new value. The entry also keeps its first spelling of the name, as names match whatever
    // their case.
    qvy_attribute_struct& old = **at;
    switch (attribute->kind) {
        case QVY_KIND_STRING:
        case QVY_KIND_INTEGER:
        case QVY_KIND_REAL:
            old.kind = attribute->kind;
            old.string_value = attribute->string_value;
            old.integer_value = attribute->integer_value;
            old.real_value = attribute->real_value;
            // The entry may have held a sequence or binary value until now, and must not keep it
            // alive under its new kind.
            old.sequence_value.release();
            old.binary_value.release();
            break;
        // Here the entry itself is exchanged. Whoever still holds the old one keeps its old value,
        // and the name takes the new spelling.
        default: *at = held; break;
    }
}

// Relies on the order kept by set_attribute, so the name of an entry in the set must not be
// changed in place. The result is borrowed: it lasts only as long as something holds the entry.
qvy_attribute_struct* qvy_object_struct::find(const char* name) const {
    auto at = std::lower_bound(attributes.begin(), attributes.end(), name, name_less);
    if (at == attributes.end() || (*at)->name != name) return nullptr;
    return at->get();
}

// ---------------------------------------------------------------- sequences

qvy_sequence_class::qvy_sequence_class() : items_(new qvy_sequence_struct) {}

void qvy_sequence_class::append_item(const qvy_object_class& item) {
    // An object without an attribute set is skipped silently; add_sequence_item reports that case
    // as an error.
    if (item.attribute_set()) items_->items.emplace_back(item.attribute_set());
}

// ---------------------------------------------------------------- objects

qvy_object_class::qvy_object_class() : set_(new qvy_object_struct) {}

// The common end of the setters. It takes ownership before the check, so the new attribute is
// freed on the error path too and the setters can hand over a raw pointer and forget it.
int qvy_object_class::set(const char* method, qvy_attribute_struct* attribute) {
    norva_ref_ptr<qvy_attribute_struct> held(attribute);
    if (!set_) {
        norva_log_error() << method << ": unitialized object" << norva_log_eol;
        return QVY_NO_MEMORY;
    }
    set_->set_attribute(attribute);
    return QVY_OK;
}

namespace {
// The result has no owner yet and must reach set, which takes it over.
qvy_attribute_struct* make_attribute(const char* name, int32_t kind) {
    qvy_attribute_struct* a = new qvy_attribute_struct;
    a->name = name;
    a->kind = kind;
    return a;
}
}  // namespace

int qvy_object_class::set_string_attribute(const char* name, const char* text) {
    qvy_attribute_struct* a = make_attribute(name, QVY_KIND_STRING);
    a->string_value = text;
    return set("qvy_object_class::set_string_attribute", a);
}

int qvy_object_class::set_string_attribute(const char* name, const norva_string_class& text) {
    qvy_attribute_struct* a = make_attribute(name, QVY_KIND_STRING);
    // Passing the length keeps what follows a NUL inside the text.
    a->string_value.assign(text.text(), text.length());
    return set("qvy_object_class::set_string_attribute", a);
}

int qvy_object_class::set_integer_attribute(const char* name, int32_t value) {
    qvy_attribute_struct* a = make_attribute(name, QVY_KIND_INTEGER);
    a->integer_value = value;
    return set("qvy_object_class::set_integer_attribute", a);
}

int qvy_object_class::set_integer_attribute(const char* name, int16_t value) {
    return set_integer_attribute(name, static_cast<int32_t>(value));
}

int qvy_object_class::set_real_attribute(const char* name, double value) {
    qvy_attribute_struct* a = make_attribute(name, QVY_KIND_REAL);
    a->real_value = value;
    return set("qvy_object_class::set_real_attribute", a);
}

int qvy_object_class::set_sequence_attribute(const char* name, const qvy_sequence_class& sequence) {
    static const char method[] = "qvy_object_class::set_sequence_attribute";
    // A sequence without items has no text the parser would accept, since it wants an opening
    // parenthesis after the equals sign. Nothing is set in that case, and an earlier attribute of
    // the same name keeps its value.
    if (sequence.is_empty()) {
        norva_log_debug() << method << ": ignoring request to set empty sequence attribute"
                          << ", attribute name is \"" << name << "\"" << norva_log_eol;
        return QVY_OK;
    }
    qvy_attribute_struct* a = make_attribute(name, QVY_KIND_SEQUENCE);
    // Items appended to the caller's sequence later also appear in this message.
    a->sequence_value = sequence.items();
    return set(method, a);
}

int qvy_object_class::set_binary_attribute(const char* name, qvy_binary_struct* value) {
    qvy_attribute_struct* a = make_attribute(name, QVY_KIND_BINARY);
    // The block is shared, so changing it afterwards changes the message.
    a->binary_value = value;
    return set("qvy_object_class::set_binary_attribute", a);
}

int qvy_object_class::get_string_attribute(const char* name, norva_string_class& out) const {
    const qvy_attribute_struct* a = find(name);
    if (!a || a->kind != QVY_KIND_STRING) return QVY_NOT_FOUND;
    out.assign(a->string_value.text(), a->string_value.length());
    return QVY_OK;
}

int qvy_object_class::get_integer_attribute(const char* name, int32_t& out) const {
    const qvy_attribute_struct* a = find(name);
    if (!a || a->kind != QVY_KIND_INTEGER) return QVY_NOT_FOUND;
    out = a->integer_value;
    return QVY_OK;
}

int qvy_object_class::get_real_attribute(const char* name, double& out) const {
    const qvy_attribute_struct* a = find(name);
    // Kinds are not converted: an attribute that holds an integer is not found as a real.
    if (!a || a->kind != QVY_KIND_REAL) return QVY_NOT_FOUND;
    out = a->real_value;
    return QVY_OK;
}

int qvy_object_class::get_sequence_attribute(const char* name, qvy_sequence_class& out) const {
    const qvy_attribute_struct* a = find(name);
    if (!a || a->kind != QVY_KIND_SEQUENCE || !a->sequence_value) return QVY_NOT_FOUND;
    // The caller gets the same list, so appending through it changes this message.
    out = qvy_sequence_class(a->sequence_value.get());
    return QVY_OK;
}

int qvy_object_class::get_binary_attribute(const char* name, norva_ref_ptr<qvy_binary_struct>& out) const {
    const qvy_attribute_struct* a = find(name);
    // The reference itself is not tested: an attribute set from a null pointer is found, and out
    // is then null with a code of 0.
    if (!a || a->kind != QVY_KIND_BINARY) return QVY_NOT_FOUND;
    out = a->binary_value;
    return QVY_OK;
}

int qvy_object_class::add_sequence_item(const char* name, const qvy_object_class& item) {
    static const char method[] = "qvy_object_class::add_sequence_item";
    if (!set_ || !item.set_) {
        norva_log_error() << method << ": unitialized object" << norva_log_eol;
        return QVY_NO_MEMORY;
    }
    qvy_attribute_struct* a = find(name);
    if (!a) {
        // The item has to go in before the sequence is set, because set_sequence_attribute ignores
        // an empty one.
        qvy_sequence_class sequence;
        sequence.append_item(item);
        return set_sequence_attribute(name, sequence);
    }
    if (a->kind != QVY_KIND_SEQUENCE || !a->sequence_value) {
        norva_log_error() << method << ": attribute \"" << name << "\" is not a sequence" << norva_log_eol;
        return QVY_NOT_FOUND;
    }
    // Appends in place, so the other holders of this list see the new item as well.
    a->sequence_value->items.emplace_back(item.set_.get());
    return QVY_OK;
}

void qvy_object_class::print(qvy_text_writer& writer, const char* indentation) const {
    if (set_) set_->print(writer, norva_string_class(indentation), 0);
}

void qvy_object_class::to_text(norva_string_class& out) const {
    // The writer only appends, so earlier contents have to go first.
    out.clear();
    qvy_string_writer writer(out);
    print(writer, "");
}

int qvy_object_class::send(norva_io_class& connection) const {
    static const char method[] = "qvy_object_class::send";
    // Building the full text first means that a lack of memory sends nothing at all instead of a
    // message cut short.
    qvy_memory_writer block;
    print(block, "");
    if (block.failed()) return QVY_NO_MEMORY;
    // A message without text makes no write call and counts as sent.
    int32_t written = block.size() ? connection.write(block.data(), block.size()) : 0;
    // A short write fails just like a negative code, though the other side may have received part
    // of the message by then.
    if (written != block.size()) {
        norva_log_error() << method << ": error writing object to connection, code is " << written << norva_log_eol;
        return QVY_WRITE_FAILED;
    }
    return QVY_OK;
}

int qvy_object_class::read(norva_io_class& connection) {
    static const char method[] = "qvy_object_class::read";
    // A peer that never ends its message would otherwise take all memory.
    const long long limit = port::config_positive("qvy.message_limit", 16 << 20);
    norva_string_class text;
    char piece[2047];
    for (;;) {
        int32_t got = connection.read(piece, static_cast<int32_t>(sizeof piece));
        if (got < 0) {
            norva_log_error() << method << ": error reading object, code is " << got << norva_log_eol;
            return QVY_READ_FAILED;
        }
        if (got == 0) break;
        // Tested before appending, so the text does not grow past the limit. A message of exactly
        // the limit passes: with the default of 16777216 bytes, 16777000 held and 216 more are
        // accepted, 217 more are refused.
        if (text.length() + got > limit) {
            norva_log_error() << method << ": message longer than " << limit << " bytes refused" << norva_log_eol;
            return QVY_PARSE_ERROR;
        }
        text.append(piece, got);
    }
    // The length is passed on because binary values may contain NULs, where the other overload
    // would stop.
    return parse_text(text.text(), text.length());
}

int qvy_object_class::parse_text(const char* text) {
    return parse_text(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

int qvy_object_class::parse_text(const char* text, int32_t length) {
    if (!set_) {
        norva_log_error() << "qvy_object_class::parse_text" << ": unitialized object" << norva_log_eol;
        return QVY_NO_MEMORY;
    }
    // Null text is parsed as empty text, which succeeds and adds nothing. Attributes already in
    // the object stay, except that a name found in the text gets its new value.
    qvy_ascii_parser_class parser(text ? text : "", text ? length : 0);
    return parser.parse(*this);
}

// This merges: attributes that only this object has stay as they are. After an error the ones
// copied so far remain.
int qvy_object_class::copy_from(const qvy_object_class& other) {
    if (!other.set_) return QVY_OK;
    // A snapshot: copying from itself must not walk a list it changes.
    std::vector<norva_ref_ptr<qvy_attribute_struct>> from = other.set_->attributes;
    for (auto& a : from) {
        int rc = QVY_OK;
        switch (a->kind) {
            case QVY_KIND_STRING: rc = set_string_attribute(a->name.text(), a->string_value); break;
            case QVY_KIND_INTEGER: rc = set_integer_attribute(a->name.text(), a->integer_value); break;
            case QVY_KIND_REAL: rc = set_real_attribute(a->name.text(), a->real_value); break;
            case QVY_KIND_BINARY: rc = set_binary_attribute(a->name.text(), a->binary_value.get()); break;
            case QVY_KIND_SEQUENCE: {
                qvy_sequence_class copy;
                if (a->sequence_value) {
                    for (auto& item : a->sequence_value->items) {
                        // The source only borrows the item's set, while the target starts with a
                        // new one, so nested lists are rebuilt at each level. A null item becomes
                        // an empty one, because copying from an object without a set succeeds.
                        qvy_object_class source(item.get()), target;
                        rc = target.copy_from(source);
                        if (rc != QVY_OK) return rc;
                        copy.append_item(target);
                    }
                }
                // A list without items is ignored here, so the attribute is then not created.
                rc = set_sequence_attribute(a->name.text(), copy);
                break;
            }
            default: break;
        }
        if (rc != QVY_OK) return rc;
    }
    return QVY_OK;
}
