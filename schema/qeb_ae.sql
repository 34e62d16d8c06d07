-- The site's application entities.
create table qeb_ae (
    ae_ref integer not null,
    ae_title varchar(16),
    parent_ae_ref integer,
    primary key (ae_ref)
);

insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (1, 'DEMO_STATION', 0);
insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (2, 'DEMO_ARCHIVE', 0);
