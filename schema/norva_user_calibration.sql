-- The users' own scale calibrations, one row per user, modality and
-- acquisition station (the images' Station Name): a caliper's scale factors
-- (calib_x_pixels, calib_y_pixels) and length in them (calib_pixels) against
-- the length the user typed (user_measurement) in calib_units, "MM", "CM" or
-- "INCH".
create table norva_user_calibration (
    user_id varchar(64) not null,
    modality varchar(16) not null,
    station_name varchar(16) not null,
    calib_x_pixels real,
    calib_y_pixels real,
    calib_pixels real,
    user_measurement real,
    calib_units varchar(16),
    primary key (user_id, modality, station_name)
);

insert into norva_user_calibration (user_id, modality, station_name, calib_x_pixels, calib_y_pixels, calib_pixels,
    user_measurement, calib_units) values ('demo', 'CR', 'DEMO_CR_ROOM', 1, 1, 250, 10, 'CM');
insert into norva_user_calibration (user_id, modality, station_name, calib_x_pixels, calib_y_pixels, calib_pixels,
    user_measurement, calib_units) values ('demo', 'DX', 'DEMO_DX_ROOM', null, null, null, null, null);
