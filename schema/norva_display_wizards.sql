-- Stored wizards: one row per wizard, and where it is assigned (the site,
-- a privilege level or a user), with the site and privilege wizards each
-- user has switched off. user_recorded and disabled are 'T' or 'F'; the
-- script is a Tcl script of up to 1 MiB.
create table norva_display_wizards (
    wizard_id integer not null,
    wizard_name varchar(32),
    wizard_description varchar(128),
    wizard_script text,
    wizard_group integer,
    wizard_states integer,
    wizard_bitmap integer,
    wizard_modality varchar(16),
    wizard_body_part varchar(16),
    user_recorded varchar(1),
    disabled varchar(1),
    primary key (wizard_id)
);

create table norva_display_user_wizards (
    wizard_id integer not null,
    display_station varchar(16),
    user_id varchar(64) not null,
    primary key (wizard_id, user_id)
);

create table norva_display_priv_wizards (
    wizard_id integer not null,
    display_station varchar(16),
    privilege_level varchar(64) not null,
    primary key (wizard_id, privilege_level)
);

create table norva_display_site_wizards (
    wizard_id integer not null,
    display_station varchar(16),
    primary key (wizard_id)
);

create table norva_display_disabled_wizards (
    wizard_id integer not null,
    user_id varchar(64) not null,
    primary key (wizard_id, user_id)
);
