-- Departments of institutions, and the patterns that give a study its body
-- part and specialty. A department named for the first time is created as
-- a copy of the row named "DEFAULT"; new refs come from the counter
-- "dare_department", which starts at 1000. Flag columns hold "T" or "F",
-- the staging columns one character.
create table dare_department (
    department_ref integer not null,
    department_name varchar(64),
    institution_name varchar(64),
    archive_multiframe varchar(8),
    read_lock_flag varchar(8),
    max_num_prefetch_studies integer,
    max_age_prefetch_studies integer,
    prefetch_specialty varchar(8),
    prefetch_same_dept_only varchar(8),
    routing_name varchar(64),
    study_status_staging_amber varchar(8),
    study_status_staging_red varchar(8),
    disable_prefetch_offline varchar(8),
    primary key (department_ref)
);

insert into dare_department (department_ref, department_name, institution_name, archive_multiframe, read_lock_flag,
    max_num_prefetch_studies, max_age_prefetch_studies, prefetch_specialty, prefetch_same_dept_only, routing_name,
    study_status_staging_amber, study_status_staging_red, disable_prefetch_offline)
    values (1, 'DEFAULT', 'DEFAULT', 'T', 'F', 1, 365, 'F', 'F', 'NONE', 'X', 'X', 'F');

-- Patterns of the like operator over the upper-cased study description (or
-- requested procedure code); of several matches the lowest ordinal wins.
create table dare_body_part (
    body_part varchar(64),
    ordinal integer,
    source_pattern varchar(255)
);

create table dare_specialty (
    specialty varchar(64),
    ordinal integer,
    source_pattern varchar(255)
);

insert into dare_body_part (body_part, ordinal, source_pattern) values ('HEAD', 10, '%HEAD%');
insert into dare_body_part (body_part, ordinal, source_pattern) values ('CHEST', 20, '%CHEST%');
insert into dare_specialty (specialty, ordinal, source_pattern) values ('NEURO', 10, '%HEAD%');
insert into dare_specialty (specialty, ordinal, source_pattern) values ('BODY', 20, '%CHEST%');
