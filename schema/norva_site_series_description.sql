-- The site's own series descriptions, by modality: offered beside the usual
-- ones in every row of the hanging-protocol page.
create table norva_site_series_description (
    modality varchar(16) not null,
    series_description varchar(64) not null,
    primary key (modality, series_description)
);

insert into norva_site_series_description values ('CT', 'SCOUT');
insert into norva_site_series_description values ('CT', 'AXIAL');
insert into norva_site_series_description values ('CT', 'CORONAL REFORMAT');
insert into norva_site_series_description values ('CT', 'BONE WINDOW');
insert into norva_site_series_description values ('MR', 'LOCALIZER');
insert into norva_site_series_description values ('MR', 'DIFFUSION');
insert into norva_site_series_description values ('CR', 'LATERAL');
