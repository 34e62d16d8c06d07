// Hanging-protocol objects: each decides the order of the children of one
// view. The defaults keep the model's order by the view position the views
// give each node; the screen layout engine derives its ordering protocols
// from these classes. Views compare protocols by name to decide whether the
// one in place must be replaced.
#pragma once
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"

class view_controller_class;
typedef norva_ref_ptr<view_controller_class> view_controller_ref;
typedef std::vector<view_controller_ref> view_vector;

class hanging_protocol_base_class : public norva_refable_class {
public:
    hanging_protocol_base_class() = default;
    virtual ~hanging_protocol_base_class() = default;

    // The root takes any other protocol for its own.
    virtual bool is_same_as(const hanging_protocol_base_class& other) const;
    // The screen layout engine's name for it.
    bool is_same_protocol(const hanging_protocol_base_class& other) const { return is_same_as(other); }
    // Puts the views into the protocol's order, in place; the root leaves it.
    virtual void apply(view_vector& views) const;
    // True when a goes before b.
    virtual bool is_before(const view_controller_ref& a, const view_controller_ref& b) const;

    const norva_string_class& get_name() const { return name; }

protected:
    explicit hanging_protocol_base_class(const char* class_name) : name(class_name) {}
    norva_string_class name;
};
typedef norva_ref_ptr<hanging_protocol_base_class> hanging_protocol_ref;
// The root under the name the screen layout engine gives it.
typedef hanging_protocol_base_class hanging_protocol_class;

// The root of the ordering protocols: the same as another by name, sorting
// with its own is_before.
class ordering_hanging_protocol_class : public hanging_protocol_base_class {
public:
    bool is_same_as(const hanging_protocol_base_class& other) const override;
    void apply(view_vector& views) const override;
    bool is_before(const view_controller_ref& a, const view_controller_ref& b) const override;

protected:
    explicit ordering_hanging_protocol_class(const char* class_name) : hanging_protocol_base_class(class_name) {}
};

class study_hanging_protocol_base_class : public ordering_hanging_protocol_class {
public:
    study_hanging_protocol_base_class() : ordering_hanging_protocol_class("study_hanging_protocol_base_class") {}

protected:
    explicit study_hanging_protocol_base_class(const char* class_name) : ordering_hanging_protocol_class(class_name) {}
};

class series_hanging_protocol_base_class : public ordering_hanging_protocol_class {
public:
    series_hanging_protocol_base_class() : ordering_hanging_protocol_class("series_hanging_protocol_base_class") {}

protected:
    explicit series_hanging_protocol_base_class(const char* class_name) : ordering_hanging_protocol_class(class_name) {}
};

// Views without a model (or null slots) go last.
class image_hanging_protocol_base_class : public ordering_hanging_protocol_class {
public:
    image_hanging_protocol_base_class() : ordering_hanging_protocol_class("image_hanging_protocol_base_class") {}
    bool is_before(const view_controller_ref& a, const view_controller_ref& b) const override;

protected:
    explicit image_hanging_protocol_base_class(const char* class_name) : ordering_hanging_protocol_class(class_name) {}
};

// Descending view positions; views without a model still go last.
class inverse_image_hanging_protocol_base_class : public image_hanging_protocol_base_class {
public:
    inverse_image_hanging_protocol_base_class()
        : image_hanging_protocol_base_class("inverse_image_hanging_protocol_base_class") {}
    bool is_before(const view_controller_ref& a, const view_controller_ref& b) const override;
};

// A protocol known only by its name that keeps the model's order: what the
// controller makes when no factory was registered for a named protocol.
class named_hanging_protocol_class : public ordering_hanging_protocol_class {
public:
    explicit named_hanging_protocol_class(const char* class_name) : ordering_hanging_protocol_class(class_name) {}
};

// The sort range of a vector of pointers.
template <class T>
typename std::vector<T>::iterator ptr_vector_begin(std::vector<T>& v) {
    return v.begin();
}
template <class T>
typename std::vector<T>::iterator ptr_vector_end(std::vector<T>& v) {
    return v.end();
}

// The names the views test to tell a default or description protocol from
// one handed to them (a bookmark's, a tool's).
extern const char series_description_protocol_name[];
extern const char image_description_protocol_name[];
extern const char strict_image_description_protocol_name[];
