// The record checks the DICOMDIR constructors of the tree's levels share.
#pragma once
#include "dicom/toolkit/dtk_dicomdir.h"

// Whether a record is of the type wanted; otherwise an error line under name
// (the code of an unreadable type, or the type with the refusal text).
bool study_record_has_type(const char* name, dtk_directory_record_class& record, const char* wanted,
                           const char* refusal);
// The next child record of the type wanted: each child's type goes to the
// debug stream, and children of other types are logged with the refusal text
// and passed over. false after the last child.
bool study_next_child_record(const char* name, dtk_directory_record_class& parent, dtk_directory_record_class& child,
                             const char* wanted, const char* refusal);
