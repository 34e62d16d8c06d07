-- Vocabulary of the toolkit's query language: each row makes one column of
-- the tables patient, study, series and image, with the DICOM attribute it
-- stands for (dicom_tag is group * 65536 + element, in decimal).
create table dtk_dictionary (
    database_table varchar(32) not null,
    database_column varchar(64) not null,
    dicom_vr varchar(2) not null,
    dicom_length integer not null,
    dicom_tag integer not null,
    primary key (database_column)
);

insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('patient', 'patient_id', 'LO', 64, 1048608); -- (0010,0020)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('patient', 'patient_name', 'PN', 64, 1048592); -- (0010,0010)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('patient', 'patient_birth_date', 'DA', 8, 1048624); -- (0010,0030)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('patient', 'patient_sex', 'CS', 16, 1048640); -- (0010,0040)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('patient', 'other_patient_ids', 'LO', 64, 1052672); -- (0010,1000)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'study_uid', 'UI', 64, 2097165); -- (0020,000D)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'study_date', 'DA', 8, 524320); -- (0008,0020)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'study_time', 'TM', 16, 524336); -- (0008,0030)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'accession_number', 'SH', 16, 524368); -- (0008,0050)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'study_id', 'SH', 16, 2097168); -- (0020,0010)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'study_description', 'LO', 64, 528432); -- (0008,1030)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'referring_physician', 'PN', 64, 524432); -- (0008,0090)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'modalities_in_study', 'CS', 64, 524385); -- (0008,0061)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'number_of_study_related_series', 'IS', 12, 2101766); -- (0020,1206)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('study', 'number_of_study_related_instances', 'IS', 12, 2101768); -- (0020,1208)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('series', 'series_uid', 'UI', 64, 2097166); -- (0020,000E)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('series', 'modality', 'CS', 16, 524384); -- (0008,0060)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('series', 'series_number', 'IS', 12, 2097169); -- (0020,0011)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('series', 'series_description', 'LO', 64, 528446); -- (0008,103E)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('series', 'series_date', 'DA', 8, 524321); -- (0008,0021)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('series', 'series_time', 'TM', 16, 524337); -- (0008,0031)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('series', 'body_part_examined', 'CS', 16, 1572885); -- (0018,0015)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('series', 'number_of_series_related_instances', 'IS', 12, 2101769); -- (0020,1209)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('image', 'sop_uid', 'UI', 64, 524312); -- (0008,0018)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('image', 'sop_class_uid', 'UI', 64, 524310); -- (0008,0016)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('image', 'instance_number', 'IS', 12, 2097171); -- (0020,0013)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('image', 'content_date', 'DA', 8, 524323); -- (0008,0023)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('image', 'content_time', 'TM', 16, 524339); -- (0008,0033)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('image', 'image_type', 'CS', 16, 524296); -- (0008,0008)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('image', 'slice_location', 'DS', 16, 2101313); -- (0020,1041)
insert into dtk_dictionary (database_table, database_column, dicom_vr, dicom_length, dicom_tag) values ('image', 'number_of_frames', 'IS', 12, 2621448); -- (0028,0008)
