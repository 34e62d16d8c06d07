-- Each user's display settings per display station type, modality and body
-- part ('DEFAULT' rows serve the pairs without a row of their own). Flags
-- are "T" or "F"; feature_scope is two letters, "I" (image) or "S" (series),
-- for window level and magnifier; study_mode "S", "C" or "A"; series_mode
-- "S" or "D"; cine_type "ROCK", "LOOP" or "NONE"; cine_speed in tenths;
-- cine_flags and modality_flags 30 "T"/"F" letters; screen_format the
-- format numbers offered, joined by ":".
create table norva_display_modality_config (
    user_id varchar(64) not null,
    display_station varchar(16) not null,
    modality varchar(8) not null,
    body_part varchar(32) not null,
    screen_format varchar(64),
    series_presentation varchar(1),
    feature_scope varchar(64),
    roi varchar(1),
    geometry varchar(1),
    image_inversion varchar(1),
    reorder_images varchar(1),
    study_mode varchar(1),
    cine_type varchar(4),
    cine_speed integer,
    cine_flags varchar(32),
    cine_start_percentage integer,
    max_scale_factor varchar(16),
    active_formats integer,
    series_mode varchar(1),
    modality_flags varchar(64),
    use_exp_for_perception varchar(2),
    perception_exp varchar(15),
    perception_alpha varchar(15),
    dmax varchar(15),
    primary key (user_id, display_station, modality, body_part)
);

insert into norva_display_modality_config values ('DEFAULT', 'RQ7410', 'DEFAULT', 'DEFAULT', '1:2:3:5', 'F', 'SS', 'T', 'F',
    'F', 'F', 'S', 'LOOP', 150, 'TFFFFFFFTFFTTFFFFFFFFFFFFFFFFF', 0, '4', 4, 'S', 'TFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', 'F', '1', '2.2', '2.1');
-- A CT or MR series opens as a page of images (formats 10 and 9, 4 x 4 and
-- 3 x 3), a CR image alone in its cell (format 1).
insert into norva_display_modality_config values ('DEFAULT', 'RQ7410', 'CT', 'DEFAULT', '10:1:2:3:5', 'F', 'SS', 'T', 'T',
    'F', 'F', 'S', 'LOOP', 150, 'TFFFFFFFTFFTTFFFFFFFFFFFFFFFFF', 0, '4', 5, 'S', 'TFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', 'F', '1', '2.2', '2.1');
insert into norva_display_modality_config values ('DEFAULT', 'RQ7410', 'MR', 'DEFAULT', '9:1:4:5', 'T', 'SS', 'T', 'T',
    'F', 'F', 'S', 'LOOP', 100, 'TFFFFFFFTFFTTFFFFFFFFFFFFFFFFF', 0, '4', 4, 'S', 'TFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', 'F', '1', '2.2', '2.1');
insert into norva_display_modality_config values ('DEFAULT', 'RQ7410', 'CR', 'DEFAULT', '1:4', 'F', 'IS', 'T', 'F',
    'T', 'F', 'C', 'NONE', 0, 'TFFFFFFFTFFTTFFFFFFFFFFFFFFFFF', 0, '8', 2, 'S', 'TTFFFFFFFFFFFFFFFFFFFFFFFFFFFF', 'F', '1', '2.2', '2.1');

-- The settings of the "system" user, which a user without settings of their
-- own is given: the defaults above.
insert into norva_display_modality_config select 'system', display_station, modality, body_part, screen_format,
    series_presentation, feature_scope, roi, geometry, image_inversion, reorder_images, study_mode, cine_type,
    cine_speed, cine_flags, cine_start_percentage, max_scale_factor, active_formats, series_mode, modality_flags,
    use_exp_for_perception, perception_exp, perception_alpha, dmax from norva_display_modality_config
    where user_id = 'DEFAULT';
