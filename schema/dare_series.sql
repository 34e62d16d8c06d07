-- Series, their objects (images) and the objects' image details.
create table dare_series (
    date_time_created integer,
    date_time_modified integer,
    manufacturer varchar(64),
    manufacturer_model_name varchar(64),
    norva_series_type varchar(16),
    modality varchar(16),
    series_date varchar(8),
    series_description varchar(64),
    series_number varchar(12),
    series_ref integer not null,
    series_time varchar(16),
    series_uid varchar(64),
    station_name varchar(16),
    study_ref integer,
    primary key (series_ref)
);
create table dare_object (
    image_document varchar(20000),
    distance_source_to_patient varchar(16),
    exposure varchar(16),
    has_markup varchar(1),
    has_ortho_template varchar(1),
    image_number varchar(12),
    is_hidden varchar(1),
    kvp varchar(16),
    norva_has_tabstop varchar(1),
    norva_invert varchar(1),
    norva_object_type varchar(16),
    norva_rotation integer,
    norva_smooth_rotation integer,
    norva_window_center varchar(16),
    norva_window_width varchar(16),
    number_of_frames varchar(12),
    object_ref integer not null,
    original_order integer,
    original_sop_instance_uid varchar(64),
    series_ref integer,
    sop_class_uid varchar(64),
    sop_instance_uid varchar(64),
    study_ref integer,
    primary key (object_ref)
);
create table dare_object_detail (
    acquisition_date varchar(8),
    acquisition_number varchar(12),
    acquisition_time varchar(16),
    bits_allocated integer,
    bits_stored integer,
    columns integer,
    echo_numbers varchar(64),
    echo_time varchar(16),
    elscint_interleaved_tag varchar(16),
    frame_of_reference_uid varchar(64),
    hanging_protocol varchar(64),
    image_orientation_patient varchar(128),
    image_position_patient varchar(64),
    image_type varchar(64),
    object_ref integer not null,
    photometric_interpretation varchar(16),
    pixel_spacing varchar(64),
    rows integer,
    slice_location varchar(16),
    slice_spacing varchar(16),
    slice_thickness varchar(16),
    primary key (object_ref)
);

insert into dare_series (series_ref, study_ref, series_uid, modality, series_number, series_description, date_time_created, date_time_modified)
    values (21, 12, '1.2.3', 'CT', '1', 'DEMO SERIES', 1700000000, 1700000000);
insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, sop_class_uid, image_number, is_hidden, original_order)
    values (31, 21, 12, '1.2.3.1', '1.2.840.10008.5.1.4.1.1.2', '1', 'F', 1);
insert into dare_object_detail (object_ref, rows, columns, bits_allocated, bits_stored, photometric_interpretation)
    values (31, 512, 512, 16, 12, 'MONOCHROME2');

-- A series UID names one series: a station that finds its insert refused
-- takes the row another station inserted first.
create unique index dare_series_series_uid on dare_series (series_uid);

-- An object's sends, the deletes still pending on other AEs, and its
-- storage commitments; rows go when the object is swept.
create table dare_transmitted_objects (
    object_ref integer not null,
    destination varchar(16),
    date_time_transmitted integer
);
create table dare_pending_deletes (
    object_ref integer not null,
    ae_ref integer,
    date_time_created integer
);
create table dare_storage_commit (
    object_ref integer not null,
    transaction_uid varchar(64),
    ae_ref integer,
    status varchar(16)
);
