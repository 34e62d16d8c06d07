// Every stored shape written as an element of a markup document through
// Xerces, checked by xmllint against the attributes each shape may write,
// parsed back and read into a shape made by its type name: it writes the
// same attributes again.
#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "markup/captions/caption_item.h"
#include "tests/markup/captions/caption_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace caption_test {
namespace {

using namespace xercesc;

// UTF-8 and Xerces' 16-bit text.
std::basic_string<XMLCh> wide(const std::string& s) {
    // The transcoder owns the buffer behind str(), so the result is copied into a string that
    // outlives it. The copy runs to the first null, so text with an embedded null would be cut
    // there.
    TranscodeFromStr t(reinterpret_cast<const XMLByte*>(s.data()), s.size(), "UTF-8");
    return std::basic_string<XMLCh>(t.str());
}

// The reverse of wide(). The length is passed on explicitly and the bytes are copied, because the
// transcoder and its buffer are gone once the function returns.
std::string narrow(const XMLCh* s) {
    TranscodeToStr t(s, "UTF-8");
    return std::string(reinterpret_cast<const char*>(t.str()), t.length());
}

// Ties the Xerces library's lifetime to a scope. Xerces objects must be created after it and
// destroyed before it, so the test declares it ahead of the document, the writer and the parser.
class xerces_session {
public:
    xerces_session() { XMLPlatformUtils::Initialize(); }
    ~xerces_session() { XMLPlatformUtils::Terminate(); }
};

// One row of the table: a type name for the factory and the attributes to feed the new item. The
// pairs are applied from first to last, so their order counts where one value is read through
// another.
struct shape_attributes {
    const char* type;
    std::vector<std::pair<const char*, const char*>> read;
};

// Each shape with values other than its defaults, texts that need escaping.
const std::vector<shape_attributes>& stored_shapes() {
    // Built on the first call and kept, so the returned reference stays valid. The literal after
    // "\xc3\x9c" is split on purpose: joined up, the hex escape would also swallow the "b" and "e"
    // of "ber", which are hex digits.
    static const std::vector<shape_attributes> shapes = {
        {"text", {{"text", "a < b & \"c\" 'd'"}, {"start", "3,7.5"}, {"justify", "middle_left"},
                  {"font_name", "Arial"}, {"font_size", "120"}, {"owner", "dr"}}},
        {"caliper", {{"start", "1.5,2"}, {"end", "100,-3"}, {"suffix", "AP > LAT"}, {"calibration", "0.25,0.5,mm"},
                     {"owner", "me"}, {"font_orientation", "900"}}},
        {"angle", {{"arm1_start", "0,0"}, {"arm1_end", "100,0"}, {"arm2_start", "10,10"}, {"arm2_end", "60,90.25"}}},
        {"arrow", {{"start", "10,20"}, {"end", "29,20"}, {"magnitude", "12.5"}, {"rotation", "45"}}},
        {"line_arrow", {{"start", "10,10"}, {"end", "90,10"}, {"weight", "3"}, {"owner", "x&y"}}},
        {"ortho_caliper", {{"points", "0,100;200,100;50,40;150,70"}, {"calibration", "0.1,0.1,cm"},
                           {"suffix", "s"}, {"prefix", "p"}}},
        {"anchor_point_text", {{"bounding_box", "1|10,20|30,40"}, {"anchor_point", "1|50,60"},
                               {"text", "\xc3\x9c" "ber <b>\nzwei"}, {"justify", "bottom_right"},
                               {"font_orientation", "2700"}}},
        {"freeform", {{"points", "1,2;30.5,2;16,40;1,2"}, {"suffix", "T1"}, {"calibration", "0.5,0.5,mm"},
                      {"avg", "40.25"}, {"std_dev", "3.5"}, {"average_units", "HU*"}, {"owner", "dr"}}},
        {"rectangle", {{"start", "4,5"}, {"end", "40,25.5"}, {"rotation", "30"}, {"calibration", "1,2,cm"},
                       {"avg", "-12"}, {"std_dev", "0.5"}, {"collimation", "false"}, {"average_units", "GY"}}},
        {"ellipse", {{"points", "50,50;60,50;50,55"}, {"suffix", "x"}, {"calibration", "0.2,0.2,inch"},
                     {"avg", "7"}, {"std_dev", "1"}, {"roi", "true"}, {"average_units", "OD"}}},
        {"profile", {{"start", "10,20"}, {"end", "14,20.5"}, {"scale", "0.3"}, {"calibration", "0.1,0.1,mm"}}},
        {"spline", {{"points", "0,0;10,0;10,10;0,10;1"}, {"suffix", "s"}, {"calibration", "0.5,0.5,mm"},
                    {"avg", "3"}, {"std_dev", "2"}, {"average_units", "GY"}, {"volume", "12.5"},
                    {"vol_contrib", "2.5"}, {"thickness", "5"}, {"group_num", "3"}, {"show_measure", "0"}}},
    };
    return shapes;
}

TEST(CaptionShapesXml, EveryTypeWritesReadsBackAndValidates) {
    RQ_REQUIRE_COMMANDS("xmllint");
    // Declared before the parser, so that it is destroyed after it and Xerces is still running
    // when the parser frees its document.
    xerces_session session;
    rq_temp_dir scratch;
    const std::string path = scratch.file("markup.xml");

    // Written: each shape twice, as made by name and with its values.
    std::vector<norva_ref_ptr<base_caption_item_class>> written;
    // The twelve shapes leave 23 items in written: two each, except for the spline, which adds
    // only the one with values. The order of written is the order of the elements in the file, and
    // the reading loop below relies on it.
    for (const shape_attributes& shape : stored_shapes()) {
        norva_ref_ptr<base_caption_item_class> fresh(create_caption_by_type_name(shape.type));
        ASSERT_TRUE(fresh) << shape.type;
        // A spline without control points writes nothing.
        caption_attribute_list none;
        if (std::string(shape.type) == "spline")
            EXPECT_EQ(fresh->write_xml_attributes(none), -1);
        else
            written.push_back(fresh);
        // A refused write must leave the list empty, not half filled.
        EXPECT_TRUE(none.is_empty());
        // A second, separate item, so that setting its values leaves the default one already in
        // written untouched.
        norva_ref_ptr<base_caption_item_class> item(create_caption_by_type_name(shape.type));
        for (const auto& a : shape.read) EXPECT_EQ(read_attribute(*item, a.first, a.second), 0) << a.first;
        EXPECT_STREQ(item->get_xml_type_name(), shape.type);
        written.push_back(item);
    }
    {
        // Asking for the "LS" feature yields an implementation that also supports load and save,
        // which the casts to DOMImplementationLS below depend on.
        DOMImplementation* dom = DOMImplementationRegistry::getDOMImplementation(wide("LS").c_str());
        std::unique_ptr<DOMDocument> doc(dom->createDocument(nullptr, wide("markup").c_str(), nullptr));
        for (norva_ref_ptr<base_caption_item_class>& item : written) {
            DOMElement* element = doc->createElement(wide(item->get_xml_type_name()).c_str());
            caption_attribute_list list;
            ASSERT_EQ(item->write_xml_attributes(list), 0);
            norva_iterator_class it(list);
            while (it.next()) {
                // Only borrowed from the list. setAttribute copies the name and value into the
                // document, so the list can be emptied once the loop is done, but not earlier.
                const norva_name_value_class* a = norva_ref_list_element<norva_name_value_class>(it.node());
                element->setAttribute(wide(a->name.str()).c_str(), wide(a->value.str()).c_str());
            }
            norva_ref_list_clear<norva_name_value_class>(list);
            // Appending in the order of written makes the n-th child element belong to written[n].
            doc->getDocumentElement()->appendChild(element);
        }
        std::unique_ptr<DOMLSSerializer> writer(static_cast<DOMImplementationLS*>(dom)->createLSSerializer());
        std::unique_ptr<DOMLSOutput> output(static_cast<DOMImplementationLS*>(dom)->createLSOutput());
        // The file is flushed and closed when this target is destroyed at the end of the block,
        // which is why the block closes before xmllint and the parser open the path. Declared
        // after output, it is also destroyed first.
        LocalFileFormatTarget target(path.c_str());
        output->setByteStream(&target);
        output->setEncoding(wide("UTF-8").c_str());
        ASSERT_TRUE(writer->write(doc.get(), output.get()));
    }

    const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
    // Stops here if the variable is unset, since building a std::string from a null pointer is
    // undefined.
    ASSERT_TRUE(source);
    std::string lint;
    // The document carries no DOCTYPE, so the DTD is named on the command line. Errors go to
    // stderr, and 2>&1 brings them into lint for the failure message. A failure here does not stop
    // the read-back below.
    EXPECT_EQ(rq_run("xmllint --noout --dtdvalid '" + std::string(source) +
                         "/tests/markup/captions/caption_shapes.dtd' '" + path + "' 2>&1",
                     &lint),
              0)
        << lint;

    XercesDOMParser parser;
    parser.parse(path.c_str());
    ASSERT_EQ(parser.getErrorCount(), 0u);
    // The parser owns the document and its nodes, so it has to stay in scope for the whole loop.
    DOMElement* root = parser.getDocument()->getDocumentElement();
    size_t index = 0;
    for (DOMElement* e = root->getFirstElementChild(); e; e = e->getNextElementSibling(), ++index) {
        // Guards the written[index] accesses below if the file holds more elements than were
        // written; the count after the loop catches fewer.
        ASSERT_LT(index, written.size());
        const std::string type = narrow(e->getTagName());
        norva_ref_ptr<base_caption_item_class> item(create_caption_by_type_name(type.c_str()));
        ASSERT_TRUE(item) << type;
        DOMNamedNodeMap* attributes = e->getAttributes();
        // In the order written: a shape may read one value through another.
        std::vector<std::pair<std::string, std::string>> read;
        // DOM promises no particular order for a named node map, so the pairs are only collected
        // here and applied in the next loop.
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i)
            read.emplace_back(narrow(attributes->item(i)->getNodeName()),
                              narrow(attributes->item(i)->getNodeValue()));
        // Each entry has the form name=value. Only the name, up to the first '=', is taken from
        // it, which fixes the order; the value comes from the parsed file. A name absent from the
        // file is passed over and the item keeps its default.
        for (const std::string& w : attributes_of(*written[index])) {
            const std::string name = w.substr(0, w.find('='));
            for (const auto& r : read)
                if (r.first == name) EXPECT_EQ(read_attribute(*item, r.first.c_str(), r.second.c_str()), 0) << name;
        }
        // Compares the full lists, so a changed value, a missing attribute and a different order
        // all fail.
        EXPECT_EQ(attributes_of(*item), attributes_of(*written[index])) << type << " #" << index;
        EXPECT_EQ(item->get_caption_type(), written[index]->get_caption_type());
    }
    EXPECT_EQ(index, written.size());
}

// Checks the numeric type as well as the lookup, so a name that leads to the wrong class fails
// even though an item was made.
TEST(CaptionShapesXml, RegistryFindsEveryStoredShapeInAnyCase) {
    struct Case {
        const char* name;
        int32_t type;
    };
    const Case cases[] = {{"CALIPER", CAPTION_TYPE_CALIPER},       {"Angle", CAPTION_TYPE_ANGLE},
                          {"arrow", CAPTION_TYPE_ARROW},           {"LINE_ARROW", CAPTION_TYPE_LINE_ARROW},
                          {"ortho_Caliper", CAPTION_TYPE_ORTHO_CALIPER},
                          {"anchor_point_text", CAPTION_TYPE_ANCHOR_POINT_TEXT},
                          {"Freeform", CAPTION_TYPE_FREEFORM},     {"RECTANGLE", CAPTION_TYPE_RECTANGLE},
                          {"ellipse", CAPTION_TYPE_ELLIPSE},       {"Profile", CAPTION_TYPE_PROFILE},
                          {"SPLINE", CAPTION_TYPE_SPLINE}};
    for (const Case& c : cases) {
        norva_ref_ptr<base_caption_item_class> item(create_caption_by_type_name(c.name));
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(item->get_caption_type(), c.type);
    }
    // The implant vector item is never stored.
    EXPECT_FALSE(create_caption_by_type_name("BASE"));
    // A name the factory does not accept gives an empty result, so callers have to test it before
    // use, as the loop above does.
    EXPECT_FALSE(create_caption_by_type_name("ortho_vector"));
}

}  // namespace
}  // namespace caption_test
