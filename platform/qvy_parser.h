// Reading the text form of a message: tokens, then a grammar with one
// token of look-ahead. Every attribute is set as soon as its value is read,
// so after an error the object keeps what came before it.
#pragma once
#include <cstdint>

#include "base/norva_string.h"

class qvy_object_class;
struct qvy_object_struct;

enum qvy_token_kind : int32_t {
    QVY_TOKEN_END,
    QVY_TOKEN_ERROR,
    QVY_TOKEN_OPEN,
    QVY_TOKEN_CLOSE,
    QVY_TOKEN_COMMA,
    QVY_TOKEN_SEMICOLON,
    QVY_TOKEN_EQUALS,
    QVY_TOKEN_STRING,
    QVY_TOKEN_INTEGER,
    QVY_TOKEN_REAL,
    QVY_TOKEN_NAME,
    // "B(n)": n raw bytes follow right after the ")".
    QVY_TOKEN_BINARY,
};

struct qvy_token {
    qvy_token_kind kind = QVY_TOKEN_END;
    // The characters of the token (a string's value without its quotes).
    norva_string_class text;
    // A binary header's count (-1 when it does not fit 32 bits).
    int32_t count = 0;
};

// Tokens of a text that ends at its length or its first NUL; a token that
// runs into the end is the end token. A "#" outside a string starts a
// comment that runs to the end of the line.
class qvy_lexer_class {
public:
    qvy_lexer_class(const char* text, int32_t length) : text_(text), length_(length) {}

    void next(qvy_token& token);
    // The raw bytes after a binary header: 0 with the bytes taken, or -1
    // when the text holds fewer than count.
    int take_bytes(int32_t count, const char** bytes);

private:
    bool at_end() const { return position_ >= length_ || text_[position_] == 0; }
    char peek() const { return at_end() ? 0 : text_[position_]; }
    void number(qvy_token& token);
    void name(qvy_token& token, int32_t start);

    const char* text_;
    int32_t length_;
    int32_t position_ = 0;
};

class qvy_ascii_parser_class {
public:
    qvy_ascii_parser_class(const char* text, int32_t length) : lexer_(text, length) {}

    // object: attribute* then the end of the text. 0 or 11013.
    int parse(qvy_object_class& object);

private:
    int parse_attribute(qvy_object_struct* set, int32_t depth);
    int parse_value(qvy_object_struct* set, norva_string_class& name, int32_t depth);
    int parse_sequence(qvy_object_struct* set, const norva_string_class& name, int32_t depth);
    int parse_item(qvy_object_struct* item, int32_t depth);
    int match(qvy_token_kind kind);
    void advance() { lexer_.next(current_); }

    qvy_lexer_class lexer_;
    qvy_token current_;
};
