-- Where the display's windows were when the user last closed the display,
-- per station (ae_ref of qeb_ae) and user: by the window's name, its screen
-- and a sub-number (a study slot), the window's left and top edges in screen
-- coordinates, its width and height, and a text the window keeps with its
-- place (its own settings). Read at login, written whole at close-down.
create table norva_window_positions (
    ae_ref integer not null,
    user_id varchar(64) not null,
    window_name varchar(64) not null,
    screen_number integer not null,
    sub_index integer not null,
    x_position integer,
    y_position integer,
    width integer,
    height integer,
    window_data varchar(1024),
    primary key (ae_ref, user_id, window_name, screen_number, sub_index)
);
