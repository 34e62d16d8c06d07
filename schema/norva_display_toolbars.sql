-- Each user's toolbars per display station type, modality and body part
-- (toolbar_type "context", "main" or "cine"), and the buttons of each
-- toolbar: the feature id, its cell (button_x the column, button_y the row,
-- 0 to 19) and the cell size it was laid out with. New toolbar ids come
-- from the counter "toolbar_id".
create table norva_display_modality_toolbar (
    user_id varchar(64) not null,
    display_station varchar(16) not null,
    modality varchar(16) not null,
    body_part varchar(32) not null,
    toolbar_type varchar(32) not null,
    toolbar_id integer not null,
    primary key (toolbar_id)
);

create table norva_display_toolbar_buttons (
    toolbar_id integer not null,
    button_id integer not null,
    button_x integer not null,
    button_y integer not null,
    button_size integer,
    primary key (toolbar_id, button_id)
);

-- The demo user's main, context and cine toolbars for every modality and a
-- context toolbar for CT; the customise button (2069) on the main toolbar,
-- the display-state buttons and Select screen format (2060) on the context
-- toolbars. New ids start above
-- these (the counter "toolbar_id" in qeb_ref_count.sql).
insert into norva_display_modality_toolbar values ('system', 'RQ7410', 'DEFAULT', 'DEFAULT', 'main', 1000);
insert into norva_display_modality_toolbar values ('system', 'RQ7410', 'CT', 'DEFAULT', 'context', 1001);
insert into norva_display_modality_toolbar values ('system', 'RQ7410', 'DEFAULT', 'DEFAULT', 'cine', 1002);
insert into norva_display_modality_toolbar values ('system', 'RQ7410', 'DEFAULT', 'DEFAULT', 'context', 1003);
insert into norva_display_toolbar_buttons values (1000, 2001, 0, 0, 50);
insert into norva_display_toolbar_buttons values (1000, 2002, 1, 0, 50);
insert into norva_display_toolbar_buttons values (1000, 2003, 2, 0, 50);
insert into norva_display_toolbar_buttons values (1000, 2004, 3, 0, 50);
insert into norva_display_toolbar_buttons values (1000, 2069, 4, 0, 50);
insert into norva_display_toolbar_buttons values (1001, 2010, 0, 0, 50);
insert into norva_display_toolbar_buttons values (1001, 2011, 0, 1, 50);
insert into norva_display_toolbar_buttons values (1001, 2012, 0, 2, 50);
insert into norva_display_toolbar_buttons values (1001, 2024, 0, 3, 50);
insert into norva_display_toolbar_buttons values (1001, 2097, 0, 4, 50);
insert into norva_display_toolbar_buttons values (1001, 2060, 0, 5, 50);
insert into norva_display_toolbar_buttons values (1002, 2020, 0, 0, 50);
insert into norva_display_toolbar_buttons values (1002, 2021, 1, 0, 50);
insert into norva_display_toolbar_buttons values (1003, 2011, 0, 0, 50);
insert into norva_display_toolbar_buttons values (1003, 2024, 1, 0, 50);
insert into norva_display_toolbar_buttons values (1003, 2097, 0, 1, 50);
insert into norva_display_toolbar_buttons values (1003, 2164, 1, 1, 50);
insert into norva_display_toolbar_buttons values (1003, 2194, 0, 2, 50);
insert into norva_display_toolbar_buttons values (1003, 2226, 1, 2, 50);
insert into norva_display_toolbar_buttons values (1003, 2251, 0, 3, 50);
insert into norva_display_toolbar_buttons values (1003, 2069, 1, 3, 50);
insert into norva_display_toolbar_buttons values (1003, 2060, 0, 4, 50);
insert into norva_display_toolbar_buttons values (1003, 2166, 1, 4, 50);
insert into norva_display_toolbar_buttons values (1003, 2269, 0, 5, 50);
