-- What the patient and study menus show in each entry, per user: the item
-- names of the menu ("PATIENT" or "STUDY") in their order. A user without
-- rows of a menu has the "default" user's.
create table norva_select_user_context (
    user_id varchar(64) not null,
    menu varchar(16) not null,
    item_order integer not null,
    item_name varchar(64) not null,
    primary key (user_id, menu, item_order)
);
insert into norva_select_user_context (user_id, menu, item_order, item_name) values ('default', 'PATIENT', 0, 'PATIENT_NAME');
insert into norva_select_user_context (user_id, menu, item_order, item_name) values ('default', 'PATIENT', 1, 'PATIENT_ID');
insert into norva_select_user_context (user_id, menu, item_order, item_name) values ('default', 'PATIENT', 2, 'STUDY_DATE');
insert into norva_select_user_context (user_id, menu, item_order, item_name) values ('default', 'STUDY', 0, 'STUDY_DATE');
insert into norva_select_user_context (user_id, menu, item_order, item_name) values ('default', 'STUDY', 1, 'STUDY_TIME');
insert into norva_select_user_context (user_id, menu, item_order, item_name) values ('default', 'STUDY', 2, 'MODALITY');
insert into norva_select_user_context (user_id, menu, item_order, item_name) values ('default', 'STUDY', 3, 'STUDY_DESCRIPTION');
