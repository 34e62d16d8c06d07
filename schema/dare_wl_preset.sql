-- Window/level presets per user, modality and body part. id1 is the preset's
-- name (an MR preset's echo type: "T1", "T2", "PD", "IR" or "UNKNOWN"), id2
-- the orientation of an MR preset ("AXIAL", "CORONAL", "SAGITTAL"); ordinal
-- orders one user's presets of a modality and body part, the first being
-- the default. The perception columns hold "T" or "F" and short decimal
-- texts, NULL where a preset leaves the perception alone. The user "system"
-- holds the site's presets; body part "DEFAULT" serves the body parts
-- without presets of their own.
create table dare_wl_preset (
    user_id varchar(64) not null,
    modality varchar(16) not null,
    body_part varchar(32) not null,
    id1 varchar(32),
    id2 varchar(32),
    window_center integer,
    window_width integer,
    ordinal integer,
    use_exp_for_perception varchar(2),
    perception_exp varchar(4),
    perception_alpha varchar(4),
    use_non_linear varchar(2)
);

insert into dare_wl_preset values ('system', 'CT', 'DEFAULT', 'Soft tissue', null, 40, 400, 1, null, null, null, null);
insert into dare_wl_preset values ('system', 'CT', 'DEFAULT', 'Bone', null, 300, 2000, 2, null, null, null, null);
insert into dare_wl_preset values ('system', 'CT', 'DEFAULT', 'Brain', null, 40, 80, 3, null, null, null, null);
insert into dare_wl_preset values ('system', 'CT', 'CHEST', 'Lung', null, -600, 1500, 1, null, null, null, null);
insert into dare_wl_preset values ('system', 'CT', 'CHEST', 'Mediastinum', null, 50, 350, 2, null, null, null, null);
insert into dare_wl_preset values ('system', 'CR', 'DEFAULT', 'Standard', null, 2048, 4096, 1, 'F', '1', '2.2', 'F');
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'T1', 'AXIAL', 500, 1000, 1, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'T1', 'CORONAL', 500, 1000, 2, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'T1', 'SAGITTAL', 500, 1000, 3, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'T2', 'AXIAL', 700, 1400, 4, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'T2', 'CORONAL', 700, 1400, 5, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'T2', 'SAGITTAL', 700, 1400, 6, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'PD', 'AXIAL', 600, 1200, 7, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'PD', 'CORONAL', 600, 1200, 8, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'PD', 'SAGITTAL', 600, 1200, 9, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'IR', 'AXIAL', 400, 800, 10, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'IR', 'CORONAL', 400, 800, 11, null, null, null, null);
insert into dare_wl_preset values ('system', 'MR', 'DEFAULT', 'IR', 'SAGITTAL', 400, 800, 12, null, null, null, null);
