// The MR scout choice over a study's image attribute objects: the plane
// facts of one image and the best scouts for a series from the other
// stacks.
#pragma once
#include <vector>

#include "archive/qdz_object.h"
#include "base/norva_string.h"
#include "base/norva_vector.h"

typedef std::vector<norva_ref_ptr<qdz_object_class>> study_attribute_object_list;

// The series UID, plane orientation (0 axial, 1 sagittal, 2 coronal),
// position, echo number and echo time of an image's attribute object; 0, or
// -1 when its plane cannot be built.
int get_object_info(qdz_object_class& image, norva_string_class& series_uid, int& orientation,
                    triplet_class& position, int& echo_number, double& echo_time);

// For the series series_uid: the image nearest the middle of each other
// stack whose orientation differs from the series', best rank first (first
// echo at a short echo time ranks highest). 0 with the primary scout, -1
// when none was found or no image carries the UID.
int get_mr_scout_for_series(const char* series_uid, const study_attribute_object_list& images,
                            study_attribute_object_list& out, norva_ref_ptr<qdz_object_class>& primary);
