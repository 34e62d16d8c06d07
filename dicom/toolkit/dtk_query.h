// The query evaluator: a parsed statement (dtk_query_parser.h) run as C-FIND
// requests on a toolkit requester's association, its rows kept, filtered by
// the row hook and sorted by the order list.
#pragma once
#include "dicom/toolkit/dtk_query_parser.h"

class dicom_base_data_class;

// Negative, 0 or positive as row a sorts before, with or after row b by the
// column's value (by its VR).
int compare(dtk_column_class* column, dicom_base_data_class* a, dicom_base_data_class* b);
