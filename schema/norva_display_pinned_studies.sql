-- Studies a user pinned to study cells, per patient: the patient's
-- patient_id text, the study's UID, and pin_info, the cell as the screen
-- format number, the screen number, the study row and column joined by ":"
-- ("3:0:0:1"). One row per user, patient, study and screen format; read when
-- the patient is built up again.
create table norva_display_pinned_studies (
    user_id varchar(64) not null,
    patient_id varchar(64) not null,
    study_uid varchar(64) not null,
    pin_info varchar(16) not null
);
