-- Named counters of reference numbers and the change counters of the cache
-- domains. A failing insert on the name tells a program that another one
-- created the counter first.
create table qeb_ref_count (
    name varchar(64) not null,
    ref_count integer not null,
    primary key (name)
);

-- The demo site's new toolbar ids start above its seeded toolbars.
insert into qeb_ref_count values ('toolbar_id', 1004);

-- The canned annotation texts' row numbers.
insert into qeb_ref_count values ('markup_uid_number', 1);
