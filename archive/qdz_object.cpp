/*
 * Holds attribute values in a list sorted by dictionary reference and moves them between objects
 * and DICOM data sets. A value takes its type, text or long, from the dictionary entry of its
 * reference and keeps a length beside the data, where a negative length means null. The object
 * finds a value by binary search, and the by-name calls first turn class and name into a
 * reference. Loading from a DICOM object walks the dictionary, while saving and copying walk the
 * values held, with a class selector deciding what is taken. The dictionary must be loaded first:
 * until then no reference is valid and no attribute can be added.
 */
#include "archive/qdz_object.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/qdz_status.h"
#include "base/norva_log.h"
#include "dicom/toolkit/dtk_ddo.h"

namespace {

// An invalid reference counts as a string, so a value built on one still has a defined type and
// starts out null.
int32_t type_of(int32_t attribute_ref) {
    const qdz_object_attribute_class* d = qdz_attribute_definition(attribute_ref);
    return d ? d->get_attribute_type() : QDZ_STRING;
}

// An invalid reference yields an empty class and name, so the selector and the dump can use the
// result without a null test.
const char* class_of(const qdz_object_attribute_class* d) { return d ? d->get_attribute_class() : ""; }
const char* name_of(const qdz_object_attribute_class* d) { return d ? d->get_attribute_name() : ""; }

// Walks definitions class by class and answers whether each class is chosen,
// logging a passed-over class once.
class class_selector {
public:
    // A null or empty list selects everything only when empty_selects_all is set. Copy, load and
    // save pass true, while clear passes false, so there no list means no attributes. A null
    // log_name turns the log line off.
    class_selector(const char* const* list, bool empty_selects_all, const char* log_name)
        : list_(list), all_(empty_selects_all && (!list || !list[0])), log_name_(log_name) {}

    // The answer for the previous class is reused while the class stays the same. This relies on
    // callers walking in reference order, where a class forms one unbroken run; in mixed order the
    // answers would still be right, but a skipped class would be logged again for each run.
    bool selected(const qdz_object_attribute_class* d) {
        const char* cls = class_of(d);
        if (last_ && strcasecmp(last_, cls) == 0) return last_result_;
        // Only the pointer is kept, so the definition's class text has to stay in place until the
        // next call.
        last_ = cls;
        last_result_ = all_;
        if (!all_ && list_)
            for (const char* const* p = list_; *p; ++p)
                if (strcasecmp(*p, cls) == 0) last_result_ = true;
        if (!last_result_ && log_name_)
            norva_log_debug() << log_name_ << ": skipping attribute_class " << cls << norva_log_eol;
        return last_result_;
    }

private:
    const char* const* list_;
    bool all_;
    const char* log_name_;
    const char* last_ = nullptr;
    bool last_result_ = false;
};

// A decimal number filling the text, blanks around it allowed.
bool parse_long(const char* text, long* out) {
    // strtol reports overflow through errno but does not reset it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // end equals text when no digits were found, which covers empty and blank texts.
    if (end == text || errno != 0) return false;
    while (*end == ' ') ++end;
    if (*end != 0) return false;
    *out = v;
    return true;
}

}  // namespace

// ------------------------------------------------------------------ values

qdz_object_attribute_instance_class::qdz_object_attribute_instance_class(int32_t attribute_ref)
    : attribute_ref_(attribute_ref), type_(type_of(attribute_ref)), text_(nullptr), long_(0), size_(-1), length_(-1) {
    // A long starts null as well: length_ stays -1 although the four bytes of storage are already
    // counted in size_.
    if (type_ == QDZ_LONG) {
        long_ = -1;
        size_ = 4;
    }
}

qdz_object_attribute_instance_class::qdz_object_attribute_instance_class(int32_t attribute_ref, long value)
    : qdz_object_attribute_instance_class(attribute_ref) {
    static const char name[] = "qdz_object_attribute_instance_class::qdz_object_attribute_instance_class";
    // The delegated constructor has already set the type and a null value, so returning here
    // leaves a null attribute of the dictionary's type.
    if (type_ != QDZ_LONG) {
        norva_log_error() << name << ": cannot initialize a string attribute to a long value, attribute_ref "
                          << attribute_ref << norva_log_eol;
        return;
    }
    long_ = static_cast<int32_t>(value);
    size_ = 4;
    length_ = 4;
}

// Builds a text value whose buffer may be larger than the text. "CT" with minimum_size 0 gets
// size_ 3 and length_ 2; a null text with minimum_size 65 gets 65 zeroed bytes and stays null,
// ready to be filled later.
qdz_object_attribute_instance_class::qdz_object_attribute_instance_class(int32_t attribute_ref, const char* text,
                                                                         int32_t minimum_size)
    : qdz_object_attribute_instance_class(attribute_ref) {
    static const char name[] = "qdz_object_attribute_instance_class::qdz_object_attribute_instance_class";
    if (type_ != QDZ_STRING) {
        norva_log_error() << name << ": cannot initialize a long attribute to a string value, attribute_ref "
                          << attribute_ref << norva_log_eol;
        return;
    }
    size_t n = text ? std::strlen(text) : 0;
    int32_t size = text ? static_cast<int32_t>(n + 1) : 0;
    if (minimum_size > size) size = minimum_size;
    // A null text with no minimum size needs no buffer, and the value stays null.
    if (size <= 0) return;
    if (allocate(size) != 0) return;
    if (text) {
        std::memcpy(text_, text, n + 1);
        length_ = static_cast<odbc_len>(n);
    }
}

qdz_object_attribute_instance_class::qdz_object_attribute_instance_class(
    const qdz_object_attribute_instance_class& o)
    : qdz_object_attribute_instance_class(o, nullptr) {}

// The caller passes room when the text is to live right behind the object in the same memory
// block; a null room makes copy_text allocate a buffer. The initializers take over size_ and
// length_ for longs, and copy_text then replaces them for strings.
qdz_object_attribute_instance_class::qdz_object_attribute_instance_class(
    const qdz_object_attribute_instance_class& o, char* room)
    : norva_refable_class(),
      attribute_ref_(o.attribute_ref_),
      type_(o.type_),
      text_(nullptr),
      long_(o.long_),
      size_(o.size_),
      length_(o.length_) {
    copy_text(o, room);
}

// Puts object and text in one block to save an allocation per value. "CHEST" in a 65-byte column
// buffer needs a room of 6 bytes, and the copy reports size_ 6. Longs and strings without a buffer
// go through the plain copy constructor.
qdz_object_attribute_instance_class* qdz_object_attribute_instance_class::copy_of(
    const qdz_object_attribute_instance_class& o) {
    const odbc_len n = o.copied_length();
    if (o.type_ != QDZ_STRING || o.size_ < 1 || !o.text_) return new qdz_object_attribute_instance_class(o);
    // This must match the size copy_text works out from the same copied_length, since copy_text
    // writes up to and including the terminator without checking the room.
    const size_t room = n < 0 ? 1 : static_cast<size_t>(n) + 1;
    void* block = ::operator new(sizeof(qdz_object_attribute_instance_class) + room);
    return new (block)
        qdz_object_attribute_instance_class(o, static_cast<char*>(block) + sizeof(qdz_object_attribute_instance_class));
}

// Gives the number of characters a copy needs, or a negative value for null, without changing the
// source. Trailing blanks are still counted here; normalize removes them in the copy.
odbc_len qdz_object_attribute_instance_class::copied_length() const {
    if (type_ != QDZ_STRING || size_ < 1 || !text_) return -1;
    // The text alone: a copy of a fetched value does not keep the width of
    // the column it came from.
    odbc_len n = length_;
    // A length of -4 means the driver could not tell the total, so the text is measured, with the
    // search bounded by the buffer.
    if (n == -4) n = static_cast<odbc_len>(strnlen(text_, static_cast<size_t>(size_ - 1)));
    // The driver may report more than it wrote: a length of 120 in a 65-byte buffer becomes 64,
    // leaving one byte for the terminator.
    if (n > size_ - 1) n = size_ - 1;
    return n;
}

void qdz_object_attribute_instance_class::copy_text(const qdz_object_attribute_instance_class& o, char* room) {
    if (type_ != QDZ_STRING) return;
    // The source has no buffer, so the copy becomes a plain null rather than keeping the size and
    // length copied by the initializers.
    if (o.size_ < 1 || !o.text_) {
        size_ = -1;
        length_ = -1;
        return;
    }
    const odbc_len n = o.copied_length();
    // A null source that does have a buffer gives a copy with one byte holding an empty text, and
    // length_ stays negative.
    const int32_t size = n < 0 ? 1 : static_cast<int32_t>(n + 1);
    if (room) {
        text_ = room;
        // Tells free_text that this text belongs to the object's own block and must not go to
        // std::free.
        text_in_block_ = true;
        size_ = size;
        // Memory from operator new is not zeroed as calloc's is, so an empty text has to be
        // written for the null case.
        text_[0] = 0;
    } else if (allocate(size) != 0) {
        return;
    }
    if (n >= 0) {
        std::memcpy(text_, o.text_, static_cast<size_t>(n));
        text_[n] = 0;
    }
    // Set after allocate, which resets length_ to -1.
    length_ = n;
    normalize();
}

// Drops the text wherever it lives. A text inside the object's block is only forgotten, as its
// memory goes with the object; clearing the flag lets a later heap buffer be freed normally.
void qdz_object_attribute_instance_class::free_text() {
    if (!text_in_block_) std::free(text_);
    text_in_block_ = false;
    text_ = nullptr;
}

qdz_object_attribute_instance_class::~qdz_object_attribute_instance_class() {
    free_text();
    size_ = -1;
    length_ = -1;
}

// Replaces any earlier buffer with a zeroed one, so the text is terminated from the start, and
// leaves the value null until a length is set. If memory runs out, the old text is already gone
// and the value is null without a buffer.
int qdz_object_attribute_instance_class::allocate(int32_t size) {
    static const char name[] = "qdz_object_attribute_instance_class::allocate";
    free_text();
    text_ = static_cast<char*>(std::calloc(static_cast<size_t>(size), 1));
    if (!text_) {
        norva_log_error() << name << ": failed to allocate buffer of size " << size << norva_log_eol;
        size_ = -1;
        length_ = -1;
        return QDZ_NO_MEMORY;
    }
    size_ = size;
    length_ = -1;
    return QDZ_OK;
}

// Brings length and text into agreement after a fetch wrote straight into them: an unknown length
// is measured, an overlong one is cut and trailing blanks go, so "MR  " with length 4 becomes "MR"
// with length 2. Null stays null, and a second call changes nothing.
void qdz_object_attribute_instance_class::normalize() {
    if (type_ != QDZ_STRING) return;
    if (!text_) {
        // Without a buffer there is no text to back a positive length, so the value reads as
        // empty.
        if (length_ > 0) length_ = 0;
        return;
    }
    if (length_ < 0) {
        // The driver's "length unknown" for a text it had to cut.
        if (length_ == -4) length_ = static_cast<odbc_len>(std::strlen(text_));
        else return;
    }
    // A fetched text longer than the buffer: the driver reports its full
    // length but wrote only what fits.
    if (length_ > size_ - 1) length_ = size_ - 1;
    // The cut above must come first: it keeps this index at size_ - 1 or below, inside the buffer.
    text_[length_] = 0;
    while (length_ > 0 && text_[length_ - 1] == ' ') text_[--length_] = 0;
}

// Not const, because it normalizes first. Other methods call it before reading text_ so that they
// see the trimmed, terminated text.
odbc_len qdz_object_attribute_instance_class::get_length() {
    normalize();
    return length_;
}

int qdz_object_attribute_instance_class::set_value(long value) {
    static const char name[] = "qdz_object_attribute_instance_class::set_value";
    // A type mismatch is logged and leaves the value as it was; the result is still QDZ_OK, here
    // and in the text overload.
    if (type_ != QDZ_LONG) {
        norva_log_error() << name << ": cannot set a string attribute type to a long value" << norva_log_eol;
        return QDZ_OK;
    }
    long_ = static_cast<int32_t>(value);
    length_ = 4;
    size_ = 4;
    return QDZ_OK;
}

int qdz_object_attribute_instance_class::set_value(const char* text) {
    static const char name[] = "qdz_object_attribute_instance_class::set_value";
    if (type_ != QDZ_STRING) {
        norva_log_error() << name << ": cannot set a long attribute type to a string value" << norva_log_eol;
        return QDZ_OK;
    }
    // A null text makes the attribute null and gives up its buffer, unlike an empty text, which is
    // a value of length 0.
    if (!text) {
        free_text();
        size_ = -1;
        length_ = -1;
        return QDZ_OK;
    }
    size_t n = std::strlen(text);
    // The buffer is reused when text and terminator fit: with size_ 6, five characters fit and six
    // do not. memmove is used because the new text may be part of this same buffer, for instance a
    // pointer from get_text.
    if (text_ && static_cast<int64_t>(n) < size_) {
        std::memmove(text_, text, n + 1);
    } else {
        char* fresh = static_cast<char*>(std::malloc(n + 1));
        if (!fresh) {
            norva_log_error() << name << ": failed to allocate buffer of size " << static_cast<long>(n + 1)
                              << norva_log_eol;
            free_text();
            size_ = -1;
            length_ = -1;
            return QDZ_NO_MEMORY;
        }
        std::memcpy(fresh, text, n + 1);
        free_text();
        // free_text has cleared the in-block flag, so this heap buffer will be released with
        // std::free.
        text_ = fresh;
        size_ = static_cast<int32_t>(n + 1);
    }
    length_ = static_cast<odbc_len>(n);
    normalize();
    return QDZ_OK;
}

// Null is tested before the type, so a null string attribute gives QDZ_NOT_FOUND without an error
// line. *value is written only on success.
int qdz_object_attribute_instance_class::get_value(long* value) {
    static const char name[] = "qdz_object_attribute_instance_class::get_value";
    if (get_length() < 0) return QDZ_NOT_FOUND;
    if (type_ != QDZ_LONG) {
        norva_log_error() << name << ": unsupported attribute type of " << type_ << norva_log_eol;
        return QDZ_NOT_FOUND;
    }
    *value = long_;
    return QDZ_OK;
}

int qdz_object_attribute_instance_class::get_value(norva_string_class& value) {
    static const char name[] = "qdz_object_attribute_instance_class::get_value";
    if (get_length() < 0) return QDZ_NOT_FOUND;
    if (type_ != QDZ_STRING) {
        norva_log_error() << name << ": unsupported attribute type of " << type_ << norva_log_eol;
        return QDZ_NOT_FOUND;
    }
    if (text_)
        value.assign(text_, static_cast<int32_t>(length_));
    else
        value = "";
    return QDZ_OK;
}

// The pointer leads into the value's own buffer and holds until the value is next changed or
// destroyed. Null and empty both read as ""; use get_value to tell them apart.
const char* qdz_object_attribute_instance_class::get_text() {
    if (type_ != QDZ_STRING || get_length() < 1 || !text_) return "";
    return text_;
}

// Null reads as -1, the same as a stored -1; get_value tells the two apart.
long qdz_object_attribute_instance_class::get_long() {
    if (type_ != QDZ_LONG || length_ <= 0) return -1;
    return long_;
}

void qdz_object_attribute_instance_class::dump() {
    static const char name[] = "qdz_object_attribute_instance_class::dump";
    norva_log_stream_class& out = norva_log_debug();
    // Leaves before the lookup and normalizing when nobody listens to the debug stream.
    if (!out.live()) return;
    const qdz_object_attribute_class* d = qdz_attribute_definition(attribute_ref_);
    odbc_len length = get_length();
    if (type_ == QDZ_STRING && text_ && length >= 0)
        out << name << " [ " << class_of(d) << ", " << name_of(d) << " ] = \"" << text_ << "\" ( "
            << static_cast<long>(length) << ", " << size_ << " )" << norva_log_eol;
    else if (type_ == QDZ_LONG && length >= 0)
        out << name << " [ " << class_of(d) << ", " << name_of(d) << " ] = " << long_ << " ( "
            << static_cast<long>(length) << ", " << size_ << " )" << norva_log_eol;
    else if (type_ == QDZ_STRING || type_ == QDZ_LONG)
        out << name << " [ " << class_of(d) << ", " << name_of(d) << " ] = <NULL> ( " << static_cast<long>(length)
            << ", " << size_ << " )" << norva_log_eol;
    else
        out << name << "[ " << class_of(d) << ", " << name_of(d) << " ] = <unsupported data type>"
            << " ( " << static_cast<long>(length) << ", " << size_ << " )" << norva_log_eol;
}

// ------------------------------------------------------------------ objects

qdz_object_class::qdz_object_class() = default;

qdz_object_class::qdz_object_class(const char* const* class_list) { clear(class_list); }

qdz_object_class::~qdz_object_class() {
    mappings_.clear();
    values_.clear();
}

// Finds the first position whose reference is not below the one asked for, which is also where a
// new value belongs. With references 3, 7 and 12, asking for 7 gives 1, for 8 gives 2 and for 20
// gives 3, the end. It depends on values_ being sorted by reference without duplicates.
size_t qdz_object_class::lower_bound(int32_t attribute_ref) const {
    size_t low = 0, high = values_.size();
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (values_[middle]->get_attribute_ref() < attribute_ref)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qdz_object_attribute_instance_class* qdz_object_class::find_attribute(int32_t attribute_ref) const {
    size_t at = lower_bound(attribute_ref);
    if (at < values_.size() && values_[at]->get_attribute_ref() == attribute_ref) return values_[at].get();
    return nullptr;
}

// Table-name mappings stay in place, here and in clear.
void qdz_object_class::delete_attributes() { values_.clear(); }

// Resets the object to one null value for each attribute of the listed classes. Going up through
// the references and appending keeps values_ sorted. Before the dictionary is loaded the highest
// reference is -1, so the object ends up empty.
void qdz_object_class::clear(const char* const* class_list) {
    values_.clear();
    class_selector chosen(class_list, false, nullptr);
    int32_t max_ref = qdz_max_attribute_ref();
    for (int32_t ref = 0; ref <= max_ref; ++ref) {
        if (!chosen.selected(qdz_attribute_definition(ref))) continue;
        values_.emplace_back(new qdz_object_attribute_instance_class(ref));
    }
}

// Updates the value in place or inserts a new one at its sorted position. A null text on a new
// reference still adds an entry, holding null.
int qdz_object_class::set_attribute(int32_t attribute_ref, const char* text) {
    static const char name[] = "qdz_object_class::set_attribute";
    size_t at = lower_bound(attribute_ref);
    if (at < values_.size() && values_[at]->get_attribute_ref() == attribute_ref)
        return values_[at]->set_value(text);
    // Also catches the -1 that the by-name calls pass for an unknown name, since no stored value
    // carries that reference.
    if (!qdz_attribute_definition(attribute_ref)) {
        norva_log_error() << name << ": invalid attribute_ref of " << attribute_ref << norva_log_eol;
        return QDZ_NOT_FOUND;
    }
    norva_ref_ptr<qdz_object_attribute_instance_class> v(
        new qdz_object_attribute_instance_class(attribute_ref, text, 0));
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(at), v);
    return QDZ_OK;
}

int qdz_object_class::set_attribute(int32_t attribute_ref, long value) {
    static const char name[] = "qdz_object_class::set_attribute";
    size_t at = lower_bound(attribute_ref);
    if (at < values_.size() && values_[at]->get_attribute_ref() == attribute_ref) {
        // The result can be dropped because this overload returns QDZ_OK on both of its paths.
        values_[at]->set_value(value);
        return QDZ_OK;
    }
    if (!qdz_attribute_definition(attribute_ref)) {
        norva_log_error() << name << ": invalid attribute_ref of " << attribute_ref << norva_log_eol;
        return QDZ_NOT_FOUND;
    }
    norva_ref_ptr<qdz_object_attribute_instance_class> v(
        new qdz_object_attribute_instance_class(attribute_ref, value));
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(at), v);
    return QDZ_OK;
}

int qdz_object_class::set_attribute_by_name(const char* attribute_class, const char* attribute_name,
                                            const char* text) {
    qdz_object_attribute_class d(attribute_class, attribute_name);
    return set_attribute(d.get_attribute_ref(), text);
}

int qdz_object_class::set_attribute_by_name(const char* attribute_class, const char* attribute_name, long value) {
    qdz_object_attribute_class d(attribute_class, attribute_name);
    return set_attribute(d.get_attribute_ref(), value);
}

// Tells whether an entry exists, not whether it holds something: a null entry gives QDZ_OK here,
// while get_attribute_value gives QDZ_NOT_FOUND for it.
int qdz_object_class::has_attribute(int32_t attribute_ref) const {
    return find_attribute(attribute_ref) ? QDZ_OK : QDZ_NOT_FOUND;
}

int qdz_object_class::get_attribute_value(int32_t attribute_ref, norva_string_class& value) {
    qdz_object_attribute_instance_class* v = find_attribute(attribute_ref);
    return v ? v->get_value(value) : QDZ_NOT_FOUND;
}

int qdz_object_class::get_attribute_value(int32_t attribute_ref, long* value) {
    qdz_object_attribute_instance_class* v = find_attribute(attribute_ref);
    return v ? v->get_value(value) : QDZ_NOT_FOUND;
}

int qdz_object_class::get_attribute_value_by_name(const char* attribute_class, const char* attribute_name,
                                                  norva_string_class& value) {
    // An unknown name gives reference -1, which no entry has, so the getters fall through to their
    // not-found result.
    qdz_object_attribute_class d(attribute_class, attribute_name);
    return get_attribute_value(d.get_attribute_ref(), value);
}

int qdz_object_class::get_attribute_value_by_name(const char* attribute_class, const char* attribute_name,
                                                  long* value) {
    qdz_object_attribute_class d(attribute_class, attribute_name);
    return get_attribute_value(d.get_attribute_ref(), value);
}

const char* qdz_object_class::get_string_attribute(int32_t attribute_ref) {
    qdz_object_attribute_instance_class* v = find_attribute(attribute_ref);
    return v ? v->get_text() : "";
}

long qdz_object_class::get_long_attribute(int32_t attribute_ref) {
    qdz_object_attribute_instance_class* v = find_attribute(attribute_ref);
    return v ? v->get_long() : -1;
}

const char* qdz_object_class::get_string_attribute_by_name(const char* attribute_class, const char* attribute_name) {
    qdz_object_attribute_class d(attribute_class, attribute_name);
    return get_string_attribute(d.get_attribute_ref());
}

long qdz_object_class::get_long_attribute_by_name(const char* attribute_class, const char* attribute_name) {
    qdz_object_attribute_class d(attribute_class, attribute_name);
    return get_long_attribute(d.get_attribute_ref());
}

// Takes the entry out altogether, so has_attribute no longer finds it; setting a null text would
// keep it.
int qdz_object_class::remove_attribute(int32_t attribute_ref) {
    size_t at = lower_bound(attribute_ref);
    if (at >= values_.size() || values_[at]->get_attribute_ref() != attribute_ref) return QDZ_NOT_FOUND;
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at));
    return QDZ_OK;
}

int qdz_object_class::copy(qdz_object_class& other) { return copy_object_attribute_classes(other, nullptr); }

// Replaces this object's values with separate copies of the other's present values, limited to the
// listed classes, or unrestricted when the list is null or empty. The table-name mappings come
// along whatever the list says.
int qdz_object_class::copy_object_attribute_classes(qdz_object_class& other, const char* const* class_list) {
    static const char name[] = "qdz_object_class::copy_object_attribute_classes";
    // Copying onto itself has to stop here, because the clear below would empty the source too.
    if (&other == this) return QDZ_OK;
    values_.clear();
    // Room for the present values at once: a node copies its row's.
    size_t present = 0;
    for (auto& v : other.values_) present += v->is_present() ? 1 : 0;
    values_.reserve(present);
    copy_database_table_name_mappings(other);
    class_selector chosen(class_list, true, name);
    for (auto& v : other.values_) {
        // Tested before the selector, so a class with nothing present is passed over without a log
        // line.
        if (!v->is_present()) continue;
        if (!chosen.selected(qdz_attribute_definition(v->get_attribute_ref()))) continue;
        // Copies are appended in the source's order, which keeps this list sorted for the binary
        // search.
        values_.emplace_back(qdz_object_attribute_instance_class::copy_of(*v));
    }
    return QDZ_OK;
}

void qdz_object_class::dump() {
    static const char name[] = "qdz_object_class::dump";
    norva_log_debug() << name << "<<<<<<<<<<<<<<<<<< Start of Object >>>>>>>>>>>>>>>>>>>>>>" << norva_log_eol;
    for (auto& v : values_) v->dump();
    norva_log_debug() << name << "<<<<<<<<<<<<<<<<<<< End of Object >>>>>>>>>>>>>>>>>>>>>>>" << norva_log_eol;
}

// ------------------------------------------------------------------ DICOM objects

int qdz_object_class::load_attribute_classes(dtk_ddo_class& ddo, const char* const* class_list) {
    static const char name[] = "qdz_object_class::load_attribute_classes";
    class_selector chosen(class_list, true, name);
    int32_t max_ref = qdz_max_attribute_ref();
    for (int32_t ref = 0; ref <= max_ref; ++ref) {
        const qdz_object_attribute_class* d = qdz_attribute_definition(ref);
        // A tag of 0 means the dictionary gives no DICOM element for the attribute. Testing it
        // first keeps classes without any tags out of the skip log.
        if (d->get_dicom_tag() == 0 || !chosen.selected(d)) continue;
        const uint32_t tag = d->get_dicom_tag();
        const char* vr = d->get_dicom_vr();
        const char* creator = d->get_dicom_creator();
        int rc = QDZ_OK;
        if (d->get_attribute_type() == QDZ_LONG) {
            if (strcasecmp(vr, "us") == 0) {
                uint16_t v = 0;
                // A missing element leaves the attribute as it was; it is not set to null.
                if (ddo.get_ushort(tag, v) != 0) continue;
                rc = set_attribute(ref, static_cast<long>(v));
            } else if (strcasecmp(vr, "cs") == 0) {
                norva_string_class text;
                // A creator in the dictionary marks a private element, which is looked up by tag
                // and creator together.
                int found = creator[0] ? ddo.get_private_string(tag, creator, text) : ddo.get_binary_string(tag, text);
                long number = 0;
                // A text that is no number leaves the attribute as it was.
                if (found != 0 || !parse_long(text.text(), &number)) continue;
                rc = set_attribute(ref, number);
            } else {
                norva_log_error() << name << ": we do not support getting attributes with vr \"" << vr
                                  << "\" from dicom objects" << norva_log_eol;
                continue;
            }
        } else if (d->get_attribute_type() == QDZ_STRING) {
            norva_string_class text;
            int found;
            // Private elements come first whatever their vr; after that, ui values are read with
            // get_string and other texts with get_binary_string.
            if (creator[0])
                found = ddo.get_private_string(tag, creator, text);
            else if (strcasecmp(vr, "ui") == 0)
                found = ddo.get_string(tag, text);
            else
                found = ddo.get_binary_string(tag, text);
            if (found != 0) continue;
            rc = set_attribute(ref, text.text());
        } else {
            norva_log_error() << name << ": unsupported attribute type of " << d->get_attribute_type() << norva_log_eol;
            // An unknown attribute type ends the load, and attributes set before it stay set.
            // Other failures only skip the one attribute.
            return QDZ_UNSUPPORTED_TYPE;
        }
        if (rc != 0)
            norva_log_error() << name << ": failed to set attribute value, code is " << rc << ", ignoring"
                              << norva_log_eol;
    }
    return QDZ_OK;
}

// The reverse of the load, driven by the values held. Nulls are never written, and empty texts
// only when include_empty is set. A failed write is logged and the rest still goes on, so QDZ_OK
// does not mean that every element was written.
int qdz_object_class::save_attribute_classes(dtk_ddo_class& ddo, const char* const* class_list, int include_empty) {
    static const char name[] = "qdz_object_class::save_attribute_classes";
    class_selector chosen(class_list, true, name);
    for (auto& v : values_) {
        // Also trims the text, so the value written further down carries no trailing blanks.
        odbc_len length = v->get_length();
        if (length < 0 || (length == 0 && !include_empty)) continue;
        const qdz_object_attribute_class* d = qdz_attribute_definition(v->get_attribute_ref());
        if (!d || d->get_dicom_tag() == 0 || !chosen.selected(d)) continue;
        const uint32_t tag = d->get_dicom_tag();
        const char* vr = d->get_dicom_vr();
        const char* creator = d->get_dicom_creator();
        norva_string_class value;
        int rc = 0;
        if (d->get_attribute_type() == QDZ_LONG) {
            long number = v->get_long();
            // The number as text, for the cs branches and the error line below.
            value += number;
            if (strcasecmp(vr, "us") == 0) {
                rc = ddo.set_ushort(tag, static_cast<uint16_t>(number));
            } else if (strcasecmp(vr, "cs") == 0) {
                // Only private elements leave out zero; a public cs element is written with it.
                if (creator[0]) {
                    // Zero is the private element's default: it is not written.
                    if (number != 0) rc = ddo.set_private_string(tag, creator, value.text(), vr);
                } else {
                    rc = ddo.set_text(tag, value.text());
                }
            } else {
                norva_log_error() << name << ": we do not support setting attributes with vr \"" << vr
                                  << "\" from dicom objects" << norva_log_eol;
                continue;
            }
        } else if (d->get_attribute_type() == QDZ_STRING) {
            value = v->get_text();
            if (creator[0])
                rc = ddo.set_private_string(tag, creator, value.text(), vr);
            else if (strcasecmp(vr, "ui") == 0)
                rc = ddo.set_uid(tag, value.text());
            else
                rc = ddo.set_text(tag, value.text());
        } else {
            norva_log_error() << name << ": unsupported attribute type of " << d->get_attribute_type() << norva_log_eol;
            return QDZ_UNSUPPORTED_TYPE;
        }
        if (rc != 0)
            norva_log_error() << name << ": failed to set attribute value, dicom_tag " << tag << ", dicom_creator "
                              << creator << ", dicom_vr " << vr << ", dicom_value " << value << ", code is " << rc
                              << norva_log_eol;
    }
    return QDZ_OK;
}

// ------------------------------------------------------------------ table-name mappings

int qdz_object_class::set_database_table_name_mapping(const char* from, const char* to) {
    static const char name[] = "qdz_object_class::set_database_table_name_mapping";
    // The to-name is written into statements; the from-name matches dictionary names.
    if (!qdz_is_plain_identifier(from) || !qdz_is_plain_identifier(to)) {
        norva_log_error() << name << ": refusing mapping from \"" << (from ? from : "") << "\" to \""
                          << (to ? to : "") << "\", names must be letters, digits and underscores" << norva_log_eol;
        return QDZ_NOT_FOUND;
    }
    // Mappings are kept sorted by from-name, so the search can stop at the first larger one, and
    // that is the insert position. With "image" and "study" present, "series" stops at 1 and goes
    // between them.
    size_t at = 0;
    for (; at < mappings_.size(); ++at) {
        int c = mappings_[at]->first.compare(from);
        if (c == 0) {
            norva_log_debug() << name << ": setting mapping from \"" << from << "\" to \"" << to << "\""
                              << norva_log_eol;
            mappings_[at]->second = to;
            return QDZ_OK;
        }
        if (c > 0) break;
    }
    norva_ref_ptr<qdz_table_mapping> m(new qdz_table_mapping);
    m->first = from;
    m->second = to;
    norva_log_debug() << name << ": adding mapping from \"" << from << "\" to \"" << to << "\"" << norva_log_eol;
    mappings_.insert(mappings_.begin() + static_cast<std::ptrdiff_t>(at), m);
    return QDZ_OK;
}

// Sets out in both cases: to the mapped name, or to the table's own name when there is no mapping.
// QDZ_NOT_FOUND therefore only says that the name is unmapped, and out is still usable.
int qdz_object_class::get_database_table_name(const char* table, norva_string_class& out) const {
    out = table;
    for (const auto& m : mappings_)
        if (m->first == table) {
            out = m->second;
            return QDZ_OK;
        }
    return QDZ_NOT_FOUND;
}

// Replaces the whole set of mappings; earlier ones of this object are not merged in.
int qdz_object_class::copy_database_table_name_mappings(const qdz_object_class& other) {
    if (&other != this) mappings_ = other.mappings_;
    return QDZ_OK;
}
