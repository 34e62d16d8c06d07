-- Demographic caption layouts: for each layout name, the DICOM elements drawn
-- in the four corners of an image (quadrant 1 upper left, 2 upper right,
-- 3 lower left, 4 lower right), by row and column rank, with prefix and
-- suffix. Rows with for_display 'T' are the display's. "offset" is quoted
-- because the word is reserved.
create table dare_demog_layout_field (
    demog_layout_name varchar(64) not null,
    for_display varchar(1),
    quadrant integer,
    dicom_group integer,
    dicom_element integer,
    rowrank integer,
    columnrank integer,
    prefix varchar(64),
    suffix varchar(64),
    dicom_vr varchar(2),
    dicom_creator varchar(64),
    delimiter varchar(8),
    "offset" integer
);

insert into dare_demog_layout_field values ('GENERIC_LAYOUT', 'T', 1, 16, 16, 1, 1, '', '', 'PN', '', '', 0);
insert into dare_demog_layout_field values ('GENERIC_LAYOUT', 'T', 1, 16, 32, 2, 1, 'ID: ', '', 'LO', '', '', 0);
insert into dare_demog_layout_field values ('GENERIC_LAYOUT', 'T', 2, 8, 32, 1, 1, '', '', 'DA', '', '', 0);
insert into dare_demog_layout_field values ('GENERIC_LAYOUT', 'T', 4, 32, 19, 1, 1, 'Im: ', '', 'IS', '', '', 0);
-- The layouts of CT, MR and CR studies from a station without one of its own.
insert into dare_demog_layout_field values ('DEFAULT_CT_LAYOUT', 'T', 1, 16, 16, 1, 1, '', '', 'PN', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CT_LAYOUT', 'T', 1, 16, 32, 2, 1, 'ID: ', '', 'LO', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CT_LAYOUT', 'T', 2, 8, 32, 1, 1, '', '', 'DA', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CT_LAYOUT', 'T', 2, 8, 80, 2, 1, 'Acc: ', '', 'SH', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CT_LAYOUT', 'T', 3, 24, 80, 1, 1, 'ST: ', ' mm', 'DS', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CT_LAYOUT', 'T', 4, 32, 19, 1, 1, 'Im: ', '', 'IS', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_MR_LAYOUT', 'T', 1, 16, 16, 1, 1, '', '', 'PN', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_MR_LAYOUT', 'T', 1, 16, 32, 2, 1, 'ID: ', '', 'LO', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_MR_LAYOUT', 'T', 2, 8, 32, 1, 1, '', '', 'DA', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_MR_LAYOUT', 'T', 2, 8, 80, 2, 1, 'Acc: ', '', 'SH', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_MR_LAYOUT', 'T', 3, 24, 128, 1, 1, 'TR: ', '', 'DS', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_MR_LAYOUT', 'T', 3, 24, 129, 2, 1, 'TE: ', '', 'DS', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_MR_LAYOUT', 'T', 4, 32, 19, 1, 1, 'Im: ', '', 'IS', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CR_LAYOUT', 'T', 1, 16, 16, 1, 1, '', '', 'PN', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CR_LAYOUT', 'T', 1, 16, 32, 2, 1, 'ID: ', '', 'LO', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CR_LAYOUT', 'T', 2, 8, 32, 1, 1, '', '', 'DA', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CR_LAYOUT', 'T', 2, 8, 80, 2, 1, 'Acc: ', '', 'SH', '', '', 0);
insert into dare_demog_layout_field values ('DEFAULT_CR_LAYOUT', 'T', 4, 32, 19, 1, 1, 'Im: ', '', 'IS', '', '', 0);
