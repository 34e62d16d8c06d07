-- The archive's user accounts and what each privilege level may do. User
-- ids compare with regard to case. Password columns hold the password as
-- hexadecimal digits, two per byte, combined with the site's password key.
create table dare_user (
    user_id varchar(64) not null,
    user_name varchar(64),
    user_comment varchar(255),
    short_user_id varchar(16),
    current_password varchar(512),
    old_password1 varchar(512),
    old_password2 varchar(512),
    password_valid_days integer,
    can_change_password varchar(8),
    date_time_password_changed integer,
    privilege_level varchar(64),
    primary key (user_id)
);

-- Flag columns: "T" permits.
create table dare_privileges (
    privilege_level varchar(64) not null,
    context varchar(64) not null,
    operation varchar(64) not null,
    study_open varchar(8),
    study_new varchar(8),
    study_dictated varchar(8),
    study_reported varchar(8),
    study_approved varchar(8),
    cached_only varchar(8)
);

-- Who logged in on which AE, and when (seconds since 1970).
create table dare_user_history (
    ae_ref integer not null,
    user_id varchar(64) not null,
    login_date_time integer
);
