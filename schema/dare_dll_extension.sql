-- The site's own code called on events of the archive records: per event
-- type, a library in the "extensions" folder and its entry point. A site
-- adds its rows; the system ships none.
create table dare_dll_extension (
    event_type varchar(64) not null,
    dll_name varchar(255),
    function_name varchar(64),
    is_enabled varchar(8),
    ignore_return_code varchar(8),
    unload_after_execute varchar(8),
    usage_comments varchar(255)
);
