// The station's built-in catalogue of feature buttons: one row for each
// button of the mode table, of the controller's display states and of the
// buttons the station places itself. Faces are graphics-library ids,
// tooltips language texts.
#pragma once
#include "tools/toolbars/button_details.h"

// The rows, ended by a row whose button id is 0.
const button_catalogue_row* feature_button_catalogue();

// A description of each row into the list (rows whose id the list already
// holds are passed over, so a tool's own description wins), then the list
// sorted by the descriptions' order: the number of rows added.
int32_t fill_button_details_from_catalogue(const button_catalogue_row* rows, button_details_list& list);
