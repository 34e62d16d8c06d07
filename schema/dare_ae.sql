-- What each AE of the site may do over DICOM, one row per qeb_ae row at
-- most. Flag columns hold "T" or "F"; an AE without a row has the defaults.
create table dare_ae (
    ae_ref integer not null,
    selected varchar(1),
    can_transmit varchar(1),
    send_multiframe varchar(1),
    send_storage_commit varchar(1),
    send_key_images_only varchar(1),
    can_query_retrieve varchar(1),
    query_cache_only varchar(1),
    can_print varchar(1),
    printer_type varchar(16),
    can_his varchar(1),
    can_query_users varchar(1),
    allow_cstore varchar(1),
    dicom_validation varchar(16),
    allow_cfind varchar(1),
    allow_cmove varchar(1),
    is_pacs varchar(1),
    is_acquisition varchar(1),
    station_ref integer,
    open_study_timeout integer,
    is_review varchar(1),
    communicate_lei_only varchar(1),
    primary key (ae_ref)
);
