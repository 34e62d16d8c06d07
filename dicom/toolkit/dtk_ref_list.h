// Lists of counted references as the toolkit keeps them: the list holds one
// reference to each element and releases them all when it goes.
#pragma once
#include "base/norva_list.h"
#include "base/norva_refable.h"

// A list of counted references that releases them when it goes.
template <class T>
class dtk_ref_list_class : public norva_list_class {
public:
    ~dtk_ref_list_class() override { norva_ref_list_clear<T>(*this); }
    void append(T* element) { norva_ref_list_push_back(*this, element); }
    T* at(norva_listable_class* node) const { return norva_ref_list_element<T>(node); }
};

// Walks the elements of a norva_list_class of counted references.
#define DTK_FOR_EACH(T, var, list)                                                                \
    for (norva_listable_class* var##_node = (list).first(); var##_node && var##_node != (list).sentinel(); \
         var##_node = var##_node->next())                                                         \
        if (T* var = norva_ref_list_element<T>(var##_node))
