-- Volumes of the archive and the stored copies of objects on them. A copy's
-- file is the volume's path and its ordinal as eight hexadecimal digits.
-- Nearline and offline volumes lie on library carriers; a PACS volume
-- stands for another PACS, known by its AE.
create table voz_volume (
    volume_ref integer not null,
    ae_ref integer,
    volume_type varchar(1),
    path varchar(255),
    primary key (volume_ref)
);
create table voz_location (
    location_ref integer not null,
    object_ref integer not null,
    volume_ref integer not null,
    ordinal integer,
    visible varchar(1),
    primary key (location_ref)
);
create table voz_pacs_volume (
    volume_ref integer not null,
    pacs_ae_ref integer,
    primary key (volume_ref)
);
create table library_volume (
    logical_volume_ref integer not null,
    carrier_ref integer,
    primary key (logical_volume_ref)
);
create table library_carrier (
    carrier_ref integer not null,
    carrier_id varchar(64),
    primary key (carrier_ref)
);
