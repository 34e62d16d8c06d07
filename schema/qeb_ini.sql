-- Site-wide settings as section, key and value texts.
create table qeb_ini (
    ini_section varchar(64) not null,
    ini_key varchar(64) not null,
    ini_value varchar(255),
    primary key (ini_section, ini_key)
);

-- The embedded and server databases take "?" markers and no table hints.
insert into qeb_ini (ini_section, ini_key, ini_value) values ('GENERAL', 'DATABASE_TYPE', 'ACCESS');
