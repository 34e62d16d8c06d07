-- Volumes of the archive and the stored copies of objects on them. A copy's
-- file is the volume's path and its ordinal as eight hexadecimal digits.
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
