-- Orthopaedic implant templates: one row per template component, its HP-GL
-- text kept as binary data (file_size is the text's length in bytes). The
-- column type "bytea" is PostgreSQL's binary string; SQLite keeps the bytes
-- as a blob under any type name.
create table ortho_component (
    component_ref integer not null,
    file_size integer,
    retired_date varchar(64),
    file_name varchar(255),
    hpgl_template bytea,
    primary key (component_ref)
);

-- The templates placed on an object (sites whose GENERAL /
-- ORTHO_IMPLANT_EXISTS is "T").
create table ortho_implant (
    object_ref integer not null,
    component_ref integer not null,
    frame_number integer
);
