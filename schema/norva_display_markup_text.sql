-- The users' canned annotation texts, per modality; uid_number comes from
-- the site counter markup_uid_number.
create table norva_display_markup_text (
    user_id varchar(64) not null,
    uid_number integer not null,
    modality varchar(16) not null,
    short_text varchar(32) not null,
    ordinal integer not null,
    primary key (uid_number)
);
