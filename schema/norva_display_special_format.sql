-- The screen formats of each display station type. Per monitor n (0 to 3):
-- screen_format_info_n is "study rows:study columns:series rows:series
-- columns:image rows:image columns:kind letter" (N normal, P one-to-one
-- pixels, T true size, F), dockable_info_n the layout areas left free for
-- docked windows ("ST0-0:SE1-1"; specs separated by ";").
create table norva_display_special_format (
    display_station varchar(16) not null,
    screen_format_index integer not null,
    screen_format_info_0 varchar(32),
    dockable_info_0 varchar(64),
    screen_format_info_1 varchar(32),
    dockable_info_1 varchar(64),
    screen_format_info_2 varchar(32),
    dockable_info_2 varchar(64),
    screen_format_info_3 varchar(32),
    dockable_info_3 varchar(64),
    primary key (display_station, screen_format_index)
);

insert into norva_display_special_format values ('RQ7410', 1, '1:1:1:1:1:1:N', '', '1:1:1:1:1:1:N', '', null, null, null, null);
insert into norva_display_special_format values ('RQ7410', 2, '1:1:1:1:2:2:N', '', '1:1:1:1:2:2:N', '', null, null, null, null);
insert into norva_display_special_format values ('RQ7410', 3, '1:1:2:2:1:1:N', '', '1:1:2:2:1:1:N', '', null, null, null, null);
insert into norva_display_special_format values ('RQ7410', 4, '1:2:1:1:1:1:N', '', '1:2:1:1:1:1:N', '', null, null, null, null);
insert into norva_display_special_format values ('RQ7410', 5, '1:2:2:2:1:1:N', '', '1:2:2:2:1:1:N', '', null, null, null, null);
insert into norva_display_special_format values ('RQ7410', 6, '1:1:1:1:1:1:P', '', '1:1:1:1:1:1:P', '', null, null, null, null);
insert into norva_display_special_format values ('RQ7410', 7, '1:1:1:1:1:1:T', '', '1:1:1:1:1:1:T', '', null, null, null, null);
insert into norva_display_special_format values ('RQ7410', 8, '1:1:2:2:1:1:N', 'ST0-0:SE1-1', '1:1:2:2:1:1:N', '', null, null, null, null);
-- The segment view of quality control: one series' images, 4 x 4.
insert into norva_display_special_format values ('RQ7410', 19, '1:1:1:1:4:4:N', '', '1:1:1:1:4:4:N', '', null, null, null, null);
-- Pages of several images of one series: 3 x 3 (the MR's first format)
-- and 4 x 4 (the CT's).
insert into norva_display_special_format values ('RQ7410', 9, '1:1:1:1:3:3:N', '', '1:1:1:1:3:3:N', '', null, null, null, null);
insert into norva_display_special_format values ('RQ7410', 10, '1:1:1:1:4:4:N', '', '1:1:1:1:4:4:N', '', null, null, null, null);
-- Four series of 2 x 2 images, and two studies one above the other.
insert into norva_display_special_format values ('RQ7410', 11, '1:1:2:2:2:2:N', '', '1:1:2:2:2:2:N', '', null, null, null, null);
insert into norva_display_special_format values ('RQ7410', 12, '2:1:1:1:1:1:N', '', '2:1:1:1:1:1:N', '', null, null, null, null);
insert into norva_display_special_format values ('PW8147', 1, '1:1:1:1:1:1:N', '', null, null, null, null, null, null);
