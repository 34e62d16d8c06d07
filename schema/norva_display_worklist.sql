-- The display worklist: one row per work item, ordered by rank per AE.
create table norva_display_worklist (
    ae_ref integer,
    patient_name varchar(64),
    rank integer,
    study_ref integer,
    study_uid varchar(64),
    workitem_ref integer not null,
    primary key (workitem_ref)
);

insert into norva_display_worklist (workitem_ref, ae_ref, rank, study_ref, study_uid, patient_name)
    values (1, 1, 1, 12, '1.2.826.0.1.3680043.9.7410.12', 'DOE^JOHN');
