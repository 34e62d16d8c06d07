-- Volumes of the archive and the stored copies of objects on them. A copy's
-- file is the volume's directory and its ordinal as eight hexadecimal digits.
-- Nearline and offline volumes lie on library carriers; a PACS volume
-- stands for another PACS, known by its AE.
create table voz_volume (
    volume_ref integer not null,
    ae_ref integer,
    volume_type varchar(1),
    queue_ref integer,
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
-- The volumes that are plain directories, with their space; open_flag "T"
-- or "t" means open.
create table voz_cache_volume (
    volume_ref integer not null,
    dir_name varchar(255),
    open_flag varchar(1),
    total_space integer,
    free_space integer,
    priority integer,
    primary key (volume_ref)
);
-- How much an AE prefers to read from another (a larger priority is
-- preferred; a missing pair counts as 0 and is added on first use).
create table voz_ae_priority (
    source integer not null,
    destination integer not null,
    priority integer,
    primary key (source, destination)
);

-- The demo site: a cache volume on the station and on each archive AE, and
-- the first archive preferred as the station's source.
insert into voz_volume (volume_ref, ae_ref, volume_type, queue_ref, path) values (101, 1, 'C', 0, 'C:\zelto\cache');
insert into voz_volume (volume_ref, ae_ref, volume_type, queue_ref, path) values (102, 2, 'C', 0, 'E:\cache');
insert into voz_volume (volume_ref, ae_ref, volume_type, queue_ref, path) values (103, 3, 'C', 0, 'E:\cache');
insert into voz_cache_volume (volume_ref, dir_name, open_flag, total_space, free_space, priority)
    values (101, 'C:\zelto\cache', 'T', 100000, 100000, 0);
insert into voz_cache_volume (volume_ref, dir_name, open_flag, total_space, free_space, priority)
    values (102, 'E:\cache', 'T', 2000000, 2000000, 0);
insert into voz_cache_volume (volume_ref, dir_name, open_flag, total_space, free_space, priority)
    values (103, 'E:\cache', 'T', 2000000, 2000000, 0);
insert into voz_ae_priority (source, destination, priority) values (2, 1, 10);
insert into voz_ae_priority (source, destination, priority) values (3, 1, 5);
