-- The archive's rows of jobs: the images of a move job (status 1 when
-- created; an empty uid or patient id is one blank), the documents of a
-- print job, and the volumes an erase job goes through. Each goes with its
-- job.
create table dare_move_item (
    job_ref integer not null,
    item_ref integer not null,
    destination varchar(64),
    patient_id varchar(64),
    study_uid varchar(64),
    series_uid varchar(64),
    image_uid varchar(64),
    ordinal integer,
    status integer,
    primary key (item_ref)
);
create table dare_print_document (
    job_ref integer not null,
    document_ref integer not null,
    document text
);
create table dare_volume_temp (
    job_ref integer not null,
    volume_ref integer not null
);
