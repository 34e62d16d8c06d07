-- Per station (ae_ref of qeb_ae): the measured gamma of each of its four
-- screens as decimal texts ("N" in calibration1_gamma says the screens are
-- not gamma-calibrated and follow the standard display function instead),
-- and the station's configuration read at start-up: the dialog font, the
-- monitor type ("portrait_2" high resolution, "portrait_1" portrait, else
-- standard), the monitors across and down and the first one used (counted
-- from 1), the size of one monitor, the language of the user interface
-- (English when empty), the help file, the report broker, the type of the
-- station, and whether it reaches its database through the connection
-- server ("T" or "F"), and the size of one screen pixel in millimetres
-- across and down as decimal texts (true size; empty when not measured).
-- Empty numbers take their defaults.
create table norva_ae_config (
    ae_ref integer not null,
    calibration1_gamma varchar(8),
    calibration2_gamma varchar(8),
    calibration3_gamma varchar(8),
    calibration4_gamma varchar(8),
    font_name varchar(36),
    font_size integer,
    monitor_type varchar(16),
    num_x_monitors integer,
    num_y_monitors integer,
    display_starting_monitor_x integer,
    monitor_width integer,
    monitor_height integer,
    language_of_choice varchar(25),
    help_path varchar(255),
    broker_host varchar(128),
    broker_http_report_mask varchar(255),
    station_type varchar(16),
    use_db_connect varchar(1),
    pixel_size_x varchar(12),
    pixel_size_y varchar(12),
    primary key (ae_ref)
);

insert into norva_ae_config (ae_ref, calibration1_gamma, calibration2_gamma, calibration3_gamma, calibration4_gamma,
    font_name, font_size, monitor_type, num_x_monitors, num_y_monitors, display_starting_monitor_x, monitor_width,
    monitor_height, language_of_choice, station_type, use_db_connect)
    values (1, '2.2', '2.2', '2.2', '2.2', 'MS Sans Serif', 8, 'landscape', 1, 1, 1, 1280, 1024, 'English', 'RQ7410',
    'F');
insert into norva_ae_config (ae_ref, calibration1_gamma, calibration2_gamma, calibration3_gamma, calibration4_gamma)
    values (3, 'N', null, null, null);
