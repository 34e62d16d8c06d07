-- Per station (ae_ref of qeb_ae): the measured gamma of each of its four
-- screens as decimal texts; "N" in calibration1_gamma says the screens are
-- not gamma-calibrated and follow the standard display function instead.
create table norva_ae_config (
    ae_ref integer not null,
    calibration1_gamma varchar(8),
    calibration2_gamma varchar(8),
    calibration3_gamma varchar(8),
    calibration4_gamma varchar(8),
    primary key (ae_ref)
);

insert into norva_ae_config (ae_ref, calibration1_gamma, calibration2_gamma, calibration3_gamma, calibration4_gamma)
    values (1, '2.2', '2.2', '2.2', '2.2');
insert into norva_ae_config (ae_ref, calibration1_gamma, calibration2_gamma, calibration3_gamma, calibration4_gamma)
    values (3, 'N', null, null, null);
