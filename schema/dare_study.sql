-- Patients, studies and the AEs that hold a study (study locations).
create table patient (
    current_patient_location varchar(64),
    date_time_created integer,
    date_time_modified integer,
    other_patient_ids varchar(64),
    patient_birth_date varchar(8),
    patient_id varchar(64),
    patient_name varchar(64),
    patient_ref integer not null,
    patient_sex varchar(16),
    patient_uid varchar(64),
    primary key (patient_ref)
);
create table dare_study (
    accession_number varchar(16),
    additional_patient_history varchar(2000),
    admitting_diagnosis_description varchar(64),
    archive_flag varchar(1),
    archive_multiframe varchar(1),
    body_part varchar(64),
    body_part_examined varchar(16),
    branch_of_service varchar(64),
    confidentiality_code varchar(64),
    date_time_closed integer,
    date_time_created integer,
    date_time_modified integer,
    date_time_protected_expires integer,
    date_time_verified integer,
    department_ref integer,
    department_visit_number varchar(64),
    group_ref integer,
    has_keyword varchar(1),
    institution_name varchar(64),
    institution_ref integer,
    institutional_department_name varchar(64),
    is_cached varchar(1),
    is_summary_study varchar(1),
    military_rank varchar(64),
    modality varchar(64),
    name_of_physicians_reading_study varchar(255),
    num_conflicts integer,
    num_images integer,
    num_objects integer,
    num_tagged_objects integer,
    operator_name varchar(255),
    patient_age varchar(4),
    patient_ref integer,
    performing_physician_name varchar(255),
    private_study_field1 varchar(64),
    private_study_field2 varchar(64),
    reason_for_study varchar(2000),
    referring_physician_name varchar(64),
    requested_procedure_code varchar(64),
    requested_procedure_id varchar(16),
    requesting_physician varchar(64),
    requesting_service varchar(64),
    source_called_title varchar(16),
    source_calling_title varchar(16),
    specialty varchar(64),
    specific_character_set varchar(64),
    station_name varchar(16),
    station_ref integer,
    status varchar(16),
    study_comments varchar(2000),
    study_date varchar(8),
    study_description varchar(64),
    study_id varchar(16),
    study_priority_id varchar(16),
    study_ref integer not null,
    study_status_id varchar(16),
    study_time varchar(16),
    study_uid varchar(64),
    summary_series_ref integer,
    primary key (study_ref)
);
create table dare_study_location (
    ae_ref integer not null,
    date_time_created integer,
    date_time_modified integer,
    num_cache_objects integer,
    num_cdr_objects integer,
    num_dvd_objects integer,
    num_external_objects integer,
    num_hsm_objects integer,
    num_local_cache_objects integer,
    num_local_cdr_objects integer,
    num_local_dvd_objects integer,
    num_local_hsm_objects integer,
    num_local_mod_objects integer,
    num_local_offline_objects integer,
    num_local_pacs_objects integer,
    num_local_tape_objects integer,
    num_local_web_objects integer,
    num_mod_objects integer,
    num_objects integer,
    num_offline_objects integer,
    num_pacs_objects integer,
    num_tape_objects integer,
    num_web_objects integer,
    protected varchar(1),
    study_ref integer not null,
    volume_type varchar(16),
    primary key (study_ref, ae_ref, volume_type)
);
-- A study's visible objects per object kind (fssf, qssf, fsmf, qsmf): in
-- all, and on cache, nearline, offline and PACS volumes, with the carriers
-- and the PACS that hold them.
create table dare_sl_detail (
    study_ref integer not null,
    date_time_created integer,
    date_time_modified integer,
    num_fssf_images integer,
    num_qssf_images integer,
    num_fsmf_images integer,
    num_qsmf_images integer,
    num_fssf_cache_images integer,
    num_qssf_cache_images integer,
    num_fsmf_cache_images integer,
    num_qsmf_cache_images integer,
    num_fssf_nearline_images integer,
    num_qssf_nearline_images integer,
    num_fsmf_nearline_images integer,
    num_qsmf_nearline_images integer,
    num_fssf_offline_images integer,
    num_qssf_offline_images integer,
    num_fsmf_offline_images integer,
    num_qsmf_offline_images integer,
    num_fssf_pacs_images integer,
    num_qssf_pacs_images integer,
    num_fsmf_pacs_images integer,
    num_qsmf_pacs_images integer,
    nearline_carrier_id text,
    offline_carrier_id text,
    pacs_carrier_id varchar(16),
    external_carrier_id_1 varchar(255),
    external_carrier_id_2 varchar(255),
    primary key (study_ref)
);

insert into patient (patient_ref, patient_id, patient_name, patient_birth_date, patient_sex, date_time_created, date_time_modified)
    values (1, 'DEMO0001', 'DOE^JOHN', '19600101', 'M', 1700000000, 1700000000);
insert into dare_study (study_ref, patient_ref, study_uid, study_date, study_time, modality, accession_number, study_description, status, num_objects, date_time_created, date_time_modified)
    values (12, 1, '1.2.826.0.1.3680043.9.7410.12', '20240115', '093000', 'CT', 'ACC12', 'DEMO CT', 'READ', 1, 1700000000, 1700000000);
insert into dare_study_location (study_ref, ae_ref, num_objects, volume_type, protected, date_time_created, date_time_modified)
    values (12, 1, 1, 'C', 'F', 1700000000, 1700000000);

-- What else the archive keeps per study: conflicts between its values and
-- those of the patient's other studies (conflict_source "recent_study",
-- conflict_name "patient_name": the earlier study's name), the archive
-- queues it is still to be stored on, its keywords, and the UIDs it was
-- received under.
create table dare_study_conflicts (
    study_ref integer not null,
    conflict_source varchar(32) not null,
    conflict_name varchar(32) not null,
    conflicting_value varchar(255)
);
create table dare_study_destination (
    study_ref integer not null,
    queue_ref integer not null,
    primary key (study_ref, queue_ref)
);
create table dare_study_keyword (
    study_ref integer not null,
    keyword varchar(64) not null
);
create table dare_uid_mapping (
    study_ref integer not null,
    original_uid varchar(64) not null,
    mapped_uid varchar(64)
);
