/*
 * Reads the text form of messages back into attribute sets. The lexer passes once over a text of
 * known length, and the parser holds one current token and works by recursive descent: an
 * attribute is a name, an equals sign, a value and a semicolon, and a value may be a list of
 * parenthesised items that hold attributes again. Each grammar method starts on the first token of
 * its part and, on success, leaves the token behind that part current. Binary values step outside
 * the tokens, as their raw bytes are taken straight from the lexer. An error is logged and
 * returned through the callers, while attributes already set stay.
 */
#include "platform/qvy_parser.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/norva_log.h"
#include "platform/qvy_object.h"
#include "platform/qvy_status.h"

namespace {

// Plain range tests do not depend on the locale and accept negative char values, which the
// standard isdigit and isalpha do not.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Digits and the backslash may continue a name but not begin one; the lexer starts a name only on
// a letter or an underscore.
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '\\'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\b' || c == '\n'; }

// Reals read the same whatever locale the process runs in.
locale_t c_locale() {
    // Created on the first call and kept for the life of the process.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

// ---------------------------------------------------------------- tokens

void qvy_lexer_class::next(qvy_token& token) {
    // Emptied without giving its buffer back: tokens reuse it.
    token.text.assign("", 0);
    // Only binary tokens carry a count, so one left from an earlier token must not remain.
    token.count = 0;
    for (;;) {
        if (at_end()) {
            token.kind = QVY_TOKEN_END;
            return;
        }
        char c = peek();
        // Blanks and comments may alternate, hence the loop. A comment ends before its newline,
        // which the next round skips as a blank.
        if (is_blank(c)) {
            ++position_;
        } else if (c == '#') {
            while (!at_end() && peek() != '\n') ++position_;
        } else {
            break;
        }
    }
    // Binary and name tokens take their text from here, after the position has moved on.
    const int32_t start = position_;
    char c = peek();
    switch (c) {
        case '(': token.kind = QVY_TOKEN_OPEN; break;
        case ')': token.kind = QVY_TOKEN_CLOSE; break;
        case ',': token.kind = QVY_TOKEN_COMMA; break;
        case ';': token.kind = QVY_TOKEN_SEMICOLON; break;
        case '=': token.kind = QVY_TOKEN_EQUALS; break;
        default: break;
    }
    if (c == '(' || c == ')' || c == ',' || c == ';' || c == '=') {
        token.text.assign(text_ + start, 1);
        ++position_;
        return;
    }
    if (c == '\'') {
        ++position_;
        for (;;) {
            if (at_end()) {
                // A text without its closing quote gives the end token and drops the part read so
                // far. The parser then fails, because it was expecting a value.
                token.kind = QVY_TOKEN_END;
                token.text.assign("", 0);
                return;
            }
            // The run up to the next quote, the end or a NUL.
            int32_t run = position_;
            while (run < length_ && text_[run] != '\'' && text_[run] != 0) ++run;
            token.text.append(text_ + position_, run - position_);
            position_ = run;
            if (at_end()) continue;
            // Two quotes in a row stand for one. In 'it''s' the run it is taken, the pair adds one
            // quote, the run s follows, and the last quote closes because no other comes after it.
            if (position_ + 1 < length_ && text_[position_ + 1] == '\'') {
                token.text += '\'';
                position_ += 2;
                continue;
            }
            ++position_;
            token.kind = QVY_TOKEN_STRING;
            return;
        }
    }
    if (is_digit(c) || c == '.' || c == '+' || c == '-') {
        number(token);
        return;
    }
    if (is_letter(c) || c == '_') {
        // Only a b directly followed by a parenthesis can start a binary value; a name such as
        // Bank goes on to name().
        if ((c == 'B' || c == 'b') && position_ + 1 < length_ && text_[position_ + 1] == '(') {
            position_ += 2;
            int64_t count = 0;
            while (!at_end() && is_digit(peek())) {
                // Digits are still skipped once the count has passed the 32-bit range, but no
                // longer added, so the 64-bit count cannot overflow however many there are.
                if (count <= INT32_MAX) count = count * 10 + (peek() - '0');
                ++position_;
            }
            if (at_end()) {
                token.kind = QVY_TOKEN_END;
                return;
            }
            if (peek() == ')') {
                ++position_;
                token.kind = QVY_TOKEN_BINARY;
                token.text.assign(text_ + start, position_ - start);
                // A count such as 2147483648 becomes -1, which take_bytes refuses. The token's
                // text is there for the error message.
                token.count = count > INT32_MAX ? -1 : static_cast<int32_t>(count);
                return;
            }
        }
        name(token, start);
        return;
    }
    token.kind = QVY_TOKEN_ERROR;
    token.text.assign(text_ + start, 1);
    ++position_;
}

void qvy_lexer_class::name(qvy_token& token, int32_t start) {
    while (!at_end() && is_name_char(peek())) ++position_;
    // A name that touches the end of the text gives the end token, as a complete attribute needs
    // more after its name.
    if (at_end()) {
        token.kind = QVY_TOKEN_END;
        return;
    }
    token.kind = QVY_TOKEN_NAME;
    token.text.assign(text_ + start, position_ - start);
}

// Only finds where the number ends and whether it is an integer or a real; parse_value does the
// conversion. A number that touches the end gives the end token, since a semicolon has to follow a
// value.
void qvy_lexer_class::number(qvy_token& token) {
    const int32_t start = position_;
    auto finish = [&](qvy_token_kind kind) {
        token.kind = kind;
        if (kind != QVY_TOKEN_END) token.text.assign(text_ + start, position_ - start);
    };
    auto digits = [&] {
        while (!at_end() && is_digit(peek())) ++position_;
    };
    if (peek() == '+' || peek() == '-') {
        ++position_;
        if (at_end()) return finish(QVY_TOKEN_END);
        // A sign needs a digit or a point right behind it, so a lone minus is an error.
        if (!is_digit(peek()) && peek() != '.') return finish(QVY_TOKEN_ERROR);
    }
    digits();
    if (at_end()) return finish(QVY_TOKEN_END);
    bool real = false;
    // A point or an exponent makes a real even of a whole number: 12 is an integer, 12. and 1e3
    // are reals.
    if (peek() == '.') {
        real = true;
        ++position_;
        digits();
        if (at_end()) return finish(QVY_TOKEN_END);
    }
    if (peek() == 'e' || peek() == 'E') {
        real = true;
        ++position_;
        if (at_end()) return finish(QVY_TOKEN_END);
        if (peek() == '+' || peek() == '-') {
            ++position_;
            if (at_end()) return finish(QVY_TOKEN_END);
        }
        // An exponent needs at least one digit, so 1e; is an error.
        if (!is_digit(peek())) return finish(QVY_TOKEN_ERROR);
        digits();
        if (at_end()) return finish(QVY_TOKEN_END);
    }
    finish(real ? QVY_TOKEN_REAL : QVY_TOKEN_INTEGER);
}

int qvy_lexer_class::take_bytes(int32_t count, const char** bytes) {
    // Compares with what is left instead of adding to the position, as that sum could overflow for
    // a large count.
    if (count < 0 || count > length_ - position_) return -1;
    *bytes = text_ + position_;
    // Moving past the bytes keeps them from being read as tokens. The pointer handed out leads
    // into the text itself and lasts only as long as the text.
    position_ += count;
    return 0;
}

// ---------------------------------------------------------------- grammar

int qvy_ascii_parser_class::match(qvy_token_kind kind) {
    static const char name[] = "qvy_ascii_parser_class::match";
    // Moves on only when the kind fits. After a mismatch the token stays current, and the callers
    // log what they expected in its place.
    if (current_.kind != kind) {
        norva_log_error() << name << ": unexpected token \"" << current_.text << "\"" << norva_log_eol;
        return QVY_PARSE_ERROR;
    }
    advance();
    return QVY_OK;
}

int qvy_ascii_parser_class::parse(qvy_object_class& object) {
    static const char name[] = "qvy_ascii_parser_class::parse";
    qvy_object_struct* set = object.attribute_set();
    // Loads the first token, since the grammar methods expect one to be current.
    advance();
    while (current_.kind == QVY_TOKEN_NAME) {
        int rc = parse_attribute(set, 0);
        if (rc != QVY_OK) return rc;
    }
    // The loop stops at the first token that is not a name. A stray parenthesis, for example, is
    // refused here, while an empty text succeeds.
    if (current_.kind != QVY_TOKEN_END) {
        norva_log_error() << name << ": tokens remaining at end of input" << norva_log_eol;
        return QVY_PARSE_ERROR;
    }
    return QVY_OK;
}

int qvy_ascii_parser_class::parse_attribute(qvy_object_struct* set, int32_t depth) {
    static const char name[] = "qvy_ascii_parser_class::parse_attribute";
    // The same limit as in print, reached at depth 16. It also bounds the recursion through
    // parse_value, parse_sequence and parse_item, and so the stack that a deeply nested text can
    // use.
    if (depth >= QVY_MAX_DEPTH) {
        norva_log_error() << name << ": parse error, nesting of " << QVY_MAX_DEPTH << " levels or more" << norva_log_eol;
        return QVY_PARSE_ERROR;
    }
    // The token's text is taken over, not copied.
    norva_string_class attribute_name(std::move(current_.text));
    // Has to come after the name was moved out, because it overwrites the current token.
    advance();
    if (match(QVY_TOKEN_EQUALS) != QVY_OK) {
        norva_log_error() << name << ": parse error, expecting '='" << norva_log_eol;
        return QVY_PARSE_ERROR;
    }
    int rc = parse_value(set, attribute_name, depth);
    if (rc != QVY_OK) return rc;
    // The value is already in the set at this point, so a missing semicolon fails the parse but
    // leaves the attribute there.
    if (match(QVY_TOKEN_SEMICOLON) != QVY_OK) {
        norva_log_error() << name << ": parse error, expecting ';'" << norva_log_eol;
        return QVY_PARSE_ERROR;
    }
    return QVY_OK;
}

int qvy_ascii_parser_class::parse_value(qvy_object_struct* set, norva_string_class& attribute_name,
                                        int32_t depth) {
    static const char name[] = "qvy_ascii_parser_class::parse_value";
    // Handled apart because parse_sequence returns with the token after its last parenthesis
    // already current; the advance at the end of this method would skip one too many. The name has
    // not been moved yet and is still whole.
    if (current_.kind == QVY_TOKEN_OPEN) return parse_sequence(set, attribute_name, depth);
    norva_ref_ptr<qvy_attribute_struct> a(new qvy_attribute_struct);
    a->name = std::move(attribute_name);
    switch (current_.kind) {
        case QVY_TOKEN_STRING:
            a->kind = QVY_KIND_STRING;
            a->string_value = std::move(current_.text);
            break;
        case QVY_TOKEN_INTEGER: {
            const char* p = current_.text.text();
            const char* end = p + current_.text.length();
            // The lexer accepts a leading plus, but from_chars does not.
            if (*p == '+') ++p;
            auto r = std::from_chars(p, end, a->integer_value);
            // The lexer has checked the form, so what fails here is the range: -2147483648 is
            // accepted, 2147483648 is not.
            if (r.ec != std::errc() || r.ptr != end) {
                norva_log_error() << name << ": parse error, integer " << current_.text << " does not fit 32 bits"
                                  << norva_log_eol;
                return QVY_PARSE_ERROR;
            }
            a->kind = QVY_KIND_INTEGER;
            break;
        }
        case QVY_TOKEN_REAL: {
            char* stop = nullptr;
            double v = strtod_l(current_.text.text(), &stop, c_locale());
            // "." and "-." carry no digits: zero.
            if (stop == current_.text.text()) v = 0.0;
            // A value too large for a double, such as 1e999, comes back as infinity and is
            // refused.
            if (std::isinf(v)) {
                norva_log_error() << name << ": parse error, real " << current_.text << " is out of range"
                                  << norva_log_eol;
                return QVY_PARSE_ERROR;
            }
            a->kind = QVY_KIND_REAL;
            a->real_value = v;
            break;
        }
        case QVY_TOKEN_BINARY: {
            const char* bytes = nullptr;
            // Must happen before the next advance, while the lexer stands right behind the closing
            // parenthesis. For B(3)a;b; this takes a;b and the next token is the last semicolon.
            if (lexer_.take_bytes(current_.count, &bytes) != 0) {
                norva_log_error() << name << ": parse error, binary count of " << current_.text
                                  << " is beyond the end of the text" << norva_log_eol;
                return QVY_PARSE_ERROR;
            }
            norva_ref_ptr<qvy_binary_struct> value(new qvy_binary_struct);
            // The bytes are copied, so the value does not depend on the parsed text afterwards.
            int rc = value->set_data(bytes, current_.count);
            if (rc != QVY_OK) return rc;
            a->kind = QVY_KIND_BINARY;
            a->binary_value = value;
            break;
        }
        default:
            norva_log_error() << name << ": parse error" << ", expecting string, integer, real or '('" << norva_log_eol;
            return QVY_PARSE_ERROR;
    }
    // When a name appears twice in one set, the later value wins.
    set->set_attribute(a.get());
    advance();
    return QVY_OK;
}

int qvy_ascii_parser_class::parse_sequence(qvy_object_struct* set, const norva_string_class& attribute_name,
                                           int32_t depth) {
    norva_ref_ptr<qvy_sequence_struct> sequence(new qvy_sequence_struct);
    for (;;) {
        // A fresh set per item lets different items use the same names. There is at least one
        // round, so a parsed sequence is never empty.
        norva_ref_ptr<qvy_object_struct> item(new qvy_object_struct);
        int rc = parse_item(item.get(), depth);
        if (rc != QVY_OK) return rc;
        sequence->items.push_back(item);
        if (current_.kind != QVY_TOKEN_COMMA) break;
        advance();
    }
    // Built only after all the items were read, so an error in one of them leaves nothing of this
    // sequence in the set.
    norva_ref_ptr<qvy_attribute_struct> a(new qvy_attribute_struct);
    a->name = attribute_name;
    a->kind = QVY_KIND_SEQUENCE;
    a->sequence_value = sequence;
    set->set_attribute(a.get());
    return QVY_OK;
}

int qvy_ascii_parser_class::parse_item(qvy_object_struct* item, int32_t depth) {
    static const char name[] = "qvy_ascii_parser_class::parse_item";
    if (match(QVY_TOKEN_OPEN) != QVY_OK) {
        norva_log_error() << name << ": parse error, expecting '('" << norva_log_eol;
        return QVY_PARSE_ERROR;
    }
    // An item may be empty, as in (). Its attributes are one level deeper than the sequence that
    // holds it.
    while (current_.kind == QVY_TOKEN_NAME) {
        int rc = parse_attribute(item, depth + 1);
        if (rc != QVY_OK) return rc;
    }
    if (match(QVY_TOKEN_CLOSE) != QVY_OK) {
        norva_log_error() << name << ": parse error, expecting ')'" << norva_log_eol;
        return QVY_PARSE_ERROR;
    }
    return QVY_OK;
}
