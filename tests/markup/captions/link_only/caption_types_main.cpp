// A program that links the captions library and nothing that names a shape:
// the shapes must still be found by their type names.
#include <cstdio>
#include <cstring>

#include "markup/captions/caption_item.h"

int main() {
    norva_ref_ptr<base_caption_item_class> text(create_caption_by_type_name("text"));
    if (!text) {
        std::fprintf(stderr, "caption_types: \"text\" gave no caption\n");
        return 1;
    }
    if (text->get_caption_type() != CAPTION_TYPE_TEXT || std::strcmp(text->get_xml_type_name(), "text") != 0) {
        std::fprintf(stderr, "caption_types: \"text\" gave a caption of type %d named %s\n", text->get_caption_type(),
                     text->get_xml_type_name());
        return 1;
    }
    if (create_caption_by_type_name("no_such_shape")) {
        std::fprintf(stderr, "caption_types: an unknown name gave a caption\n");
        return 1;
    }
    std::printf("caption_types: the text shape is found by name\n");
    return 0;
}
