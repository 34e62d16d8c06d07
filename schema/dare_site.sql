-- The site's one row of archive-wide settings.
create table dare_site (
    site_prefix varchar(64),
    raw_mode varchar(8),
    ts_mode varchar(8),
    procedure_code_to_specialty varchar(8),
    procedure_code_to_body_part varchar(8),
    oem_mode varchar(32)
);

-- A demonstration prefix; a site replaces it with its own registered root.
insert into dare_site (site_prefix, raw_mode, ts_mode, procedure_code_to_specialty, procedure_code_to_body_part, oem_mode)
    values ('1.2.124.806417.9', 'F', 'F', 'F', 'F', 'ZELTO');
