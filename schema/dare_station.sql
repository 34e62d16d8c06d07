-- The stations that send studies to the archive, the queues their studies
-- are archived on, and their attribute mappings. A station named for the
-- first time is created as a copy of the row named "DEFAULT" (with its
-- queues and mappings); new refs come from the counter "dare_station",
-- which starts at 1000. Flag columns hold "T" or "F".
create table dare_station (
    station_ref integer not null,
    station_name varchar(64),
    alias varchar(64),
    department_ref integer,
    his_ae_title varchar(16),
    verify_flag varchar(8),
    notify_started varchar(8),
    notify_completed varchar(8),
    notify_verified varchar(8),
    notify_read varchar(8),
    archive_flag varchar(8),
    archive_multiframe varchar(8),
    routing_name varchar(64),
    allow_null_accession_number varchar(8),
    ignore_accession_number varchar(8),
    verify_patient_id varchar(8),
    verify_patient_name varchar(8),
    verify_modality varchar(8),
    ocr_flag varchar(8),
    demog_layout_name varchar(64),
    acquisition_mode varchar(32),
    ocr_layouts varchar(255),
    ocr_patient_name_filter varchar(32),
    ocr_patient_id_filter varchar(32),
    ocr_accession_number_filter varchar(32),
    ocr_study_description_filter varchar(32),
    primary key (station_ref)
);

insert into dare_station (station_ref, station_name, alias, department_ref, his_ae_title, verify_flag, notify_started,
    notify_completed, notify_verified, notify_read, archive_flag, archive_multiframe, routing_name,
    allow_null_accession_number, ignore_accession_number, verify_patient_id, verify_patient_name, verify_modality,
    ocr_flag, demog_layout_name, acquisition_mode, ocr_layouts, ocr_patient_name_filter, ocr_patient_id_filter,
    ocr_accession_number_filter, ocr_study_description_filter)
    values (1, 'DEFAULT', 'DEFAULT', 1, 'BROKER', 'F', 'F', 'F', 'F', 'F', 'T', 'T', 'NONE', 'T', 'F', 'T', 'F', 'F',
    'F', 'GENERIC_LAYOUT', 'SESSION', '', 'NAME', 'ALPHANUMERIC', 'ALPHANUMERIC', 'TEXT');

-- One station may be archived on several queues; a repeated pair is read
-- once.
create table dare_archive_destination (
    station_ref integer not null,
    queue_ref integer not null
);

create table dare_mapping (
    station_ref integer not null,
    attribute_class varchar(64) not null,
    attribute_name varchar(64) not null,
    attribute_expression varchar(255),
    primary key (station_ref, attribute_class, attribute_name)
);
