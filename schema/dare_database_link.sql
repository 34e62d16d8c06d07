-- The AEs that keep copies of this archive's study records, and which
-- kinds of linking each has on: "T" (or "t") at the start of a column
-- means on.
create table dare_database_link (
    ae_ref integer not null,
    database_link varchar(8),
    link_internal_queries varchar(8),
    link_external_queries varchar(8),
    link_database_updates varchar(8),
    link_prefetch varchar(8),
    primary key (ae_ref)
);
