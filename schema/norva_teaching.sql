-- The teaching files each user collects cases in (one row per file_name and
-- user_id) and their entries: the images, series and studies dropped on the
-- teaching-file control, by DICOM UID, entry_level 'IMAGE', 'SERIES' or
-- 'STUDY', each once per file; added_time in seconds since 1970.
create table norva_teaching_file (
    file_name varchar(64) not null,
    user_id varchar(64) not null,
    description varchar(128)
);
create table norva_teaching_file_entry (
    file_name varchar(64) not null,
    user_id varchar(64) not null,
    entry_level varchar(8) not null,
    entry_uid varchar(64) not null,
    added_time bigint
);
-- The site's schedule of teaching rounds (one row per rond_name; starts_at
-- "YYYY-MM-DD HH:MM" in the site's time) and the cases put on each by the
-- rounds control: case_kind 'STUDY' with the study's UID in case_ref, or
-- 'SNAPSHOT' with the name of the user's rounds snapshot
-- (norva_display_snapshot, rond_flag 'T'); each once per round, with who
-- added it and when (seconds since 1970).
create table norva_rond (
    rond_name varchar(64) not null,
    starts_at varchar(16) not null,
    location varchar(64)
);
create table norva_rond_case (
    rond_name varchar(64) not null,
    case_kind varchar(8) not null,
    case_ref varchar(64) not null,
    user_id varchar(64) not null,
    added_time bigint
);
