-- The lookup-table curves each user keeps as templates in the graphical
-- lookup-table tool (one row per user_id and template_name): the curve's
-- points as "x,y,x,y,..." fractions (at most 64 points) and the window's
-- ends as fractions of the image's value range; saved_time in seconds since
-- 1970.
create table norva_lut_template (
    user_id varchar(64) not null,
    template_name varchar(64) not null,
    curve_points varchar(2048) not null,
    window_low varchar(32) not null,
    window_high varchar(32) not null,
    saved_time bigint
);
