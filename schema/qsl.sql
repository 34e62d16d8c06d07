-- The permitted values of data attributes (a dialog's choices), and the
-- transmit destinations each user chose (services of qeb_service).
create table qsl_enumerated_attributes (
    attribute_class varchar(32) not null,
    attribute_name varchar(32) not null,
    attribute_value varchar(64) not null,
    attribute_message_index integer
);
create table qsl_user_destination (
    user_id varchar(64) not null,
    service_ref integer not null,
    primary key (user_id, service_ref)
);
