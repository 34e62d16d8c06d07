-- The services of the site's AEs, the named processes, and which process
-- implements which service. Flag columns hold "T" or "F".
create table qeb_service (
    service_ref integer not null,
    ae_ref integer not null,
    type varchar(32),
    protocol varchar(32),
    host varchar(128),
    alias varchar(64),
    port integer,
    connect_timeout integer,
    read_timeout integer,
    concurrency integer,
    packet_size integer,
    status varchar(1),
    enabled varchar(1),
    service_role varchar(32),
    responsible_process varchar(64),
    req_dir_path varchar(255),
    rsp_dir_path varchar(255),
    local_dir_path varchar(255),
    error_dir_path varchar(255),
    remote_host_name varchar(128),
    remote_user_name varchar(64),
    remote_user_password varchar(64),
    remote_dir_path varchar(255),
    remote_database_name varchar(64),
    remote_database_user varchar(64),
    remote_database_password varchar(64),
    map_carets_to_commas varchar(1),
    auto_poll varchar(1),
    auto_select_study varchar(1),
    primary key (service_ref)
);

create table qeb_process (
    process_ref integer not null,
    process_title varchar(64),
    primary key (process_ref)
);

create table qeb_implements (
    process_ref integer not null,
    service_ref integer not null,
    primary key (process_ref, service_ref)
);
