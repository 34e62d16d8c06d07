-- Each object's XML document (markup, collimation, calibration, image
-- information) and its markup rows, one per frame.
create table dare_object_document (
    object_ref integer not null,
    object_document varchar(20000),
    primary key (object_ref)
);
create table dare_markup (
    object_ref integer not null,
    frame_number integer not null,
    markup_data varchar(20000),
    primary key (object_ref, frame_number)
);
