-- The script buttons of each user: a wizard's select_script step names one,
-- and the station's other programs run that button's script when they hear
-- "SCRIPT_BUTTON" with its name.
create table norva_select_user_toolbar (
    user_id varchar(64) not null,
    button_name varchar(64) not null,
    primary key (user_id, button_name)
);
insert into norva_select_user_toolbar (user_id, button_name) values ('demo', 'Report');
insert into norva_select_user_toolbar (user_id, button_name) values ('demo', 'Dictate');
insert into norva_select_user_toolbar (user_id, button_name) values ('demo', 'Archive');
