-- Named signals and the services that receive them. A name is registered
-- once; a program registering it at the same moment as another learns it
-- from the failing insert. A target whose enabled text begins with an
-- upper-case "F" receives nothing.
create table qeb_signal (
    signal_ref integer not null,
    signal_name varchar(128) not null,
    primary key (signal_ref),
    unique (signal_name)
);

create table qeb_signal_target (
    signal_ref integer not null,
    service_ref integer not null,
    enabled varchar(16),
    primary key (signal_ref, service_ref)
);
