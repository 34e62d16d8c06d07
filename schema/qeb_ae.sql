-- The site's application entities. A program registering a title that
-- another one added first learns it from the failing insert.
create table qeb_ae (
    ae_ref integer not null,
    ae_title varchar(16),
    parent_ae_ref integer,
    primary key (ae_ref),
    unique (ae_title)
);

insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (1, 'DEMO_STATION', 0);
insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (2, 'DEMO_ARCHIVE', 0);
insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (3, 'DEMO_ARCHIVE_2', 0);
