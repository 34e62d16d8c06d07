-- Per-AE transfer settings, one row per AE at most: dial-up parameters,
-- compression, simplification and batch transmission. The first request
-- for an AE without a row saves the defaults; flag columns hold "T" or "F".
create table dare_remote_access (
    ae_ref integer not null,
    dialup varchar(8),
    dialup_entry_name varchar(255),
    phone_book_path varchar(255),
    dialup_user varchar(64),
    dialup_password varchar(64),
    primary key (ae_ref)
);

create table dare_compression (
    ae_ref integer not null,
    compression varchar(8),
    algorithm varchar(64),
    q_factor integer,
    primary key (ae_ref)
);

create table dare_simplification (
    ae_ref integer not null,
    simplification varchar(8),
    max_width integer,
    max_height integer,
    demographics varchar(8),
    eight_bit varchar(8),
    video varchar(8),
    apply_w_l varchar(8),
    monochrome varchar(8),
    auto_rotate_ct varchar(8),
    force_rgb_to_pixel_interleave varchar(8),
    primary key (ae_ref)
);

create table dare_batch_transmission (
    ae_ref integer not null,
    batch_transmission varchar(8),
    start_time varchar(16),
    stop_time varchar(16),
    primary key (ae_ref)
);
