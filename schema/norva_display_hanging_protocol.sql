-- Hanging protocols: for a modality and body part, the series descriptions
-- by position (0 to 19) in which a study's series are hung. The rows of
-- user_id 'DEFAULT' are every user's base; body part 'DEFAULT' serves the
-- modality's other body parts. Modality and body part match exactly.
create table norva_display_hanging_protocol (
    user_id varchar(64) not null,
    modality varchar(16) not null,
    body_part varchar(32) not null,
    position integer not null,
    series_description varchar(64),
    primary key (user_id, modality, body_part, position)
);

-- The site's hanging protocols.
create table norva_display_site_hanging (
    modality varchar(16) not null,
    body_part varchar(32) not null,
    position integer not null,
    series_description varchar(64),
    primary key (modality, body_part, position)
);

insert into norva_display_hanging_protocol values ('DEFAULT', 'CT', 'DEFAULT', 0, 'SCOUT');
insert into norva_display_hanging_protocol values ('DEFAULT', 'CT', 'DEFAULT', 1, 'AXIAL');
insert into norva_display_hanging_protocol values ('DEFAULT', 'MR', 'DEFAULT', 0, 'LOCALIZER');
insert into norva_display_hanging_protocol values ('DEFAULT', 'MR', 'DEFAULT', 1, 'T1');
insert into norva_display_hanging_protocol values ('DEFAULT', 'MR', 'DEFAULT', 2, 'T2');
insert into norva_display_hanging_protocol values ('DEFAULT', 'CR', 'CHEST', 0, 'PA');
insert into norva_display_hanging_protocol values ('DEFAULT', 'CR', 'CHEST', 1, 'LATERAL');
insert into norva_display_site_hanging values ('CT', 'DEFAULT', 0, 'SCOUT');
insert into norva_display_site_hanging values ('CT', 'DEFAULT', 1, 'AXIAL');
insert into norva_display_site_hanging values ('CR', 'CHEST', 0, 'PA');
insert into norva_display_site_hanging values ('CR', 'CHEST', 1, 'LATERAL');
