-- The users' display profiles, one row per user. Flag columns hold "T" or
-- "F"; the longer texts one such letter per setting, position 0 first. The
-- demo site's series trays follow the remaining-series button alone.
create table norva_display_config (
    user_id varchar(64) not null,
    mouse_repeat_timing integer,
    calibration_unit integer,
    show_summary varchar(1),
    show_demographic_info varchar(1),
    encode_patient_name varchar(1),
    clinical_info varchar(1),
    prev_report varchar(1),
    study_order varchar(1),
    worklist_active_flag varchar(1),
    scout_docked varchar(1),
    save_auto_prompt varchar(15),
    markup_stats varchar(6),
    single_click_to_dictate varchar(1),
    body_part_disabled varchar(1),
    show_remaining_series varchar(1),
    auto_hide_status_bar varchar(1),
    user_flags varchar(30),
    snapshot_flags varchar(16),
    primary key (user_id)
);

insert into norva_display_config (user_id, mouse_repeat_timing, calibration_unit, show_summary, show_demographic_info,
    encode_patient_name, clinical_info, prev_report, study_order, worklist_active_flag, scout_docked, save_auto_prompt,
    markup_stats, single_click_to_dictate, body_part_disabled, show_remaining_series, auto_hide_status_bar,
    user_flags, snapshot_flags)
    values ('system', 0, 0, 'F', 'T', 'F', 'F', 'F', 'L', 'T', 'F', 'TFFFFFFFFFFFFFF', 'TTTTTT', 'F', 'F', 'F', 'F',
    'TFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', 'FFFFFFFFFFFFFFFF');
