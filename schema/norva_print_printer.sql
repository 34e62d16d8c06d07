-- The station's printers: per printer and modality ("DEFAULT" for any
-- other) the layout of its monochrome ('F') and colour ('T') pages, as
-- "columns x rows", a description and the folder (a station path, under
-- the root) that its PDF files go to.
create table norva_print_printer (
    printer varchar(64) not null,
    modality varchar(16) not null,
    colour char(1) not null,
    layout varchar(16) not null,
    description varchar(128),
    output_folder varchar(255) not null,
    primary key (printer, modality, colour)
);

insert into norva_print_printer values ('PDF', 'DEFAULT', 'F', '1x1', 'One image a page', 'C:\zelto\print');
insert into norva_print_printer values ('PDF', 'DEFAULT', 'T', '1x1', 'One image a page', 'C:\zelto\print');
