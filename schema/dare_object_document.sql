-- Each object's XML document (markup, collimation, calibration, image
-- information) with its length in bytes, and the older form of an object's
-- markup: one row per annotation or freeform segment, per frame (-1 for the
-- object as a whole).
create table dare_object_document (
    object_ref integer not null,
    xml_document text,
    document_size integer,
    primary key (object_ref)
);
create table dare_markup (
    object_ref integer not null,
    frame_number integer not null,
    markup_type varchar(16),
    markup_text varchar(64),
    param1 varchar(12),
    param2 varchar(12),
    param3 varchar(12),
    param4 varchar(36),
    param5 varchar(12),
    param6 varchar(12),
    param7 varchar(12),
    param8 varchar(12),
    param9 varchar(12),
    param10 varchar(12),
    pixel_size_x varchar(12),
    pixel_size_y varchar(12),
    markup_units varchar(4)
);
