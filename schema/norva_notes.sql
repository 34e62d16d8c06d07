-- What the station's users write about a patient, and the keywords the site
-- offers for studies (a study's own keywords are dare_study_keyword's).
-- Comments are kept under the patient id, each with its author and the
-- time it was added (seconds since 1970); none is ever changed.
create table norva_patient_comment (
    patient_id varchar(64) not null,
    user_id varchar(64) not null,
    date_time_created integer not null,
    comment_text varchar(1024) not null
);

create table norva_site_keyword (
    keyword varchar(64) not null,
    primary key (keyword)
);

insert into norva_site_keyword values ('TEACHING');
insert into norva_site_keyword values ('FOLLOW-UP');
insert into norva_site_keyword values ('INCIDENTAL FINDING');
insert into norva_site_keyword values ('RESEARCH');
insert into norva_site_keyword values ('CONFERENCE');
