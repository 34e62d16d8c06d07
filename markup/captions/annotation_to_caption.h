// The annotations of a presentation state as caption lists: per Graphic
// Annotation item one list of items in image pixels and one in display
// units (fractions of the displayed area), so that list i of each belongs to
// item i and to its applicability record. Text objects become anchor-point
// texts; polylines, points, circles, ellipses and interpolated curves become
// polyline, ellipse and spline captions. Nothing here fails the load: an
// object that lacks what it needs is skipped with a line.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "markup/captions/gspss.h"

class dicom_base_data_class;

class annotation_to_caption : public norva_refable_class {
public:
    annotation_to_caption() = default;
    virtual ~annotation_to_caption() = default;
    annotation_to_caption(const annotation_to_caption&) = delete;
    annotation_to_caption& operator=(const annotation_to_caption&) = delete;

    // Both lists null without a Graphic Annotation Sequence; always 0.
    int start(dicom_base_data_class& data_set, norva_ref_ptr<gspss_caption_lists>& pixel_lists,
              norva_ref_ptr<gspss_caption_lists>& display_lists);
    // "PIXEL" or "DISPLAY": the current item's list of those units; -1 for
    // any other units.
    int select_caption(const norva_string_class& units, norva_ref_ptr<caption_class>& out);
    int add_anchor_pt_annotation(dicom_base_data_class& text_object);
    int add_graphic_objects(dicom_base_data_class& graphic_object);

    norva_ref_ptr<caption_class> pixel_captions;
    norva_ref_ptr<caption_class> display_captions;
};
