-- The station's fixed order of a study's series and images: one XML rule per
-- station name, whose root element carries the sort keys as attributes
-- (series_order_primary_attribute, image_order_primary_attribute, each with
-- _direction and _sort_string_as_number). The first row of a station wins.
create table norva_display_study_sorting (
    station_name varchar(16),
    ordering_xml text
);

-- The attributes a user may order a study's series or a series' images by;
-- each names a row of qdz_data_dictionary.
create table norva_display_ordering (
    attribute_class varchar(32) not null,
    attribute_name varchar(32) not null
);

insert into norva_display_ordering values ('object', 'image_number');
insert into norva_display_ordering values ('object_detail', 'acquisition_time');
insert into norva_display_ordering values ('series', 'series_number');
