-- One row per audit or statistics event a program of the site reports.
-- Rows are independent records with no natural key; "viewed" holds "T" or
-- "F".
create table qeb_event (
    host varchar(128),
    date_time_created integer,
    user_id varchar(64),
    event_class varchar(32),
    event_type varchar(64),
    event_index integer,
    event_level integer,
    object_class varchar(64),
    object_type varchar(32),
    object_ref integer,
    identifier varchar(255),
    source varchar(255),
    destination varchar(255),
    num_objects integer,
    quantity integer,
    elapsed_time integer,
    event_info varchar(1024),
    viewed varchar(1)
);
