-- The queues of the site's services and the jobs on them. A job waits with
-- queue_ref 0 until it is made ready; times are seconds since 1970; the
-- items of a folder job are keyed by the job's object_ref.
create table qeb_queue (
    queue_ref integer not null,
    queue_title varchar(64),
    alias varchar(64),
    service_ref integer not null,
    primary key (queue_ref),
    unique (queue_title, service_ref)
);

create table qeb_job (
    job_ref integer not null,
    queue_ref integer,
    originating_user_id varchar(64),
    type varchar(32),
    priority integer,
    identifier varchar(255),
    source varchar(255),
    destination varchar(255),
    service_ref_to_notify integer,
    date_time_created integer,
    date_time_modified integer,
    delivery_date_time integer,
    status varchar(32),
    num_tries integer,
    date_time_closed integer,
    remaining integer,
    completed integer,
    failed integer,
    object_ref integer,
    object_type varchar(32),
    object_class varchar(64),
    arg1 varchar(255),
    arg2 varchar(255),
    arg3 varchar(255),
    arg4 varchar(255),
    primary key (job_ref)
);

create table qeb_folder_item (
    folder_ref integer not null,
    item_ref integer not null,
    object_type varchar(32),
    object_ref integer,
    primary key (folder_ref, item_ref)
);
