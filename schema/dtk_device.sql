-- Requesting devices and the services (SOP class, transfer syntax) that an
-- association requested for a device proposes. Titles refer to dtk_uid.
-- relational 'T' proposes relational queries for the SOP class; role is kept
-- but not proposed.
create table dtk_device (
    device_title varchar(64) not null,
    primary key (device_title)
);

create table dtk_device_service (
    device_title varchar(64) not null,
    service_title varchar(64) not null,
    xfer_syntax_title varchar(64) not null,
    relational varchar(1),
    role varchar(3)
);

-- The demo site's station.
insert into dtk_device (device_title) values ('DEMO_STATION');

insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'VERIFICATION', 'IMPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'CT_IMAGE_STORAGE', 'IMPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'CT_IMAGE_STORAGE', 'EXPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'MR_IMAGE_STORAGE', 'IMPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'MR_IMAGE_STORAGE', 'EXPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'SECONDARY_CAPTURE_IMAGE_STORAGE', 'IMPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'SECONDARY_CAPTURE_IMAGE_STORAGE', 'EXPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'BASIC_TEXT_SR_STORAGE', 'EXPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'GRAYSCALE_SOFTCOPY_PRESENTATION_STATE_STORAGE', 'EXPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'BASIC_STUDY_CONTENT_NOTIFICATION', 'IMPLICIT_VR_LITTLE_ENDIAN', null, 'SCP');
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'PATIENT_ROOT_QR_FIND', 'IMPLICIT_VR_LITTLE_ENDIAN', 'F', null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'STUDY_ROOT_QR_FIND', 'IMPLICIT_VR_LITTLE_ENDIAN', 'T', null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('DEMO_STATION', 'PATIENT_STUDY_ONLY_QR_FIND', 'IMPLICIT_VR_LITTLE_ENDIAN', null, null);

-- What the station proposes to a hospital information system when it tells
-- it that a study was read.
insert into dtk_device (device_title) values ('HIS_SCU');
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('HIS_SCU', 'MODALITY_PERFORMED_PROCEDURE_STEP', 'IMPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('HIS_SCU', 'STUDY_COMPONENT_MANAGEMENT', 'IMPLICIT_VR_LITTLE_ENDIAN', null, null);
insert into dtk_device_service (device_title, service_title, xfer_syntax_title, relational, role) values ('HIS_SCU', 'BASIC_STUDY_CONTENT_NOTIFICATION', 'IMPLICIT_VR_LITTLE_ENDIAN', null, null);
