-- The object store's data dictionary: one row per attribute kept about
-- patients, studies, locations, series and images, with the table and column
-- that store it and the DICOM element that carries it. Private elements hold
-- only the element's low byte under their creator.
-- A row without class, name or type is skipped by the loader.
create table qdz_data_dictionary (
    attribute_class varchar(32),
    attribute_name varchar(32),
    attribute_type varchar(16),
    attribute_length integer,
    attribute_data_format varchar(32),
    attribute_message_index integer,
    attribute_column_width integer,
    database_table varchar(32),
    database_column varchar(32),
    db_query_constraint varchar(1),
    db_constraint_seperator varchar(1),
    dicom_tag integer,
    dicom_vr varchar(2),
    dicom_creator varchar(32)
);

insert into qdz_data_dictionary values ('ae', 'ae_ref', 'LONG', 1, 'long', -1, 6, 'qeb_ae', 'ae_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('ae', 'ae_title', 'STRING', 16, 'dicom_string', -1, 16, 'qeb_ae', 'ae_title', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('ae', 'parent_ae_ref', 'LONG', 1, 'long', -1, 6, 'qeb_ae', 'parent_ae_ref', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('object', 'image_document', 'STRING', 20000, 'dicom_string', -1, 40, 'dare_object', 'image_document', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('object', 'distance_source_to_patient', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object', 'distance_source_to_patient', 'F', '', 1577233, 'ds', '');
insert into qdz_data_dictionary values ('object', 'exposure', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object', 'exposure', 'F', '', 1577298, 'is', '');
insert into qdz_data_dictionary values ('object', 'has_markup', 'STRING', 1, 'dicom_string', -1, 8, 'dare_object', 'has_markup', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('object', 'has_ortho_template', 'STRING', 1, 'dicom_string', -1, 8, 'dare_object', 'has_ortho_template', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('object', 'image_number', 'STRING', 12, 'dicom_string', -1, 12, 'dare_object', 'image_number', 'F', '', 2097171, 'is', '');
insert into qdz_data_dictionary values ('object', 'is_hidden', 'STRING', 1, 'dicom_string', -1, 8, 'dare_object', 'is_hidden', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('object', 'kvp', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object', 'kvp', 'F', '', 1572960, 'ds', '');
insert into qdz_data_dictionary values ('object', 'norva_has_tabstop', 'STRING', 1, 'dicom_string', -1, 8, 'dare_object', 'norva_has_tabstop', 'F', '', 2686980, 'is', 'NORVA PRESENTATION 1.0');
insert into qdz_data_dictionary values ('object', 'norva_invert', 'STRING', 1, 'dicom_string', -1, 8, 'dare_object', 'norva_invert', 'F', '', 2686979, 'is', 'NORVA PRESENTATION 1.0');
insert into qdz_data_dictionary values ('object', 'norva_object_type', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object', 'norva_object_type', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('object', 'norva_rotation', 'LONG', 1, 'long', -1, 6, 'dare_object', 'norva_rotation', 'F', '', 2686976, 'cs', 'NORVA PRESENTATION 1.0');
insert into qdz_data_dictionary values ('object', 'norva_smooth_rotation', 'LONG', 1, 'long', -1, 6, 'dare_object', 'norva_smooth_rotation', 'F', '', 2686981, 'cs', 'NORVA PRESENTATION 1.0');
insert into qdz_data_dictionary values ('object', 'norva_window_center', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object', 'norva_window_center', 'F', '', 2686978, 'lo', 'NORVA PRESENTATION 1.0');
insert into qdz_data_dictionary values ('object', 'norva_window_width', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object', 'norva_window_width', 'F', '', 2686977, 'lo', 'NORVA PRESENTATION 1.0');
insert into qdz_data_dictionary values ('object', 'number_of_frames', 'STRING', 12, 'dicom_string', -1, 12, 'dare_object', 'number_of_frames', 'F', '', 2621448, 'is', '');
insert into qdz_data_dictionary values ('object', 'object_ref', 'LONG', 1, 'long', -1, 6, 'dare_object', 'object_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('object', 'original_order', 'LONG', 1, 'long', -1, 6, 'dare_object', 'original_order', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('object', 'original_sop_instance_uid', 'STRING', 64, 'dicom_uid', -1, 40, 'dare_object', 'original_sop_instance_uid', 'F', '', 0, 'ui', '');
insert into qdz_data_dictionary values ('object', 'series_ref', 'LONG', 1, 'long', -1, 6, 'dare_object', 'series_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('object', 'sop_class_uid', 'STRING', 64, 'dicom_uid', -1, 40, 'dare_object', 'sop_class_uid', 'T', '', 524310, 'ui', '');
insert into qdz_data_dictionary values ('object', 'sop_instance_uid', 'STRING', 64, 'dicom_uid', -1, 40, 'dare_object', 'sop_instance_uid', 'T', '', 524312, 'ui', '');
insert into qdz_data_dictionary values ('object', 'study_ref', 'LONG', 1, 'long', -1, 6, 'dare_object', 'study_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('object_detail', 'acquisition_date', 'STRING', 8, 'dicom_date', -1, 8, 'dare_object_detail', 'acquisition_date', 'F', '', 524322, 'da', '');
insert into qdz_data_dictionary values ('object_detail', 'acquisition_number', 'STRING', 12, 'dicom_string', -1, 12, 'dare_object_detail', 'acquisition_number', 'F', '', 2097170, 'is', '');
insert into qdz_data_dictionary values ('object_detail', 'acquisition_time', 'STRING', 16, 'dicom_time', -1, 16, 'dare_object_detail', 'acquisition_time', 'F', '', 524338, 'tm', '');
insert into qdz_data_dictionary values ('object_detail', 'bits_allocated', 'LONG', 1, 'long', -1, 6, 'dare_object_detail', 'bits_allocated', 'F', '', 2621696, 'us', '');
insert into qdz_data_dictionary values ('object_detail', 'bits_stored', 'LONG', 1, 'long', -1, 6, 'dare_object_detail', 'bits_stored', 'F', '', 2621697, 'us', '');
insert into qdz_data_dictionary values ('object_detail', 'columns', 'LONG', 1, 'long', -1, 6, 'dare_object_detail', 'columns', 'F', '', 2621457, 'us', '');
insert into qdz_data_dictionary values ('object_detail', 'echo_numbers', 'STRING', 64, 'dicom_string', -1, 40, 'dare_object_detail', 'echo_numbers', 'F', '', 1572998, 'is', '');
insert into qdz_data_dictionary values ('object_detail', 'echo_time', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object_detail', 'echo_time', 'F', '', 1572993, 'ds', '');
insert into qdz_data_dictionary values ('object_detail', 'elscint_interleaved_tag', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object_detail', 'elscint_interleaved_tag', 'F', '', 14745664, 'lo', 'ELSCINT1');
insert into qdz_data_dictionary values ('object_detail', 'frame_of_reference_uid', 'STRING', 64, 'dicom_uid', -1, 40, 'dare_object_detail', 'frame_of_reference_uid', 'F', '', 2097234, 'ui', '');
insert into qdz_data_dictionary values ('object_detail', 'hanging_protocol', 'STRING', 64, 'dicom_string', -1, 40, 'dare_object_detail', 'hanging_protocol', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('object_detail', 'image_orientation_patient', 'STRING', 128, 'dicom_string', -1, 40, 'dare_object_detail', 'image_orientation_patient', 'F', '', 2097207, 'ds', '');
insert into qdz_data_dictionary values ('object_detail', 'image_position_patient', 'STRING', 64, 'dicom_string', -1, 40, 'dare_object_detail', 'image_position_patient', 'F', '', 2097202, 'ds', '');
insert into qdz_data_dictionary values ('object_detail', 'image_type', 'STRING', 64, 'dicom_string', -1, 40, 'dare_object_detail', 'image_type', 'F', '', 524296, 'cs', '');
insert into qdz_data_dictionary values ('object_detail', 'object_ref', 'LONG', 1, 'long', -1, 6, 'dare_object_detail', 'object_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('object_detail', 'photometric_interpretation', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object_detail', 'photometric_interpretation', 'F', '', 2621444, 'cs', '');
insert into qdz_data_dictionary values ('object_detail', 'pixel_spacing', 'STRING', 64, 'dicom_string', -1, 40, 'dare_object_detail', 'pixel_spacing', 'F', '', 2621488, 'ds', '');
insert into qdz_data_dictionary values ('object_detail', 'rows', 'LONG', 1, 'long', -1, 6, 'dare_object_detail', 'rows', 'F', '', 2621456, 'us', '');
insert into qdz_data_dictionary values ('object_detail', 'slice_location', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object_detail', 'slice_location', 'F', '', 2101313, 'ds', '');
insert into qdz_data_dictionary values ('object_detail', 'slice_spacing', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object_detail', 'slice_spacing', 'F', '', 1573000, 'ds', '');
insert into qdz_data_dictionary values ('object_detail', 'slice_thickness', 'STRING', 16, 'dicom_string', -1, 16, 'dare_object_detail', 'slice_thickness', 'F', '', 1572944, 'ds', '');
insert into qdz_data_dictionary values ('patient', 'current_patient_location', 'STRING', 64, 'dicom_string', -1, 40, 'patient', 'current_patient_location', 'F', '', 3670784, 'lo', '');
insert into qdz_data_dictionary values ('patient', 'date_time_created', 'LONG', 1, 'long', -1, 6, 'patient', 'date_time_created', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('patient', 'date_time_modified', 'LONG', 1, 'long', -1, 6, 'patient', 'date_time_modified', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('patient', 'other_patient_ids', 'STRING', 64, 'dicom_string', -1, 40, 'patient', 'other_patient_ids', 'F', '', 1052672, 'lo', '');
insert into qdz_data_dictionary values ('patient', 'patient_birth_date', 'STRING', 8, 'dicom_date', 9403, 8, 'patient', 'patient_birth_date', 'T', '-', 1048624, 'da', '');
insert into qdz_data_dictionary values ('patient', 'patient_id', 'STRING', 64, 'dicom_string', 9402, 40, 'patient', 'patient_id', 'T', '', 1048608, 'lo', '');
insert into qdz_data_dictionary values ('patient', 'patient_name', 'STRING', 64, 'dicom_name', 9401, 40, 'patient', 'patient_name', 'T', '', 1048592, 'pn', '');
insert into qdz_data_dictionary values ('patient', 'patient_ref', 'LONG', 1, 'long', -1, 6, 'patient', 'patient_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('patient', 'patient_sex', 'STRING', 16, 'dicom_string', -1, 16, 'patient', 'patient_sex', 'T', '', 1048640, 'cs', '');
insert into qdz_data_dictionary values ('patient', 'patient_uid', 'STRING', 64, 'dicom_string', -1, 40, 'patient', 'patient_uid', 'F', '', 208896, 'lo', '');
insert into qdz_data_dictionary values ('series', 'date_time_created', 'LONG', 1, 'long', -1, 6, 'dare_series', 'date_time_created', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('series', 'date_time_modified', 'LONG', 1, 'long', -1, 6, 'dare_series', 'date_time_modified', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('series', 'manufacturer', 'STRING', 64, 'dicom_string', -1, 40, 'dare_series', 'manufacturer', 'F', '', 524400, 'lo', '');
insert into qdz_data_dictionary values ('series', 'manufacturer_model_name', 'STRING', 64, 'dicom_string', -1, 40, 'dare_series', 'manufacturer_model_name', 'F', '', 528528, 'lo', '');
insert into qdz_data_dictionary values ('series', 'norva_series_type', 'STRING', 16, 'dicom_string', -1, 16, 'dare_series', 'norva_series_type', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('series', 'modality', 'STRING', 16, 'dicom_string', -1, 16, 'dare_series', 'modality', 'T', '', 524384, 'cs', '');
insert into qdz_data_dictionary values ('series', 'series_date', 'STRING', 8, 'dicom_date', -1, 8, 'dare_series', 'series_date', 'F', '', 524321, 'da', '');
insert into qdz_data_dictionary values ('series', 'series_description', 'STRING', 64, 'dicom_string', -1, 40, 'dare_series', 'series_description', 'F', '', 528446, 'lo', '');
insert into qdz_data_dictionary values ('series', 'series_number', 'STRING', 12, 'dicom_string', -1, 12, 'dare_series', 'series_number', 'F', '', 2097169, 'is', '');
insert into qdz_data_dictionary values ('series', 'series_ref', 'LONG', 1, 'long', -1, 6, 'dare_series', 'series_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('series', 'series_time', 'STRING', 16, 'dicom_time', -1, 16, 'dare_series', 'series_time', 'F', '', 524337, 'tm', '');
insert into qdz_data_dictionary values ('series', 'series_uid', 'STRING', 64, 'dicom_uid', -1, 40, 'dare_series', 'series_uid', 'T', '', 2097166, 'ui', '');
insert into qdz_data_dictionary values ('series', 'station_name', 'STRING', 16, 'dicom_string', -1, 16, 'dare_series', 'station_name', 'F', '', 528400, 'sh', '');
insert into qdz_data_dictionary values ('series', 'study_ref', 'LONG', 1, 'long', -1, 6, 'dare_series', 'study_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'accession_number', 'STRING', 16, 'dicom_string', 9406, 16, 'dare_study', 'accession_number', 'T', '', 524368, 'sh', '');
insert into qdz_data_dictionary values ('study', 'additional_patient_history', 'STRING', 2000, 'dicom_string', -1, 40, 'dare_study', 'additional_patient_history', 'F', '', 1057200, 'lt', '');
insert into qdz_data_dictionary values ('study', 'admitting_diagnosis_description', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'admitting_diagnosis_description', 'F', '', 528512, 'lo', '');
insert into qdz_data_dictionary values ('study', 'archive_flag', 'STRING', 1, 'dicom_string', -1, 8, 'dare_study', 'archive_flag', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'archive_multiframe', 'STRING', 1, 'dicom_string', -1, 8, 'dare_study', 'archive_multiframe', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'body_part', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'body_part', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'body_part_examined', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study', 'body_part_examined', 'F', '', 1572885, 'cs', '');
insert into qdz_data_dictionary values ('study', 'branch_of_service', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'branch_of_service', 'F', '', 1052801, 'lo', '');
insert into qdz_data_dictionary values ('study', 'confidentiality_code', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'confidentiality_code', 'F', '', 4198408, 'lo', '');
insert into qdz_data_dictionary values ('study', 'date_time_closed', 'LONG', 1, 'long', -1, 6, 'dare_study', 'date_time_closed', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'date_time_created', 'LONG', 1, 'long', -1, 6, 'dare_study', 'date_time_created', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'date_time_modified', 'LONG', 1, 'long', -1, 6, 'dare_study', 'date_time_modified', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'date_time_protected_expires', 'LONG', 1, 'long', -1, 6, 'dare_study', 'date_time_protected_expires', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'date_time_verified', 'LONG', 1, 'long', -1, 6, 'dare_study', 'date_time_verified', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'department_ref', 'LONG', 1, 'long', -1, 6, 'dare_study', 'department_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'department_visit_number', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'department_visit_number', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'group_ref', 'LONG', 1, 'long', -1, 6, 'dare_study', 'group_ref', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'has_keyword', 'STRING', 1, 'dicom_string', -1, 8, 'dare_study', 'has_keyword', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'institution_name', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'institution_name', 'F', '', 524416, 'lo', '');
insert into qdz_data_dictionary values ('study', 'institution_ref', 'LONG', 1, 'long', -1, 6, 'dare_study', 'institution_ref', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'institutional_department_name', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'institutional_department_name', 'F', '', 528448, 'lo', '');
insert into qdz_data_dictionary values ('study', 'is_cached', 'STRING', 1, 'dicom_string', -1, 8, 'dare_study', 'is_cached', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'is_summary_study', 'STRING', 1, 'dicom_string', -1, 8, 'dare_study', 'is_summary_study', 'F', '', 3342337, 'sh', 'NORVA OBJECT ATTRIBUTES 1.0');
insert into qdz_data_dictionary values ('study', 'military_rank', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'military_rank', 'F', '', 1052800, 'lo', '');
insert into qdz_data_dictionary values ('study', 'modality', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'modality', 'T', '\', 524385, 'cs', '');
insert into qdz_data_dictionary values ('study', 'name_of_physicians_reading_study', 'STRING', 255, 'dicom_name', -1, 40, 'dare_study', 'name_of_physicians_reading_study', 'F', '', 528480, 'pn', '');
insert into qdz_data_dictionary values ('study', 'num_conflicts', 'LONG', 1, 'long', -1, 6, 'dare_study', 'num_conflicts', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'num_images', 'LONG', 1, 'long', -1, 6, 'dare_study', 'num_images', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'num_objects', 'LONG', 1, 'long', -1, 6, 'dare_study', 'num_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'num_tagged_objects', 'LONG', 1, 'long', -1, 6, 'dare_study', 'num_tagged_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'operator_name', 'STRING', 255, 'dicom_name', -1, 40, 'dare_study', 'operator_name', 'F', '', 528496, 'pn', '');
insert into qdz_data_dictionary values ('study', 'patient_age', 'STRING', 4, 'dicom_string', -1, 8, 'dare_study', 'patient_age', 'F', '', 1052688, 'as', '');
insert into qdz_data_dictionary values ('study', 'patient_ref', 'LONG', 1, 'long', -1, 6, 'dare_study', 'patient_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'performing_physician_name', 'STRING', 255, 'dicom_name', -1, 40, 'dare_study', 'performing_physician_name', 'F', '', 528464, 'pn', '');
insert into qdz_data_dictionary values ('study', 'private_study_field1', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'private_study_field1', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'private_study_field2', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'private_study_field2', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'reason_for_study', 'STRING', 2000, 'dicom_string', -1, 40, 'dare_study', 'reason_for_study', 'F', '', 3280944, 'lo', '');
insert into qdz_data_dictionary values ('study', 'referring_physician_name', 'STRING', 64, 'dicom_name', -1, 40, 'dare_study', 'referring_physician_name', 'T', '', 524432, 'pn', '');
insert into qdz_data_dictionary values ('study', 'requested_procedure_code', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'requested_procedure_code', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'requested_procedure_id', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study', 'requested_procedure_id', 'F', '', 4198401, 'sh', '');
insert into qdz_data_dictionary values ('study', 'requesting_physician', 'STRING', 64, 'dicom_name', -1, 40, 'dare_study', 'requesting_physician', 'F', '', 3280946, 'pn', '');
insert into qdz_data_dictionary values ('study', 'requesting_service', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'requesting_service', 'F', '', 3280947, 'lo', '');
insert into qdz_data_dictionary values ('study', 'source_called_title', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study', 'source_called_title', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'source_calling_title', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study', 'source_calling_title', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'specialty', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'specialty', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'specific_character_set', 'STRING', 64, 'dicom_string', -1, 40, 'dare_study', 'specific_character_set', 'F', '', 524293, 'cs', '');
insert into qdz_data_dictionary values ('study', 'station_name', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study', 'station_name', 'F', '', 528400, 'sh', '');
insert into qdz_data_dictionary values ('study', 'station_ref', 'LONG', 1, 'long', -1, 6, 'dare_study', 'station_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'status', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study', 'status', 'T', ' ', 0, '', '');
insert into qdz_data_dictionary values ('study', 'study_comments', 'STRING', 2000, 'dicom_string', -1, 40, 'dare_study', 'study_comments', 'F', '', 3293184, 'lt', '');
insert into qdz_data_dictionary values ('study', 'study_date', 'STRING', 8, 'dicom_date', 9404, 8, 'dare_study', 'study_date', 'T', '-', 524320, 'da', '');
insert into qdz_data_dictionary values ('study', 'study_description', 'STRING', 64, 'dicom_string', 9405, 40, 'dare_study', 'study_description', 'T', '', 528432, 'lo', '');
insert into qdz_data_dictionary values ('study', 'study_id', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study', 'study_id', 'T', '', 2097168, 'sh', '');
insert into qdz_data_dictionary values ('study', 'study_priority_id', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study', 'study_priority_id', 'F', '', 3276812, 'cs', '');
insert into qdz_data_dictionary values ('study', 'study_ref', 'LONG', 1, 'long', -1, 6, 'dare_study', 'study_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('study', 'study_status_id', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study', 'study_status_id', 'F', '', 3276810, 'cs', '');
insert into qdz_data_dictionary values ('study', 'study_time', 'STRING', 16, 'dicom_time', -1, 16, 'dare_study', 'study_time', 'F', '', 524336, 'tm', '');
insert into qdz_data_dictionary values ('study', 'study_uid', 'STRING', 64, 'dicom_uid', -1, 40, 'dare_study', 'study_uid', 'T', '', 2097165, 'ui', '');
insert into qdz_data_dictionary values ('study', 'summary_series_ref', 'LONG', 1, 'long', -1, 6, 'dare_study', 'summary_series_ref', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'ae_ref', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'ae_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'date_time_created', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'date_time_created', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'date_time_modified', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'date_time_modified', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_cache_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_cache_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_cdr_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_cdr_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_dvd_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_dvd_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_external_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_external_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_hsm_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_hsm_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_local_cache_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_local_cache_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_local_cdr_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_local_cdr_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_local_dvd_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_local_dvd_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_local_hsm_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_local_hsm_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_local_mod_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_local_mod_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_local_offline_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_local_offline_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_local_pacs_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_local_pacs_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_local_tape_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_local_tape_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_local_web_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_local_web_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_mod_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_mod_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_offline_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_offline_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_pacs_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_pacs_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_tape_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_tape_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'num_web_objects', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'num_web_objects', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'protected', 'STRING', 1, 'dicom_string', -1, 8, 'dare_study_location', 'protected', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'study_ref', 'LONG', 1, 'long', -1, 6, 'dare_study_location', 'study_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('study_location', 'volume_type', 'STRING', 16, 'dicom_string', -1, 16, 'dare_study_location', 'volume_type', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_display_workitem', 'ae_ref', 'LONG', 1, 'long', -1, 6, 'norva_display_worklist', 'ae_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_display_workitem', 'patient_name', 'STRING', 64, 'dicom_string', -1, 40, 'norva_display_worklist', 'patient_name', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_display_workitem', 'rank', 'LONG', 1, 'long', -1, 6, 'norva_display_worklist', 'rank', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_display_workitem', 'study_ref', 'LONG', 1, 'long', -1, 6, 'norva_display_worklist', 'study_ref', 'T', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_display_workitem', 'study_uid', 'STRING', 64, 'dicom_string', -1, 40, 'norva_display_worklist', 'study_uid', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_display_workitem', 'workitem_ref', 'LONG', 1, 'long', -1, 6, 'norva_display_worklist', 'workitem_ref', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_source_destination', 'ae_ref', 'LONG', 1, 'long', -1, 6, '', 'ae_ref', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_source_destination', 'ae_title', 'STRING', 16, 'dicom_string', -1, 16, '', 'ae_title', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_source_destination', 'alias', 'STRING', 64, 'dicom_string', -1, 40, '', 'alias', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_source_destination', 'service_ref', 'LONG', 1, 'long', -1, 6, '', 'service_ref', 'F', '', 0, '', '');
insert into qdz_data_dictionary values ('qsl_source_destination', 'user_id', 'STRING', 64, 'dicom_string', -1, 40, '', 'user_id', 'F', '', 0, '', '');
