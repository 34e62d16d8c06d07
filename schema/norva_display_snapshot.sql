-- Snapshots of a patient's display: the document of layout, studies and
-- positions (snapshot_data), its user, rond_flag 'T' for a snapshot of the
-- rounds and 'F' for any other, and when it expires (seconds since 1970).
-- One row per snapshot_name and user_id.
create table norva_display_snapshot (
    snapshot_name varchar(64) not null,
    snapshot_data text,
    user_id varchar(64) not null,
    rond_flag char(1) not null,
    expire_time bigint
);
