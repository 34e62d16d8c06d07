-- The attributes a user may choose as text fields of a printed page, by
-- class and name as the data dictionary names them; their titles are the
-- dictionary's message numbers in the language table.
create table norva_select_available_columns (
    attribute_class varchar(32) not null,
    attribute_name varchar(32) not null,
    primary key (attribute_class, attribute_name)
);

insert into norva_select_available_columns values ('patient', 'patient_name');
insert into norva_select_available_columns values ('patient', 'patient_id');
insert into norva_select_available_columns values ('patient', 'patient_birth_date');
insert into norva_select_available_columns values ('study', 'study_date');
insert into norva_select_available_columns values ('study', 'study_description');
insert into norva_select_available_columns values ('study', 'accession_number');

insert into language values ('English', 9401, 'Patient name');
insert into language values ('English', 9402, 'Patient ID');
insert into language values ('English', 9403, 'Birth date');
insert into language values ('English', 9404, 'Study date');
insert into language values ('English', 9405, 'Study description');
insert into language values ('English', 9406, 'Accession number');
