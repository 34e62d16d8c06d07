-- Automatic routing. The basic rules send every study of a modality to an
-- AE; the full rules add a station routing name, a status letter, the kind
-- of destination, a weekly time plan, conditions on the study's values and
-- their destinations. Rows are evaluated in the order they are read.
create table dare_basic_routing_rules (
    rule_ref integer not null,
    modality varchar(16),
    destination varchar(64),
    primary key (rule_ref)
);

create table dare_routing_rules (
    rule_ref integer not null,
    prefetch_destination varchar(1),
    routing_destination varchar(1),
    study_status varchar(1),
    summary_if_available varchar(1),
    summary_only varchar(1),
    routing_time varchar(64),
    routing_name varchar(64),
    primary key (rule_ref)
);

-- A weekly plan: per weekday "ALWAYS", "NEVER" or "HH:MM - HH:MM".
create table dare_routing_times (
    routing_time varchar(64) not null,
    sun varchar(32),
    mon varchar(32),
    tue varchar(32),
    wed varchar(32),
    thu varchar(32),
    fri varchar(32),
    sat varchar(32),
    primary key (routing_time)
);

create table dare_routing_constraints (
    constraint_ref integer not null,
    rule_ref integer not null,
    attribute_name varchar(64),
    attribute_class varchar(64),
    constraint_type varchar(32),
    constraint_value varchar(64),
    primary key (constraint_ref)
);

create table dare_routing_destination (
    destination_ref integer not null,
    rule_ref integer not null,
    destination varchar(64),
    primary key (destination_ref)
);
