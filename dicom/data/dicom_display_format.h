// Texts for display from DICOM person names, dates and times.
#pragma once
#include "base/norva_string.h"

// type 1: family,given,middle; type 2: family,given middle. Rewrites name in place.
int convert_dicom_name_to_format(char* name, norva_string_class& out, int type, int upper, int normalise);
int convert_dicom_name_to_format(char* name, norva_string_class& out, int type, int upper);
int convert_dicom_date_to_format(const char* date, norva_string_class& out, const char* pattern);
int convert_dicom_time_to_format(const char* time, norva_string_class& out, const char* pattern);
